#!/bin/sh
# The checks inside the test guest, on the virtual MIDI ports of snd-virmidi: client 16 takes
# the bytes written to /dev/snd/midiC0D0, and what is played to client 17 comes out of
# /dev/snd/midiC0D1; and on a USB MIDI interface that a gadget on the virtual USB controller
# makes (usb_interface below). Results go to out/results as "PASS name", "FAIL name: why" or
# "SKIP name: why"; captured output goes beside them for the host to compare.
# Usage: guest.sh SHARE (SHARE holds stream.bin and receives out/).
share=$1
out=$share/out
stream=$share/stream.bin
mkdir -p "$out"
: >"$out/results"

result() {  # result PASS|FAIL|SKIP NAME [WHY]
  echo "$1 $2${3:+: $3}" >>"$out/results"
  echo "$1 $2${3:+: $3}"
}

# Writes FILE to the raw node NODE in pieces of 16 bytes 5 ms apart, about the MIDI wire rate:
# bytes written faster than a sequencer client reads them would be dropped by the kernel. The
# node stays open throughout, since each open starts the kernel's MIDI parser afresh.
play() {
  size=$(wc -c <"$1")
  piece=0
  exec 3>"$2"
  while [ $((piece * 16)) -lt "$size" ]; do
    dd if="$1" bs=16 skip=$piece count=1 2>/dev/null >&3
    usleep 5000
    piece=$((piece + 1))
  done
  exec 3>&-
}

# Waits up to 10 s, or TENTHS tenths of a second, for CONDITION (a shell command) to hold.
wait_for() {  # wait_for CONDITION [TENTHS]
  tries=0
  until eval "$1"; do
    tries=$((tries + 1))
    [ "$tries" -lt "${2:-100}" ] || return 1
    usleep 100000
  done
}

# Ends process PID with SIGTERM, or after 5 s with SIGKILL, and gives its exit status.
terminate() {
  kill -TERM "$1"
  wait_for "! kill -0 $1 2>/dev/null" || kill -KILL "$1"
  wait "$1"
}

# Runs a live --dump in the background while the stream is played, then ends it with SIGTERM
# after a grace period: a live input never ends by itself. Leaves NAME.txt, NAME.err, NAME.rc.
dump_live() {  # dump_live NAME INPUT READY [FORMAT]
  varnelodium --dump ${4:+--format "$4"} --midi-in "$2" >"$out/$1.txt" 2>"$out/$1.err" &
  pid=$!
  # Ready once it holds the raw node open or its sequencer port is subscribed, and a moment on.
  wait_for "$3" || echo "$1: varnelodium did not get ready" >>"$out/$1.err"
  usleep 500000
  play "$stream" /dev/snd/midiC0D0
  sleep 1
  terminate "$pid"
  echo $? >"$out/$1.rc"
}

# How many of DIRECTION's (Input or Output) subdevices of device 0 of card CARD are open.
owners() {  # owners CARD DIRECTION
  awk -v d="$2" '/^(Input|Output)/ { on = $1 == d } on && /Owner PID/ { n++ } END { print n + 0 }' \
    "/proc/asound/card$1/midi0" 2>/dev/null
}

# Whether both programs of the hot-plug check hold a subdevice of device 0 of card CARD open.
both_open() {
  [ "$(owners "$1" Input)" = 2 ]
}

# Whether FILE has at least COUNT lines.
has_lines() {
  [ "$(wc -l <"$1" 2>/dev/null || echo 0)" -ge "$2" ]
}

# The CPU time of process PID so far, in clock ticks (user and system).
cpu_ticks() {
  awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null
}

# The raw thru port's unplug, seen without a byte sent to it: the port's descriptor wakes the
# program, which closes the port and says so within 10 s, or the check fails by its name and the
# program is ended, since its open port holds up the card's removal.
thru_unplug() {  # thru_unplug PID ERR
  if wait_for "grep -q 'MIDI thru hw:VirMIDI,0 unplugged; waiting' '$2'"; then
    result PASS varnelodium-thru-unplug "seen with no byte sent to the port"
  else
    result FAIL varnelodium-thru-unplug "no unplug notice within 10 s of the card going away ($2); the program was ended"
    kill -KILL "$1"
  fi
}

# A thru to the program's own sequencer input would go round without end: refused at start,
# with a usage error's exit status.
thru_to_own_input() {
  timeout 10 varnelodium -q --dump --midi-in seq --thru Varnelodium \
    >/dev/null 2>"$out/thru-own.err" </dev/null
  status=$?
  if [ "$status" = 2 ] && grep -q "is this program's own MIDI input" "$out/thru-own.err"; then
    result PASS varnelodium-thru-own-input "refused with exit status 2"
  else
    result FAIL varnelodium-thru-own-input "exit status $status, not 2 ($out/thru-own.err)"
  fi
}

# A sequencer thru port that goes away and comes back, as a synthesizer program that is quit and
# started again. The port sent to is that of a second program reading the sequencer with
# --format json ("seq": a port of its own, of a client called Varnelodium); it is ended, and a
# third in its place makes a port of a client of the same name, which the thru connects to.
# Written while it is away, thru-gone.bin cuts a message that thru-after.bin ends after the
# return, and what the new reader gets must be the messages of thru-expected.bin: from a
# message's beginning, with the running status put back. Leaves seq-thru-first.txt and
# seq-thru-back.txt (the readers' outputs, .err beside them), seq-thru.err (the thru's notices),
# seq-thru.rc and seq-thru.log (what went wrong on the way).
sequencer_thru_return() {
  log=$out/seq-thru.log
  : >"$log"
  rm -f /tmp/seq-thru.fifo && mkfifo /tmp/seq-thru.fifo
  exec 5<>/tmp/seq-thru.fifo
  varnelodium -q --dump --format json --midi-in seq >"$out/seq-thru-first.txt" 2>"$out/seq-thru-first.err" </dev/null &
  first_pid=$!
  wait_for "grep -A1 '^Client.*\"Varnelodium\"' /proc/asound/seq/clients | grep -q 'Port '" ||
    echo "the first reader did not start" >>"$log"
  varnelodium --dump --midi-in /tmp/seq-thru.fifo --thru seq:Varnelodium \
    >/dev/null 2>"$out/seq-thru.err" </dev/null &
  thru_pid=$!
  wait_for "grep -q 'thru to seq:' '$out/seq-thru.err'" || echo "the thru did not connect" >>"$log"
  printf '\220\074\144' >&5
  wait_for "has_lines '$out/seq-thru-first.txt' 1" || echo "the first reader got nothing" >>"$log"
  terminate "$first_pid" >/dev/null
  wait_for "grep -q 'unplugged; waiting' '$out/seq-thru.err'" || echo "the thru did not see its port go" >>"$log"
  # Taken while the port is away: the thru has read the bytes once it has read as many.
  read_before=$(awk '/^rchar/ { print $2 }' "/proc/$thru_pid/io")
  cat "$share/thru-gone.bin" >&5
  gone_size=$(wc -c <"$share/thru-gone.bin")
  wait_for "[ \$(awk '/^rchar/ { print \$2 }' /proc/$thru_pid/io) -ge $((read_before + gone_size)) ]" ||
    echo "the thru did not read what came while its port was away" >>"$log"
  varnelodium -q --dump --format json --midi-in seq >"$out/seq-thru-back.txt" 2>"$out/seq-thru-back.err" </dev/null &
  back_pid=$!
  wait_for "grep -q 'is back' '$out/seq-thru.err'" || echo "the thru did not come back" >>"$log"
  cat "$share/thru-after.bin" >&5
  expected=$(varnelodium -q --dump --format json --midi-in "$share/thru-expected.bin" </dev/null | wc -l)
  wait_for "has_lines '$out/seq-thru-back.txt' $expected" ||
    echo "the bytes passed on after the return did not all arrive" >>"$log"
  terminate "$thru_pid"
  echo $? >"$out/seq-thru.rc"
  terminate "$back_pid" >/dev/null
  exec 5>&-
}

