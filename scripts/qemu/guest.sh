#!/bin/sh
# The checks inside the test guest, on the virtual MIDI ports of snd-virmidi: client 16 takes
# the bytes written to /dev/snd/midiC0D0, and what is played to client 17 comes out of
# /dev/snd/midiC0D1. Results go to out/results as "PASS name", "FAIL name: why" or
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

# Waits up to 10 s for CONDITION (a shell command) to hold.
wait_for() {
  tries=0
  until eval "$1"; do
    tries=$((tries + 1))
    [ "$tries" -lt 100 ] || return 1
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
  echo snd_virmidi.0 >/sys/bus/platform/drivers/snd_virmidi/unbind || echo "unbind failed" >>"$log"
  wait_for "grep -q 'unplugged; waiting' '$out/hotplug-id.err' && grep -q 'unplugged; waiting' '$out/hotplug-number.err'" ||
    echo "the programs did not see the unplug" >>"$log"
  cat "$share/thru-gone.bin" >&4
  wait_for "grep -q 'unplugged; waiting' '$out/hotplug-thru.err'" ||
    echo "the thru did not see the unplug" >>"$log"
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

# Ends the --dump of each of the list PIDS, the outputs of NAME-KEY.txt, once its output has
# LINES lines or it has ended, and checks each against EXPECTED: exit status 143 after SIGTERM and
# the same lines. The checks are CHECK-KEY, with DESCRIPTION-KEY in their reasons.
check_dumps() {  # check_dumps NAME CHECK DESCRIPTION EXPECTED "PID..." "KEY..."
  name=$1 check=$2 description=$3 expected=$4 keys=$6
  lines=$(wc -l <"$expected")
  # shellcheck disable=SC2086 # the list's words
  set -- $5
  for key in $keys; do
    pid=$1
    shift
    wait_for "has_lines '$out/$name-$key.txt' $lines || ! kill -0 $pid 2>/dev/null" || true
    terminate "$pid" 2>/dev/null
    status=$?
    if [ "$status" != 143 ]; then
      result FAIL "$check-$key" "$description$key: exit status $status, not 143 after SIGTERM: $(head -c 300 "$out/$name-$key.err")"
    elif ! cmp -s "$expected" "$out/$name-$key.txt"; then
      result FAIL "$check-$key" "$description$key: its --dump differs from that of the bytes played (diff out/$name-$key.txt ${expected#"$share/"})"
    else
      result PASS "$check-$key" "$description$key: $lines lines"
    fi
  done
}

# snd-virmidi gives each device 16 subdevices without names of their own, and amidi opens any of
# them; what is played to client 17 reaches every one that is open. Three programs read
# subdevices 0, 5 and 15 of hw:0,1 at once, and each must see all of hotplug-before.bin; a
# subdevice the device has not is refused at once, saying why. Checks raw-subdevice-S for each,
# and raw-subdevice-missing.
raw_subdevices() {
  aconnect 16:0 17:0 || echo "aconnect 16:0 17:0 failed" >>"$out/subdevice.err"
  varnelodium --dump --midi-in "$share/hotplug-before.bin" </dev/null >"$out/subdevice.expected" 2>/dev/null
  pids=""
  for sub in 0 5 15; do
    varnelodium --dump --midi-in "hw:0,1,$sub" >"$out/subdevice-$sub.txt" 2>"$out/subdevice-$sub.err" </dev/null &
    pids="$pids $!"
  done
  # Ready when all three hold their subdevice open; at once when one has given up.
  wait_for "[ \"\$(grep -c 'Owner PID' /proc/asound/card0/midi1)\" = 3 ] || ! all_running '$pids'" || true
  play "$share/hotplug-before.bin" /dev/snd/midiC0D0
  check_dumps subdevice raw-subdevice hw:0,1, "$out/subdevice.expected" "$pids" "0 5 15"
  aconnect -d 16:0 17:0
  message=$(timeout 10 varnelodium --dump --midi-in hw:0,1,16 </dev/null 2>&1 >/dev/null)
  status=$?
  if [ "$status" = 1 ] && echo "$message" | grep -q 'hw:0,1,16: no such raw MIDI port'; then
    result PASS raw-subdevice-missing
  else
    result FAIL raw-subdevice-missing "hw:0,1,16: exit status $status, \"$message\""
  fi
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

echo "== the sequencer source and the input list, on the real sequencer"
if varnelodium_tests --gtest_filter='VirtualPort*:Reads/VirtualPortStream*' \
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
  # Last, since the card goes and comes back as another: the unplugged port that returns.
  hotplug
else
  result SKIP varnelodium "varnelodium --help does not list --dump yet"
fi
echo "== done"
