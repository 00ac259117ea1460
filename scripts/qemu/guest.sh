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
else
  result SKIP varnelodium "varnelodium --help does not list --dump yet"
fi
echo "== done"