# A raw port that is unplugged while it is read and comes back as another card number. Two
# programs read device 0 of the card, one by the card's id and one by its number (with --format
# json); what is played into device 1 comes out of device 0, since 17:0 is connected to 16:0. The
# card goes away as a USB interface does when it is pulled out: its device is unbound from the
# driver and the kernel disconnects the card under the open ports (the module cannot be removed
# while a port of it is open). The module is then removed and loaded again with two cards, the
# first with index=3, so the card comes back as card 3, and a twin of the same name as card 1
# (the order in which the program looks), which it must not take for the card that went. Leaves hotplug-id.*, hotplug-number.* (the outputs, the notices,
# the exit status), hotplug-cpu.txt (the ticks each used in one second while it waited),
# hotplug-cards.txt and hotplug-owners.txt (who holds card 3's device 0 open) and hotplug.pids.
# A third program passes what comes into its FIFO on to hw:VirMIDI,0 with --thru: bytes written
# there come out of client 16, or its card 3 namesake, to whoever subscribes. Written while the
# card is away, thru-gone.bin cuts a message that thru-after.bin ends after the return; what
# arrives is read through the sequencer once it is back. Leaves hotplug-thru.* likewise.
hotplug() {
  log=$out/hotplug.log
  : >"$log"
  awk '{ print "start " $1 }' /proc/uptime >"$out/hotplug-time.txt"
  cat "$share/hotplug-before.bin" "$share/hotplug-after.bin" >/tmp/hotplug-all.bin
  before_lines=$(varnelodium --dump --midi-in "$share/hotplug-before.bin" </dev/null 2>/dev/null | wc -l)
  before_messages=$(varnelodium -q --dump --format json --midi-in "$share/hotplug-before.bin" </dev/null | wc -l)
  all_lines=$(varnelodium --dump --midi-in /tmp/hotplug-all.bin </dev/null 2>/dev/null | wc -l)
  all_messages=$(varnelodium -q --dump --format json --midi-in /tmp/hotplug-all.bin </dev/null | wc -l)
  aconnect 17:0 16:0 || echo "aconnect 17:0 16:0 failed" >>"$log"
  varnelodium --dump --midi-in hw:VirMIDI,0 >"$out/hotplug-id.txt" 2>"$out/hotplug-id.err" </dev/null &
  id_pid=$!
  varnelodium --dump --format json --midi-in hw:0,0 \
    >"$out/hotplug-number.txt" 2>"$out/hotplug-number.err" </dev/null &
  number_pid=$!
  rm -f /tmp/thru.fifo && mkfifo /tmp/thru.fifo
  exec 4<>/tmp/thru.fifo
  varnelodium --dump --midi-in /tmp/thru.fifo --thru hw:VirMIDI,0 \
    >/dev/null 2>"$out/hotplug-thru.err" </dev/null &
  thru_pid=$!
  echo "$id_pid $number_pid $thru_pid" >"$out/hotplug.pids"
  wait_for "both_open 0" || echo "the programs did not open card 0" >>"$log"
  wait_for "[ \"\$(owners 0 Output)\" = 1 ]" || echo "the thru did not open card 0" >>"$log"
  play "$share/hotplug-before.bin" /dev/snd/midiC0D1
  wait_for "has_lines '$out/hotplug-id.txt' $before_lines && has_lines '$out/hotplug-number.txt' $before_messages" ||
    echo "the bytes played before the unplug did not all arrive" >>"$log"
  # The unbind returns once every port of the card is closed: in the background, so that a
  # program that holds its port on is caught by name instead of holding up the guest.
  (echo snd_virmidi.0 >/sys/bus/platform/drivers/snd_virmidi/unbind || echo "unbind failed" >>"$log") &
  unbind_pid=$!
  thru_unplug "$thru_pid" "$out/hotplug-thru.err"
  wait_for "grep -q 'unplugged; waiting' '$out/hotplug-id.err' && grep -q 'unplugged; waiting' '$out/hotplug-number.err'" ||
    echo "the programs did not see the unplug" >>"$log"
  wait_for "! kill -0 $unbind_pid 2>/dev/null" || echo "the unbind did not return" >>"$log"
  cat "$share/thru-gone.bin" >&4
  id_ticks=$(cpu_ticks "$id_pid")
  number_ticks=$(cpu_ticks "$number_pid")
  thru_ticks=$(cpu_ticks "$thru_pid")
  sleep 1  # the time over which the CPU the waiting programs use is measured
  echo "$(($(cpu_ticks "$id_pid") - id_ticks)) $(($(cpu_ticks "$number_pid") - number_ticks))" \
    "$(($(cpu_ticks "$thru_pid") - thru_ticks))" >"$out/hotplug-cpu.txt"
  # Once the programs have closed their ports the module is free.
  wait_for "rmmod snd_virmidi 2>/dev/null" || echo "rmmod snd_virmidi failed" >>"$log"
  insmod /lib/modules/snd-virmidi.ko enable=1,1 index=3,1 midi_devs=2 ||
    echo "insmod with two cards failed" >>"$log"
  wait_for "both_open 3" || echo "the programs did not open card 3" >>"$log"
  wait_for "grep -q 'is back' '$out/hotplug-thru.err'" || echo "the thru did not come back" >>"$log"
  cat /proc/asound/cards >"$out/hotplug-cards.txt"
  grep 'Owner PID' /proc/asound/card3/midi0 >"$out/hotplug-owners.txt"
  aconnect 'Virtual Raw MIDI 3-1:0' 'Virtual Raw MIDI 3-0:0' || echo "aconnect on card 3 failed" >>"$log"
  play "$share/hotplug-after.bin" /dev/snd/midiC3D1
  wait_for "has_lines '$out/hotplug-id.txt' $all_lines && has_lines '$out/hotplug-number.txt' $all_messages" ||
    echo "the bytes played after the return did not all arrive" >>"$log"
  varnelodium -q --dump --format json --midi-in 'seq:Virtual Raw MIDI 3-0' \
    >"$out/hotplug-thru.txt" 2>"$out/hotplug-thru-reader.err" </dev/null &
  reader_pid=$!
  wait_for "grep -A2 '\"Varnelodium\"' /proc/asound/seq/clients | grep -q 'From: '" ||
    echo "the thru's reader did not subscribe" >>"$log"
  cat "$share/thru-after.bin" >&4
  thru_messages=$(varnelodium -q --dump --format json --midi-in "$share/thru-expected.bin" </dev/null | wc -l)
  wait_for "has_lines '$out/hotplug-thru.txt' $thru_messages" ||
    echo "the bytes passed on after the return did not all arrive" >>"$log"
  terminate "$reader_pid"
  terminate "$thru_pid"
  echo $? >"$out/hotplug-thru.rc"
  exec 4>&-
  terminate "$id_pid"
  echo $? >"$out/hotplug-id.rc"
  terminate "$number_pid"
  echo $? >"$out/hotplug-number.rc"
  awk '{ print "end " $1 }' /proc/uptime >>"$out/hotplug-time.txt"
}

