# Sourced by scripts/bench and scripts/soak: the Release build with the benchmark tools, and the
# monitor in a private tmux pane of 80x25, under script(1) so that every byte the program writes
# to its terminal is also counted in a typescript file. The sourcing script sets root; bin,
# tools and monitor_pid are set here for it.
# shellcheck shell=bash disable=SC2034

bench_build() {
  install_stage_packages build test bench
  build_tree bench "${root:?}/build-bench"
  bin="$root/build-bench/varnelodium"
  tools="$root/build-bench/bench"
}

# The CPU's name, and the cores that this process may run on (its affinity mask, which taskset or
# a container narrows) beside those the machine has online.
bench_machine() {
  local cpu
  cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
  echo "${cpu:-unknown CPU}, $(nproc) cores in the affinity mask (of $(nproc --all) online)," \
    "Linux $(uname -r)"
}

# A fresh working directory, removed when the script ends.
bench_workdir() {
  work=$(mktemp -d /tmp/varnelodium-bench-XXXXXX)
  tmux_socket="varnelodium-bench-$$"
  trap 'tmux -L "$tmux_socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
}

tm() { tmux -L "$tmux_socket" "$@"; }

pane_has() { tm capture-pane -p -t S 2>/dev/null | grep -qF -- "$1"; }

# wait_until SECONDS COMMAND...: polls the command every 50 ms.
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

# The process named `name` among the descendants of `pid`.
descendant_named() {
  local pid=$1 name=$2 child
  for child in $(ps -o pid= --ppid "$pid"); do
    if [ "$(cat "/proc/$child/comm" 2>/dev/null)" = "$name" ]; then
      echo "$child"
      return 0
    fi
    descendant_named "$child" "$name" && return 0
  done
  return 1
}

# utime + stime of a process, in clock ticks.
cpu_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
# Nanoseconds that a process's threads have run on a processor (schedstat: exact, where the clock
# ticks of /proc/PID/stat count in 10 ms).
cpu_ns() { cat "/proc/$1"/task/*/schedstat | awk '{ n += $1 } END { printf "%.0f", n }'; }
# percent_ns NS0 NS1 T0 T1: the same share from two cpu_ns readings.
percent_ns() {
  awk -v a="$1" -v b="$2" -v s="$3" -v e="$4" 'BEGIN { printf "%.2f", 100 * (b - a) / 1e9 / (e - s) }'
}
# median_range VALUE...: "MEDIAN MIN MAX" of the values (the lower middle one of an even count).
median_range() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)], v[1], v[NR] }'
}
# How often the process has given up the processor, waiting or preempted: its wake-ups.
switches() { awk '/ctxt_switches/ { n += $2 } END { print n }' "/proc/$1/status"; }
# percent TICKS0 TICKS1 T0 T1: the share of a core between the two readings.
percent() {
  awk -v a="$1" -v b="$2" -v s="$3" -v e="$4" -v hz="$(getconf CLK_TCK)" \
    'BEGIN { printf "%.2f", 100 * (b - a) / hz / (e - s) }'
}
status_kb() { awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/status"; }
file_size() { stat -c %s "$1" 2>/dev/null || echo 0; }
now() { date +%s.%N; }

# monitor_start DIR [file]: the program in the pane, reading the FIFO DIR/in.fifo, in the monitor
# (F1), with File on (F2) when asked. Sets monitor_pid.
monitor_start() {
  local dir=$1 file=${2:-}
  mkfifo "$dir/in.fifo"
  local command="$bin --interface emulated --midi-in in.fifo"
  tm -f /dev/null new-session -d -s S -x 80 -y 25 -c "$dir" \
    "cd '$dir' && env TERM=xterm-256color script -q -f -c '$command' typescript; echo \"[exit \$?]\"; exec sleep 600"
  wait_until 10 pane_has "View" || { echo "bench: the main menu did not show" >&2; return 1; }
  tm send-keys -t S F1
  wait_until 5 pane_has "File" || { echo "bench: the monitor did not open" >&2; return 1; }
  if [ -n "$file" ]; then
    tm send-keys -t S F2
    wait_until 5 test -s "$dir/monitor.dat" || { echo "bench: File did not switch on" >&2; return 1; }
  fi
  monitor_pid=$(descendant_named "$(tm display-message -p -t S '#{pane_pid}')" varnelodium)
  tmux_pid=$(tm display-message -p '#{pid}')
}

# floor_start DIR: bench/floor_frame in the pane instead of the program, reading DIR/in.fifo and
# writing DIR/monitor.dat. Sets monitor_pid to the floor's.
floor_start() {
  local dir=$1
  mkfifo "$dir/in.fifo"
  local command="${tools:?}/floor_frame in.fifo monitor.dat"
  tm -f /dev/null new-session -d -s S -x 80 -y 25 -c "$dir" \
    "cd '$dir' && env TERM=xterm-256color script -q -f -c '$command' typescript; echo \"[exit \$?]\"; exec sleep 600"
  wait_until 10 test -s "$dir/monitor.dat" || { echo "bench: the frame floor did not start" >&2; return 1; }
  monitor_pid=$(descendant_named "$(tm display-message -p -t S '#{pane_pid}')" floor_frame)
  tmux_pid=$(tm display-message -p '#{pid}')
}

floor_stop() {
  kill -TERM "$monitor_pid" 2>/dev/null || true
  wait_until 10 pane_has "[exit" || echo "bench: the frame floor did not end" >&2
  tm kill-server 2>/dev/null || true
}

# Monitor Quit, main menu Quit, and the pane's program gone; then the tmux server.
monitor_stop() {
  tm send-keys -t S F10
  wait_until 5 pane_has "View" || true
  tm send-keys -t S F10
  wait_until 10 pane_has "[exit" || echo "bench: the program did not end" >&2
  tm kill-server 2>/dev/null || true
}

# log_matches DIR EXPECTED: monitor.dat holds one header and exactly the expected event lines.
log_matches() {
  local log=$1/monitor.dat
  [ "$(sed -n 3p "$log" | tr -d '\r')" = "----------------------" ] || return 1
  tail -n +4 "$log" | tr -d '\r' | cmp -s - "$2"
}

# wait_for_log DIR LINES SECONDS: until monitor.dat holds the header and LINES event lines.
wait_for_log() {
  local want=$((51 + $2 * 43))
  wait_until "$3" bash -c "[ \$(stat -c %s '$1/monitor.dat') -ge $want ]"
}
