/*
 * Checks how raw MIDI nodes and serial ports are found, named and ordered, against a made-up tree
 * in a temporary directory instead of the machine's own devices. The tests put plain files where
 * device nodes and their kernel descriptions would be, then hand the tree's root to a finder.
 * Values come back starting at /dev, without that root. Results are compared by index, so their
 * order is part of what is checked.
 */
#include "driver/midi_in/input_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace varnelodium {
namespace {

namespace fs = std::filesystem;

// A directory shaped like the parts of /dev, /proc and /sys that the discovery reads, removed
// at the end of the test.
class FakeSystem : public ::testing::Test {
 protected:
  FakeSystem() {
    std::string pattern = (fs::temp_directory_path() / "varnelodium-inputs-XXXXXX").string();
    // mkdtemp writes the unique name over the X's in place, so root_ can be set only after it
    // succeeds.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
  }
  ~FakeSystem() override {
    std::error_code ignored;
    // With an error code, a failed removal does not throw; an exception leaving a destructor would
    // end the whole test program.
    fs::remove_all(root_, ignored);
  }

  // `path` must be relative: joining an absolute path would replace root_ and write outside the
  // tree.
  void File(const std::string& path, const std::string& text = "") const {
    const fs::path full = root_ / path;
    fs::create_directories(full.parent_path());
    std::ofstream(full) << text;
  }
  void Link(const std::string& path, const std::string& target) const {
    fs::create_directories((root_ / path).parent_path());
    fs::create_directory_symlink(target, root_ / path);
  }
  std::string Root() const { return root_.string(); }

  fs::path root_;
};

TEST_F(FakeSystem, RawNodesAreNamedFromProcInCardAndDeviceOrder) {
  // Card 10 is listed before card 2, yet must come out after it: numbers decide, not text order.
  // The second row holds only names that must be skipped.
  for (const char* node : {"midiC0D0", "midiC0D1", "midiC10D0", "midiC2D0", "controlC0", "seq",
                           "pcmC0D0p", "midiC1", "midiC1Dx", "midiC1D0x"}) {
    File(std::string("dev/snd/") + node);
  }
  File("proc/asound/cards",
       " 0 [VirMIDI        ]: VirMIDI - VirMIDI\n"
       "                      Virtual MIDI Card 1\n"
       " 2 [MK3            ]: USB-Audio - Keystation 49 MK3\n"
       "                      M-Audio Keystation 49 MK3 at usb-0000:00:14.0-2, full speed\n");
  File("proc/asound/card0/midi0", "VirMIDI 0-0\n\nOutput 0\n  Tx bytes     : 0\n");
  File("proc/asound/card0/midi1", "VirMIDI 0-1\n\nOutput 0\n");
  File("proc/asound/card2/midi0", "Keystation 49 MK3\n\nInput 0\n");
  File("proc/asound/card10/id", "Late\n");  // not in cards: its id names it

  const std::vector<MidiInput> nodes = FindRawMidiNodes(Root());
  ASSERT_EQ(nodes.size(), 4u);
  EXPECT_EQ(nodes[0].Value, "/dev/snd/midiC0D0");
  EXPECT_EQ(nodes[0].Name, "VirMIDI: VirMIDI 0-0");
  EXPECT_EQ(nodes[1].Value, "/dev/snd/midiC0D1");
  EXPECT_EQ(nodes[1].Name, "VirMIDI: VirMIDI 0-1");
  EXPECT_EQ(nodes[2].Value, "/dev/snd/midiC2D0");
  EXPECT_EQ(nodes[2].Name, "Keystation 49 MK3: Keystation 49 MK3");
  EXPECT_EQ(nodes[3].Value, "/dev/snd/midiC10D0");
  EXPECT_EQ(nodes[3].Name, "Late: MIDI 0");  // no midi0 file either
}

TEST_F(FakeSystem, NoSoundDevicesGiveNoRawNodes) {
  EXPECT_TRUE(FindRawMidiNodes(Root()).empty());
  // The first call had no dev/snd at all; now the directory exists but holds no MIDI node.
  File("dev/snd/timer");
  EXPECT_TRUE(FindRawMidiNodes(Root()).empty());
}

TEST_F(FakeSystem, SerialPortsAreUsbOnesAndThoseWithAUart) {
  for (const char* node :
       {"ttyS0", "ttyS1", "ttyS10", "ttyS2", "ttyUSB0", "ttyACM0", "tty0", "ttySx", "ttyUSB"}) {
    File(std::string("dev/") + node);
  }
  File("sys/class/tty/ttyS0/type", "4\n");   // a 16550A
  File("sys/class/tty/ttyS1/type", "0\n");   // no UART behind it
  File("sys/class/tty/ttyS10/type", "4\n");  // ttyS2 says nothing and is not a tty: left out
  File("sys/devices/pci0/usb1/1-2/product", "FT232R USB UART\n");
  File("sys/devices/pci0/usb1/1-2/manufacturer", "FTDI\n");
  File("sys/devices/pci0/usb1/1-2/1-2:1.0/ttyUSB0/port_number", "0\n");
  // The target is relative to the link's own directory, so three steps up from
  // sys/class/tty/ttyUSB0 lead to sys. The product and manufacturer files lie two levels above the
  // directory it reaches.
  Link("sys/class/tty/ttyUSB0/device", "../../../devices/pci0/usb1/1-2/1-2:1.0/ttyUSB0");

  const std::vector<MidiInput> ports = FindSerialPorts(Root());
  ASSERT_EQ(ports.size(), 4u);
  EXPECT_EQ(ports[0].Value, "/dev/ttyUSB0");
  EXPECT_EQ(ports[0].Name, "FTDI FT232R USB UART");
  EXPECT_EQ(ports[1].Value, "/dev/ttyACM0");
  // ttyACM0 has no device link here, so it gets a general name.
  EXPECT_EQ(ports[1].Name, "USB modem-class (ACM) port");
  EXPECT_EQ(ports[2].Value, "/dev/ttyS0");
  EXPECT_EQ(ports[3].Value, "/dev/ttyS10");
}

}  // namespace
}  // namespace varnelodium