# ---- the subdevices of one raw device, each by its own hw:C,D,S ----
# Whether every process of the list PIDS still runs.
all_running() {  # all_running "PID..."
  for pid in $1; do kill -0 "$pid" 2>/dev/null || return 1; done
}

# Ends the --dump of each of the list PIDS, whose outputs are NAME-KEY.txt, once its output has as
# many lines as NAME-KEY.expected or it has ended, and checks each: exit status 143 after SIGTERM
# and the expected lines. The checks are NAME-KEY, with the input as the program named it.
check_dumps() {  # check_dumps NAME "PID..." "KEY..."
  name=$1 keys=$3
  # shellcheck disable=SC2086 # the list's words
  set -- $2
  for key in $keys; do
    pid=$1
    shift
    expected=$out/$name-$key.expected
    lines=$(wc -l <"$expected")
    wait_for "has_lines '$out/$name-$key.txt' $lines || ! kill -0 $pid 2>/dev/null" || true
    terminate "$pid" 2>/dev/null
    status=$?
    input=$(sed -n 's/.*MIDI input: //p' "$out/$name-$key.err" | head -1)
    input=${input:-$key}
    if [ "$status" != 143 ]; then
      result FAIL "$name-$key" "$input: exit status $status, not 143 after SIGTERM: $(head -c 300 "$out/$name-$key.err")"
    elif ! cmp -s "$expected" "$out/$name-$key.txt"; then
      result FAIL "$name-$key" "$input: its --dump differs from that of the bytes played (diff out/$name-$key.txt out/$name-$key.expected)"
    else
      result PASS "$name-$key" "$input: $lines lines"
    fi
  done
}

# Writes the --dump of the bytes of FILE to EXPECTED.
expect_dump() {  # expect_dump FILE EXPECTED
  varnelodium --dump --midi-in "$1" </dev/null >"$2" 2>/dev/null
}

# snd-virmidi gives each device 16 subdevices without names of their own, and amidi opens any of
# them; what is played to client 17 reaches every one that is open. Three programs read
# subdevices 0, 5 and 15 of hw:0,1 at once, and each must see all of hotplug-before.bin; a
# subdevice the device has not is refused at once, saying why. Checks raw-subdevice-S for each,
# raw-subdevice-thru and raw-subdevice-missing.
raw_subdevices() {
  aconnect 16:0 17:0 || echo "aconnect 16:0 17:0 failed" >>"$out/raw-subdevice-0.err"
  pids=""
  for sub in 0 5 15; do
    expect_dump "$share/hotplug-before.bin" "$out/raw-subdevice-$sub.expected"
    varnelodium --dump --midi-in "hw:0,1,$sub" >"$out/raw-subdevice-$sub.txt" \
      2>"$out/raw-subdevice-$sub.err" </dev/null &
    pids="$pids $!"
  done
  # Ready when all three hold their subdevice open; at once when one has given up.
  wait_for "[ \"\$(grep -c 'Owner PID' /proc/asound/card0/midi1)\" = 3 ] || ! all_running '$pids'" || true
  play "$share/hotplug-before.bin" /dev/snd/midiC0D0
  check_dumps raw-subdevice "$pids" "0 5 15"
  # The other way: the bytes of a file passed on with --thru to subdevice 15 of hw:0,0, which the
  # kernel takes to client 16 as it does the node's, and read at subdevice 5 of hw:0,1.
  expect_dump "$share/hotplug-before.bin" "$out/raw-subdevice-thru.expected"
  varnelodium --dump --midi-in hw:0,1,5 >"$out/raw-subdevice-thru.txt" \
    2>"$out/raw-subdevice-thru.err" </dev/null &
  pid=$!
  wait_for "grep -q 'Owner PID' /proc/asound/card0/midi1 || ! kill -0 $pid 2>/dev/null" || true
  timeout 10 varnelodium -q --dump --midi-in "$share/hotplug-before.bin" --thru hw:0,0,15 \
    >/dev/null 2>"$out/raw-subdevice-thru-sender.err" </dev/null ||
    echo "the thru to hw:0,0,15 failed: $(cat "$out/raw-subdevice-thru-sender.err")" >>"$out/raw-subdevice-thru.err"
  check_dumps raw-subdevice "$pid" thru
  aconnect -d 16:0 17:0
  message=$(timeout 10 varnelodium --dump --midi-in hw:0,1,16 </dev/null 2>&1 >/dev/null)
  status=$?
  if [ "$status" = 1 ] && echo "$message" | grep -q 'hw:0,1,16: no such raw MIDI port'; then
    result PASS raw-subdevice-missing
  else
    result FAIL raw-subdevice-missing "hw:0,1,16: exit status $status, \"$message\""
  fi
}

# ---- a real USB MIDI interface ----
# A gadget with the MIDI function, three ports each way, on the virtual USB controller: the
# gadget's own card (driver f_midi) takes what the host side sends and sends what it is given,
# and the USB MIDI driver sees the interface as a card of its own, "Rig MIDI", whose subdevices
# are named "Rig MIDI MIDI 1" to "MIDI 3". What is written to subdevice S of the gadget's card
# arrives at subdevice S of the interface's, and the other way round. Clearing the gadget's UDC
# is an unplug, writing it again plugs the interface back in.
gadget=/sys/kernel/config/usb_gadget/g1

# The number of the card whose line in /proc/asound/cards matches PATTERN (awk's).
card_number() {
  awk -v p="$1" '/^ *[0-9]+ \[/ && $0 ~ p { print $1; exit }' /proc/asound/cards
}

usb_plug() {
  echo dummy_udc.0 >"$gadget/UDC"
}

usb_unplug() {
  echo "" >"$gadget/UDC"
}

# Makes a gadget of the USB MIDI interface in DIR with its MIDI function FUNCTION; ID, when
# given, is the id of the gadget's own card.
gadget_make() {  # gadget_make DIR FUNCTION [ID]
  grep -q ' /sys/kernel/config ' /proc/mounts || mount -t configfs none /sys/kernel/config || return 1
  mkdir -p "$1" || return 1
  echo 0x1d6b >"$1/idVendor"
  echo 0x0104 >"$1/idProduct"
  mkdir -p "$1/strings/0x409" "$1/configs/c.1" "$1/functions/$2"
  echo "Test Maker" >"$1/strings/0x409/manufacturer"
  echo "Rig MIDI" >"$1/strings/0x409/product"
  echo 3 >"$1/functions/$2/in_ports"
  echo 3 >"$1/functions/$2/out_ports"
  [ -z "${3:-}" ] || echo "$3" >"$1/functions/$2/id"
  ln -s "$1/functions/$2" "$1/configs/c.1/"
}

