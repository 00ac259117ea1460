# Read by ctest after the tests are listed: the tests that take longest, with about the seconds
# each takes under the sanitizers, so that they start first and run beside the many short ones
# instead of after them. Once ctest has timed a run in a build tree it orders by its own times.
# A name here that is no longer a test is passed over. CMake's discovery names a parameterised
# test with its parameter's value after it ("  # GetParam() = ..."), hence both forms.
set(round_trip Kinds/RoundTrip.RealMidiFilesComeBackAsTheyWereSent)
# The round trip through a MIDI file plays every real file twice in real time, and a file that
# the machine's load put off its times is taken again, up to three times in all: on two busy
# processors under the sanitizers that can take longer than the 120 seconds of the others.
set_tests_properties(${round_trip}/MidiFile "${round_trip}/MidiFile  # GetParam() = MidiFile"
  PROPERTIES COST 70 TIMEOUT 300)
set_tests_properties(DumpFormats.EveryByteOfTheEventLinesIsInOneMessageOnRealMidiFiles
  PROPERTIES COST 33)
set_tests_properties(${round_trip}/RawFile "${round_trip}/RawFile  # GetParam() = RawFile"
  ${round_trip}/SysExFile "${round_trip}/SysExFile  # GetParam() = SysExFile" PROPERTIES COST 22)
set_tests_properties(SmfRealFiles.WireBytesAndTimesMatchMidicsv PROPERTIES COST 7)
