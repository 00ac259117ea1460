#!/usr/bin/env bash
# Unpacks the example MIDI files of Debian's mma package into DIR without installing the package,
# for the tests of the MIDI file reader: VARNELODIUM_MIDI_FILES=DIR then points the tests at them.
set -euo pipefail
dir=${1:?usage: fetch_midi_files.sh DIR}
mkdir -p "$dir"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dir=$(cd "$dir" && pwd)
cd "$work"
# As root, apt downloads without its sandbox user here and says so; nothing else is hidden.
apt-get -o DPkg::Lock::Timeout=600 download -q mma 2>&1 >/dev/null |
  { grep -v 'performed unsandboxed' >&2 || true; }
dpkg-deb -x mma_*.deb unpacked
(cd unpacked && find . \( -name '*.mid' -o -name '*.kar' \) -exec cp --parents -t "$dir" {} +)