# Makes the gadget and plugs it in; leaves the interface's card number in usb and the gadget's in
# rig. Fails when either card does not come.
usb_make() {
  gadget_make "$gadget" midi.usb0 || return 1
  usb_plug || return 1
  usb_cards
}

# Waits for both cards and sets usb and rig to their numbers.
usb_cards() {
  wait_for "[ -n \"\$(card_number 'USB-Audio - Rig MIDI')\" ] && [ -n \"\$(card_number ' - f_midi')\" ]" ||
    return 1
  usb=$(card_number 'USB-Audio - Rig MIDI')
  rig=$(card_number ' - f_midi')
}

# Whether CARD's raw device 0 has COUNT subdevices open in DIRECTION (Input or Output).
usb_open() {  # usb_open CARD DIRECTION COUNT
  [ "$(owners "$1" "$2")" = "$3" ]
}

# Reads the raw port PORT into FILE with amidi in the background, until ends_amidi ends it.
amidi_reads() {  # amidi_reads PORT FILE
  amidi -p "$1" --active-sensing --clock -r "$2" &
  reader=$!
}

# Ends the amidi of amidi_reads once FILE has the size of EXPECTED, or after 10 s.
ends_amidi() {  # ends_amidi FILE EXPECTED
  wait_for "[ \"\$(wc -c <'$1')\" -ge $(wc -c <"$2") ] || ! kill -0 $reader 2>/dev/null" || true
  terminate "$reader" 2>/dev/null
}

# Sends FILE into subdevice SUB of the gadget's card, so that it arrives at the interface's.
usb_send() {  # usb_send SUB FILE
  amidi -p "hw:$rig,0,$1" -s "$2" || echo "amidi -s into hw:$rig,0,$1 failed" >>"$out/usb.log"
}

# --list beside amidi -l with the interface plugged in: every input amidi shows is listed with its
# value and the name amidi gives it, the interface's three subdevices by their own names.
usb_list() {
  amidi -l >"$out/usb-amidi-l.txt" 2>&1
  timeout 10 varnelodium --list >"$out/usb-list.txt" 2>&1 </dev/null
  status=$?
  timeout 10 varnelodium --list --format json >"$out/usb-list.json" 2>&1 </dev/null
  missing=""
  for sub in 0 1 2; do
    grep -q "^IO  hw:$usb,0,$sub  Rig MIDI MIDI $((sub + 1))\$" "$out/usb-amidi-l.txt" ||
      missing="$missing amidi:hw:$usb,0,$sub"
  done
  tail -n +2 "$out/usb-amidi-l.txt" >/tmp/usb-amidi-l.txt
  while read -r direction value name; do
    case $direction in *I*) ;; *) continue ;; esac
    line=$(grep -F "  $value " "$out/usb-list.txt" | head -1)
    case $line in *": $name") ;; *) missing="$missing $value" ;; esac
    grep -qF "\"value\":\"$value\"" "$out/usb-list.json" || missing="$missing json:$value"
  done </tmp/usb-amidi-l.txt
  if [ "$status" = 0 ] && [ -z "$missing" ]; then
    result PASS usb-list "$(grep -c '^I' /tmp/usb-amidi-l.txt) inputs as amidi -l shows them"
  else
    result FAIL usb-list "exit status $status, not as amidi -l shows:$missing (out/usb-list.txt, out/usb-amidi-l.txt)"
  fi
}

# Each subdevice of the interface read by its own hw:C,D,S while each gets other bytes, the third
# by the card's id; the first and second keep a record, as a MIDI file and as raw bytes.
usb_inputs() {
  pids=""
  for sub in 0 1 2; do
    expect_dump "$share/usb-$sub.bin" "$out/usb-input-$sub.expected"
  done
  rm -f "$out/usb-take.mid" "$out/usb-take.raw"
  varnelodium --dump --midi-in "hw:$usb,0,0" --record "$out/usb-take.mid" \
    >"$out/usb-input-0.txt" 2>"$out/usb-input-0.err" </dev/null &
  pids="$pids $!"
  varnelodium --dump --midi-in "hw:$usb,0,1" --record "$out/usb-take.raw" \
    >"$out/usb-input-1.txt" 2>"$out/usb-input-1.err" </dev/null &
  pids="$pids $!"
  varnelodium --dump --midi-in "hw:MIDI,0,2" >"$out/usb-input-2.txt" 2>"$out/usb-input-2.err" </dev/null &
  pids="$pids $!"
  # And the other way round: what is sent into the interface's third subdevice, read at the
  # gadget's, one of three without names of their own.
  expect_dump "$share/usb-0.bin" "$out/usb-input-gadget-2.expected"
  varnelodium --dump --midi-in "hw:$rig,0,2" >"$out/usb-input-gadget-2.txt" \
    2>"$out/usb-input-gadget-2.err" </dev/null &
  pids="$pids $!"
  wait_for "(usb_open $usb Input 3 && usb_open $rig Input 1) || ! all_running '$pids'" || true
  for sub in 0 1 2; do usb_send "$sub" "$share/usb-$sub.bin"; done
  amidi -p "hw:$usb,0,2" -s "$share/usb-0.bin" || echo "amidi -s into hw:$usb,0,2 failed" >>"$out/usb.log"
  check_dumps usb-input "$pids" "0 1 2 gadget-2"
  expect_dump "$out/usb-take.mid" "$out/usb-take.mid.txt"
  if cmp -s "$out/usb-input-0.expected" "$out/usb-take.mid.txt"; then
    result PASS usb-record-mid "hw:$usb,0,0 kept in a MIDI file that replays as it came"
  else
    result FAIL usb-record-mid "--dump of out/usb-take.mid differs from that of the bytes played (out/usb-take.mid.txt)"
  fi
  if cmp -s "$share/usb-1.bin" "$out/usb-take.raw"; then
    result PASS usb-record-raw "hw:$usb,0,1 kept byte for byte"
  else
    result FAIL usb-record-raw "out/usb-take.raw is not the bytes played into hw:$rig,0,1"
  fi
}

# The device without a subdevice, hw:C,D, while its first subdevice is taken: libasound opens the
# first free one, as amidi does, and the program names the one it reads, by the name the
# interface gives it.
usb_first_free() {
  varnelodium --dump --midi-in "hw:$usb,0,0" >/dev/null 2>"$out/usb-first-free-holder.err" </dev/null &
  holder=$!
  wait_for "usb_open $usb Input 1 || ! kill -0 $holder 2>/dev/null" || true
  expect_dump "$share/usb-1.bin" "$out/usb-first-free.expected"
  varnelodium --dump --midi-in "hw:$usb,0" >"$out/usb-first-free.txt" 2>"$out/usb-first-free.err" </dev/null &
  pid=$!
  wait_for "usb_open $usb Input 2 || ! kill -0 $pid 2>/dev/null" || true
  usb_send 1 "$share/usb-1.bin"
  lines=$(wc -l <"$out/usb-first-free.expected")
  wait_for "has_lines '$out/usb-first-free.txt' $lines || ! kill -0 $pid 2>/dev/null" || true
  terminate "$pid" 2>/dev/null
  status=$?
  terminate "$holder" 2>/dev/null
  said=$(grep -o 'MIDI input: .*' "$out/usb-first-free.err")
  if [ "$status" != 143 ]; then
    result FAIL usb-first-free "hw:$usb,0: exit status $status, not 143 after SIGTERM: $(head -c 300 "$out/usb-first-free.err")"
  elif ! cmp -s "$out/usb-first-free.expected" "$out/usb-first-free.txt"; then
    result FAIL usb-first-free "hw:$usb,0: its --dump differs from that of the bytes sent into the second subdevice (out/usb-first-free.txt)"
  elif [ "$said" != "MIDI input: MIDI port hw:$usb,0 (Rig MIDI MIDI 2)" ]; then
    result FAIL usb-first-free "hw:$usb,0 read the second subdevice but said \"$said\""
  else
    result PASS usb-first-free "hw:$usb,0 read the second subdevice, Rig MIDI MIDI 2, as it said"
  fi
}

# Two subdevices of the interface merged into one --format json dump, while both get their bytes
# at once; the host checks each source's messages.
usb_merged() {
  varnelodium --dump --format json --midi-in "hw:$usb,0,0" --midi-in "hw:$usb,0,2" \
    >"$out/usb-merged.txt" 2>"$out/usb-merged.err" </dev/null &
  pid=$!
  wait_for "usb_open $usb Input 2 || ! kill -0 $pid 2>/dev/null" || true
  usb_send 0 "$share/usb-0.bin" &
  sender=$!
  usb_send 2 "$share/usb-2.bin"
  wait "$sender"
  lines=$(($(varnelodium -q --dump --format json --midi-in "$share/usb-0.bin" </dev/null | wc -l) +
    $(varnelodium -q --dump --format json --midi-in "$share/usb-2.bin" </dev/null | wc -l)))
  wait_for "has_lines '$out/usb-merged.txt' $lines || ! kill -0 $pid 2>/dev/null" || true
  terminate "$pid" 2>/dev/null
  echo $? >"$out/usb-merged.rc"
}

# What comes into a FIFO passed on to a subdevice of the interface with --thru, and read at the
# gadget's subdevice of the same number, byte for byte, as amidi reads it.
usb_thru() {
  rm -f /tmp/usb-thru.fifo && mkfifo /tmp/usb-thru.fifo
  exec 5<>/tmp/usb-thru.fifo
  varnelodium --dump --midi-in /tmp/usb-thru.fifo --thru "hw:$usb,0,1" \
    >/dev/null 2>"$out/usb-thru.err" </dev/null &
  pid=$!
  amidi_reads "hw:$rig,0,1" "$out/usb-thru.bin"
  wait_for "(usb_open $usb Output 1 && usb_open $rig Input 1) || ! kill -0 $pid 2>/dev/null" || true
  cat "$share/usb-2.bin" >&5
  ends_amidi "$out/usb-thru.bin" "$share/usb-2.bin"
  terminate "$pid" 2>/dev/null
  status=$?
  exec 5>&-
  if [ "$status" != 143 ]; then
    result FAIL usb-thru "exit status $status, not 143 after SIGTERM: $(head -c 300 "$out/usb-thru.err")"
  elif ! cmp -s "$share/usb-2.bin" "$out/usb-thru.bin"; then
    result FAIL usb-thru "what came out of hw:$rig,0,1 (out/usb-thru.bin) is not what was passed on"
  else
    result PASS usb-thru "$(wc -c <"$out/usb-thru.bin") bytes passed on to hw:$usb,0,1, as given"
  fi
}

# The interface unplugged while two programs read it, one by the card's number and one by its id,
# and a third passes a FIFO on to it; plugged in again, each goes on with the same subdevice.
# What the thru is given while the interface is away cuts a message that what it is given after
# the return ends: that comes out of the gadget from the next message's beginning.
usb_hotplug() {
  cat "$share/usb-1.bin" "$share/usb-0.bin" >"$out/usb-hotplug-number.bin"
  cat "$share/usb-2.bin" "$share/usb-1.bin" >"$out/usb-hotplug-id.bin"
  expect_dump "$out/usb-hotplug-number.bin" "$out/usb-hotplug-number.expected"
  expect_dump "$out/usb-hotplug-id.bin" "$out/usb-hotplug-id.expected"
  cat "$share/usb-0.bin" "$share/usb-2.bin" >"$out/usb-hotplug-seq.bin"
  expect_dump "$out/usb-hotplug-seq.bin" "$out/usb-hotplug-seq.expected"
  varnelodium --dump --midi-in "hw:$usb,0,1" >"$out/usb-hotplug-number.txt" \
    2>"$out/usb-hotplug-number.err" </dev/null &
  number_pid=$!
  varnelodium --dump --midi-in "hw:MIDI,0,2" >"$out/usb-hotplug-id.txt" \
    2>"$out/usb-hotplug-id.err" </dev/null &
  id_pid=$!
  # The interface's first port through the sequencer, whose client opens the subdevice.
  varnelodium --dump --midi-in "seq:Rig MIDI:0" >"$out/usb-hotplug-seq.txt" \
    2>"$out/usb-hotplug-seq.err" </dev/null &
  seq_pid=$!
  rm -f /tmp/usb-thru.fifo && mkfifo /tmp/usb-thru.fifo
  exec 5<>/tmp/usb-thru.fifo
  varnelodium --dump --midi-in /tmp/usb-thru.fifo --thru "hw:$usb,0,0" \
    >/dev/null 2>"$out/usb-hotplug-thru.err" </dev/null &
  thru_pid=$!
  pids="$number_pid $id_pid $seq_pid $thru_pid"
  wait_for "(usb_open $usb Input 3 && usb_open $usb Output 1) || ! all_running '$pids'" ||
    echo "the programs did not open the interface" >>"$out/usb.log"
  usb_send 0 "$share/usb-0.bin"
  usb_send 1 "$share/usb-1.bin"
  usb_send 2 "$share/usb-2.bin"
  wait_for "has_lines '$out/usb-hotplug-number.txt' $(expect_lines "$share/usb-1.bin") &&
    has_lines '$out/usb-hotplug-id.txt' $(expect_lines "$share/usb-2.bin") &&
    has_lines '$out/usb-hotplug-seq.txt' $(expect_lines "$share/usb-0.bin") || ! all_running '$pids'" ||
    echo "the bytes played before the unplug did not all arrive" >>"$out/usb.log"
  usb_unplug || echo "the unplug failed" >>"$out/usb.log"
  wait_for "[ -z \"\$(card_number 'USB-Audio - Rig MIDI')\" ]" || echo "the card did not go" >>"$out/usb.log"
  cat "$share/thru-gone.bin" >&5
  for name in number id seq thru; do
    wait_for "grep -q 'unplugged; waiting' '$out/usb-hotplug-$name.err' || ! all_running '$pids'" ||
      echo "the $name program did not see the unplug" >>"$out/usb.log"
  done
  number_ticks=$(cpu_ticks "$number_pid") id_ticks=$(cpu_ticks "$id_pid")
  seq_ticks=$(cpu_ticks "$seq_pid") thru_ticks=$(cpu_ticks "$thru_pid")
  sleep 1  # the time over which the CPU the waiting programs use is measured
  usb_ticks="$(($(cpu_ticks "$number_pid") - number_ticks)) $(($(cpu_ticks "$id_pid") - id_ticks))"
  usb_ticks="$usb_ticks $(($(cpu_ticks "$seq_pid") - seq_ticks)) $(($(cpu_ticks "$thru_pid") - thru_ticks))"
  usb_plug || echo "the plug failed" >>"$out/usb.log"
  usb_cards || echo "the cards did not come back" >>"$out/usb.log"
  echo "$usb $rig" >"$out/usb-hotplug-cards.txt"
  wait_for "(usb_open $usb Input 3 && usb_open $usb Output 1) || ! all_running '$pids'" ||
    echo "the programs did not open the interface again" >>"$out/usb.log"
  amidi_reads "hw:$rig,0,0" "$out/usb-hotplug-thru.bin"
  wait_for "usb_open $rig Input 1" || echo "amidi did not open hw:$rig,0,0" >>"$out/usb.log"
  usb_send 0 "$share/usb-2.bin"
  usb_send 1 "$share/usb-0.bin"
  usb_send 2 "$share/usb-1.bin"
  cat "$share/thru-after.bin" >&5
  ends_amidi "$out/usb-hotplug-thru.bin" "$share/thru-expected.bin"
  check_dumps usb-hotplug "$number_pid $id_pid $seq_pid" "number id seq"
  terminate "$thru_pid" 2>/dev/null
  status=$?
  exec 5>&-
  why=""
  [ "$status" = 143 ] || why="$why; exit status $status, not 143 after SIGTERM"
  cmp -s "$share/thru-expected.bin" "$out/usb-hotplug-thru.bin" ||
    why="$why; what came out of the gadget (out/usb-hotplug-thru.bin) is not thru-expected.bin"
  if [ -z "$why" ]; then
    result PASS usb-hotplug-thru "$(wc -c <"$out/usb-hotplug-thru.bin") bytes after the return, from a message's beginning"
  else
    result FAIL usb-hotplug-thru "${why#; }"
  fi
  # Each program said that the interface went and then that it is back, and used almost no CPU
  # while it waited (ticks of 10 ms in the second: one that spins takes 100); what went wrong on
  # the way, as noted above.
  why=""
  # shellcheck disable=SC2086 # the list's words
  set -- $usb_ticks
  for name in number id seq thru; do
    notices=$(grep -o 'unplugged; waiting for it to come back\|is back' "$out/usb-hotplug-$name.err" | tr '\n' /)
    [ "$notices" = "unplugged; waiting for it to come back/is back/" ] ||
      why="$why; the $name program's notices were \"$notices\" (out/usb-hotplug-$name.err)"
    [ "${1:-100}" -le 10 ] || why="$why; the $name program used ${1:-?} ticks of CPU in the second it waited"
    shift
  done
  [ ! -s "$out/usb.log" ] || why="$why$(sed 's/^/; /' "$out/usb.log" | tr -d '\n')"
  if [ -z "$why" ]; then
    result PASS usb-hotplug-waits "the unplug and the return, in that order, in each program, with $usb_ticks ticks of CPU in the second they waited"
  else
    result FAIL usb-hotplug-waits "${why#; }"
  fi
}

# Sends FILE into subdevice SUB of the interface, so that it arrives at the gadget's.
usb_send_back() {  # usb_send_back SUB FILE
  amidi -p "hw:$usb,0,$1" -s "$2" || echo "amidi -s into hw:$usb,0,$1 failed" >>"$out/usb.log"
}

# The number of --format json lines that the bytes of the files make.
json_lines() {  # json_lines FILE...
  cat "$@" >/tmp/json-lines.bin
  varnelodium -q --dump --format json --midi-in /tmp/json-lines.bin </dev/null | wc -l
}

# Two inputs merged, the gadget's second and third subdevices, while the cards go and come back:
# each input comes back of its own, and the host checks each source's messages, before and after.
usb_hotplug_merged() {
  : >"$out/usb-hotplug-merged.log"
  varnelodium --dump --format json --midi-in "hw:$rig,0,1,hw:$rig,0,2" \
    >"$out/usb-hotplug-merged.txt" 2>"$out/usb-hotplug-merged.err" </dev/null &
  pid=$!
  wait_for "usb_open $rig Input 2 || ! kill -0 $pid 2>/dev/null" ||
    echo "it did not open the gadget's subdevices" >>"$out/usb-hotplug-merged.log"
  usb_send_back 1 "$share/usb-2.bin"
  usb_send_back 2 "$share/usb-0.bin"
  wait_for "has_lines '$out/usb-hotplug-merged.txt' $(json_lines "$share/usb-2.bin" "$share/usb-0.bin") ||
    ! kill -0 $pid 2>/dev/null" || echo "the bytes sent before the unplug did not all arrive" >>"$out/usb-hotplug-merged.log"
  usb_unplug
  wait_for "[ \"\$(grep -c 'unplugged; waiting' '$out/usb-hotplug-merged.err')\" = 2 ] || ! kill -0 $pid 2>/dev/null" ||
    echo "it did not see both inputs go" >>"$out/usb-hotplug-merged.log"
  usb_plug
  usb_cards || echo "the cards did not come back" >>"$out/usb-hotplug-merged.log"
  wait_for "usb_open $rig Input 2 || ! kill -0 $pid 2>/dev/null" ||
    echo "it did not open the gadget's subdevices again" >>"$out/usb-hotplug-merged.log"
  usb_send_back 1 "$share/usb-0.bin"
  usb_send_back 2 "$share/usb-1.bin"
  lines=$(json_lines "$share/usb-2.bin" "$share/usb-0.bin" "$share/usb-0.bin" "$share/usb-1.bin")
  wait_for "has_lines '$out/usb-hotplug-merged.txt' $lines || ! kill -0 $pid 2>/dev/null" ||
    echo "the bytes sent after the return did not all arrive" >>"$out/usb-hotplug-merged.log"
  terminate "$pid" 2>/dev/null
  echo $? >"$out/usb-hotplug-merged.rc"
}

# The number of the card whose long name, in /proc/asound/cards, holds TEXT.
card_at() {  # card_at TEXT
  awk -v t="$1" '/^ *[0-9]+ \[/ { n = $1; next } index($0, t) { print n; exit }' /proc/asound/cards
}

# A twin: a second interface of the same name on the second virtual controller, whose gadget's
# card is "Twin". A program reads the twin by its number; both are unplugged, the first before
# the twin, and the first comes back alone. The program must not take it for the twin in three
# of its looks, and must take the twin once that is back, under whatever number.
usb_twin() {
  twin=/sys/kernel/config/usb_gadget/g2
  : >"$out/usb-twin.log"
  cat "$share/usb-0.bin" "$share/usb-1.bin" >"$out/usb-twin.bin"
  expect_dump "$out/usb-twin.bin" "$out/usb-twin.expected"
  gadget_make "$twin" midi.usb1 Twin && echo dummy_udc.1 >"$twin/UDC" ||
    echo "the twin could not be made" >>"$out/usb-twin.log"
  wait_for "[ -n \"\$(card_at 'Rig MIDI at usb-dummy_hcd.1-1')\" ] && [ -e /proc/asound/Twin ]" ||
    echo "the twin's cards did not come" >>"$out/usb-twin.log"
  number=$(card_at 'Rig MIDI at usb-dummy_hcd.1-1')
  varnelodium --dump --midi-in "hw:$number,0,1" >"$out/usb-twin.txt" 2>"$out/usb-twin.err" </dev/null &
  pid=$!
  wait_for "usb_open $number Input 1 || ! kill -0 $pid 2>/dev/null" ||
    echo "the program did not open the twin" >>"$out/usb-twin.log"
  amidi -p hw:Twin,0,1 -s "$share/usb-0.bin"
  wait_for "has_lines '$out/usb-twin.txt' $(expect_lines "$share/usb-0.bin") || ! kill -0 $pid 2>/dev/null" ||
    echo "the bytes sent before the unplug did not all arrive" >>"$out/usb-twin.log"
  usb_unplug
  wait_for "[ -z \"\$(card_at 'Rig MIDI at usb-dummy_hcd.0-1')\" ]" || echo "the first did not go" >>"$out/usb-twin.log"
  echo "" >"$twin/UDC"
  wait_for "grep -q 'unplugged; waiting' '$out/usb-twin.err' || ! kill -0 $pid 2>/dev/null" ||
    echo "the program did not see the twin go" >>"$out/usb-twin.log"
  usb_plug
  wait_for "[ -n \"\$(card_at 'Rig MIDI at usb-dummy_hcd.0-1')\" ]" || echo "the first did not come back" >>"$out/usb-twin.log"
  first=$(card_at 'Rig MIDI at usb-dummy_hcd.0-1')
  # Three looks, half a second apart, in which it must not open the first.
  if wait_for "usb_open ${first:-x} Input 1" 15; then
    echo "it took the first interface, card $first, for its twin" >>"$out/usb-twin.log"
  fi
  echo dummy_udc.1 >"$twin/UDC"
  wait_for "[ -n \"\$(card_at 'Rig MIDI at usb-dummy_hcd.1-1')\" ] && [ -e /proc/asound/Twin ]" ||
    echo "the twin's cards did not come back" >>"$out/usb-twin.log"
  number=$(card_at 'Rig MIDI at usb-dummy_hcd.1-1')
  wait_for "usb_open ${number:-x} Input 1 || ! kill -0 $pid 2>/dev/null" ||
    echo "the program did not open the twin again" >>"$out/usb-twin.log"
  amidi -p hw:Twin,0,1 -s "$share/usb-1.bin"
  amidi -p hw:fmidi,0,1 -s "$share/usb-2.bin"
  wait_for "has_lines '$out/usb-twin.txt' $(wc -l <"$out/usb-twin.expected") || ! kill -0 $pid 2>/dev/null" || true
  terminate "$pid" 2>/dev/null
  status=$?
  [ "$status" = 143 ] || echo "exit status $status, not 143 after SIGTERM" >>"$out/usb-twin.log"
  cmp -s "$out/usb-twin.expected" "$out/usb-twin.txt" ||
    echo "its --dump differs from that of the bytes sent into the twin (diff out/usb-twin.txt out/usb-twin.expected)" >>"$out/usb-twin.log"
  if [ -s "$out/usb-twin.log" ]; then
    result FAIL usb-twin "$(tr '\n' ';' <"$out/usb-twin.log" | sed 's/;$//; s/;/; /g')"
  else
    result PASS usb-twin "the twin read again as card $number, not the first back before it"
  fi
  echo "" >"$twin/UDC"
  wait_for "[ ! -e /proc/asound/Twin ]" || echo "the twin did not go at the end" >>"$out/usb-twin.log"
}

# The number of --dump lines that FILE's bytes make.
expect_lines() {
  varnelodium --dump --midi-in "$1" </dev/null 2>/dev/null | wc -l
}

# The checks on the USB MIDI interface, each of its own; last the interface is unplugged, so that
# its card numbers are free again for what follows.
usb_interface() {
  : >"$out/usb.log"
  awk '{ print "start " $1 }' /proc/uptime >"$out/usb-time.txt"
  if ! usb_make; then
    result FAIL usb-interface "the gadget's cards did not appear: $(tr '\n' ' ' </proc/asound/cards)"
    return
  fi
  result PASS usb-interface "card $usb \"Rig MIDI\", the gadget's card $rig"
  echo "$usb $rig" >"$out/usb-cards.txt"
  usb_list
  usb_inputs
  usb_first_free
  usb_merged
  usb_thru
  usb_hotplug
  usb_hotplug_merged
  usb_twin
  usb_unplug
  wait_for "[ -z \"\$(card_number ' - f_midi')\" ] && [ -z \"\$(card_number 'USB-Audio')\" ]" ||
    echo "the cards did not go at the end" >>"$out/usb.log"
  awk '{ print "end " $1 }' /proc/uptime >>"$out/usb-time.txt"
}

# ---- merged inputs fed at once ----
# Two inputs of one program, each fed its own stream at the same time at the wire rate: two raw
# ports by their device nodes, then a raw port by its ALSA name with a sequencer port. Each
# stream is played by a program of its own that replays the file at the wire rate with --thru to
# the raw node, a few bytes a write, so that the merge reads the inputs a message or less at a
# time and takes turns between them inside runs of running status (with pieces of 16 bytes, as
# play writes them, it seldom does).
# Written to midiC0D0, merge-a.bin comes out of client 16, so out of midiC0D1 (16:0 is connected
# to 17:0); written to midiC0D1, merge-b.bin comes out of client 17, so out of midiC0D0 (17:0 is
# connected to 16:0) and to a subscriber of 17:0. Two programs read the same two inputs, one
# with --format json and one with the event lines, and amidi records what each raw port carries
# meanwhile, a plain reader beside them. Each case runs MERGE_RUNS times: a fault that shows in
# one run of three shows in at least one of six nine times in ten. Leaves merge-CASE-RUN.json and .lines (the programs' outputs), .err and
# .lines.err, .rc ("JSON LINES", their exit statuses), .D0.bin and .D1.bin (amidi's records of
# midiC0D0 and midiC0D1), and merge.log (what went wrong on the way).
MERGE_RUNS=6

# How many readers hold device DEVICE of card 0 open.
merge_readers() {  # merge_readers DEVICE
  awk '/^Input/ { on = 1 } /^Output/ { on = 0 } on && /Owner PID/ { n++ } END { print n + 0 }' \
    "/proc/asound/card0/midi$1" 2>/dev/null
}

# Whether COUNT programs have opened the inputs of CASE.
merge_ready() {  # merge_ready CASE COUNT
  if [ "$1" = raw ]; then
    [ "$(merge_readers 0)" -ge "$2" ] && [ "$(merge_readers 1)" -ge "$2" ]
  else
    [ "$(merge_readers 1)" -ge "$2" ] &&
      [ "$(grep -A2 '"Varnelodium"' /proc/asound/seq/clients | grep -c 'From: 17:0')" -ge "$2" ]
  fi
}

# Plays FILE into raw port PORT at the wire rate.
merge_play() {  # merge_play FILE PORT
  timeout 20 varnelodium -q --dump --speed 1 --midi-in "$1" --thru "$2" </dev/null >/dev/null \
    2>>"$out/merge.log" || echo "playing $1 into $2 failed" >>"$out/merge.log"
}

merge_run() {  # merge_run CASE RUN INPUTS
  name=$out/merge-$1-$2
  varnelodium --dump --format json --midi-in "$3" >"$name.json" 2>"$name.err" </dev/null &
  json_pid=$!
  wait_for "merge_ready $1 1" || echo "$name: the first program did not get ready" >>"$out/merge.log"
  varnelodium -q --dump --midi-in "$3" >"$name.lines" 2>"$name.lines.err" </dev/null &
  lines_pid=$!
  wait_for "merge_ready $1 2" || echo "$name: the second program did not get ready" >>"$out/merge.log"
  d0=$(merge_readers 0)
  d1=$(merge_readers 1)
  amidi -p hw:0,0 --active-sensing --clock -r "$name.D0.bin" -t 2 &
  d0_pid=$!
  amidi -p hw:0,1 --active-sensing --clock -r "$name.D1.bin" -t 2 &
  d1_pid=$!
  wait_for "[ \$(merge_readers 0) -gt $d0 ] && [ \$(merge_readers 1) -gt $d1 ]" ||
    echo "$name: amidi did not open the ports" >>"$out/merge.log"
  merge_play "$share/merge-a.bin" hw:0,0 &
  a_pid=$!
  merge_play "$share/merge-b.bin" hw:0,1 &
  b_pid=$!
  wait "$a_pid" "$b_pid"
  wait "$d0_pid" "$d1_pid"
  terminate "$json_pid"
  json_rc=$?
  terminate "$lines_pid"
  echo "$json_rc $?" >"$name.rc"
}

merge_checks() {
  : >"$out/merge.log"
  { aconnect 16:0 17:0 && aconnect 17:0 16:0; } || echo "aconnect failed" >>"$out/merge.log"
  run=1
  while [ "$run" -le "$MERGE_RUNS" ]; do
    merge_run raw "$run" /dev/snd/midiC0D1,/dev/snd/midiC0D0
    merge_run seq "$run" hw:0,1,seq:17:0
    run=$((run + 1))
  done
  echo "$MERGE_RUNS" >"$out/merge-runs.txt"
  aconnect -d 16:0 17:0
  aconnect -d 17:0 16:0
}

echo "== the virtual ports"
cat /proc/asound/cards /proc/asound/seq/clients >"$out/ports.txt" 2>&1
missing=""
for node in /dev/snd/midiC0D0 /dev/snd/midiC0D1 /dev/snd/seq; do
  [ -c "$node" ] || missing="$missing $node"
done
for client in '16 : "Virtual Raw MIDI 0-0"' '17 : "Virtual Raw MIDI 0-1"'; do
  grep -q "^Client  *$client" /proc/asound/seq/clients || missing="$missing client $client"
done
if [ -z "$missing" ]; then result PASS virtual-ports; else result FAIL virtual-ports "missing$missing"; fi

echo "== stand-ins: amidi on the raw node, aseqdump on the sequencer"
aconnect 16:0 17:0 || result FAIL aconnect "aconnect 16:0 17:0 failed"
amidi -p hw:0,1 --active-sensing --clock -r "$out/wire.bin" -t 2 &
amidi_pid=$!
aseqdump -p 16:0 >"$out/aseqdump.txt" 2>&1 &
aseqdump_pid=$!
sleep 1
play "$stream" /dev/snd/midiC0D0
wait "$amidi_pid"
echo $? >"$out/amidi.rc"
terminate "$aseqdump_pid"

echo "== the sequencer source and the input list, on the real sequencer; the documents' examples"
if VARNELODIUM_SOURCE_DIR=$share/source VARNELODIUM_PROGRAM_DIR=/usr/bin \
  varnelodium_tests --gtest_filter='VirtualPort*:Reads/VirtualPortStream*' \
  >"$out/gtest.txt" 2>&1 && grep -q '^\[  PASSED  \]' "$out/gtest.txt" &&
  ! grep -q '^\[  SKIPPED \]' "$out/gtest.txt"; then
  result PASS sequencer-source-tests "$(grep '^\[  PASSED  \]' "$out/gtest.txt")"
else
  result FAIL sequencer-source-tests "see out/gtest.txt: $(grep -E '^\[  (FAILED|SKIPPED) +\]' "$out/gtest.txt" | head -3 | tr '\n' ' ')"
fi

# ---- varnelodium itself, once its command line has --dump, --list and --midi-in: the host
# compares list.txt and each live dump with --dump of the bytes that arrived, from a file ----
echo "== varnelodium itself"
if timeout 10 varnelodium --help </dev/null 2>&1 | grep -q -- '--dump'; then
  timeout 10 varnelodium --list >"$out/list.txt" 2>"$out/list.err" </dev/null
  echo $? >"$out/list.rc"
  timeout 10 varnelodium --list --format json >"$out/list.json" 2>>"$out/list.err" </dev/null
  amidi -l >"$out/amidi-l.txt" 2>&1
  aconnect -i -l >"$out/aconnect-i.txt" 2>&1
  # 16:0 is still connected to 17:0: the stream comes out of midiC0D1 as the kernel encodes it.
  dump_live dump-raw /dev/snd/midiC0D1 "grep -q 'Owner PID' /proc/asound/card0/midi1"
  # The same port by its ALSA name, through libasound.
  dump_live dump-hw hw:0,1 "grep -q 'Owner PID' /proc/asound/card0/midi1"
  # MIDI thru: the stream from a file, at the wire rate, passed on to hw:0,0; amidi reads what
  # comes out of hw:0,1 (16:0 is connected to 17:0), as with the stream played above.
  amidi -p hw:0,1 --active-sensing --clock -r "$out/thru.bin" -t 2 &
  amidi_pid=$!
  wait_for "grep -q 'Owner PID' /proc/asound/card0/midi1"
  timeout 20 varnelodium -q --dump --speed 1 --midi-in "$stream" --thru hw:0,0 \
    >"$out/thru-dump.txt" 2>"$out/thru.err" </dev/null
  echo $? >"$out/thru.rc"
  wait "$amidi_pid"
  # Two inputs at once, the raw port and the sequencer port that both carry the stream: each
  # message comes twice, once from each, whole and with its source.
  dump_live merged hw:0,1,seq:16:0 "grep -q 'Owner PID' /proc/asound/card0/midi1 &&
    grep -A2 '\"Varnelodium\"' /proc/asound/seq/clients | grep -q 'From: 16:0'" json
  aconnect -d 16:0 17:0
  dump_live dump-seq seq:16:0 \
    "grep -A2 '\"Varnelodium\"' /proc/asound/seq/clients | grep -q 'From: 16:0'"
  raw_subdevices
  usb_interface
  thru_to_own_input
  sequencer_thru_return
  # Two inputs fed at once, raw and raw, raw and sequencer.
  merge_checks
  # Last, since the card goes and comes back as another: the unplugged port that returns.
  hotplug
else
  result SKIP varnelodium "varnelodium --help does not list --dump yet"
fi
echo "== done"
