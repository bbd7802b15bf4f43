#!/usr/bin/env bash
# The history window benchmark (bench_historywindow) as the user sees it: on the xcb platform,
# under a private X server with a window manager (bench/common/private_x11.sh), so mapping,
# drawing and sending frames to the X server count. Runs it $CUEWRIGHT_BENCH_RUNS times (3 by
# default): the first opening and the openings after it, 25,000 emoji pasted into the search
# and the cursor blinking after, 15 deletions with 2,000 sessions listed, and a resize; then the
# resize again with Qt's shared-memory back buffer turned off (QT_XCB_NO_MITSHM=1), to tell
# what that buffer costs. For each it prints min / median / max of the longest stall and of
# the interface thread's own processor time in a stall (the work, without the wait for a
# processor on a busy machine), with the load average at the start of each run.
# Goal: no stall over 16 ms.
# Before the first opening, each run also opens a window of plain Qt widgets of the same kind and
# size (bench/common/BareQtWindow.h) in a process of its own (Qt's own floor in the same run) and
# prints the ratio of the first opening to it: of the longest stalls, and of the interface
# thread's processor time over each whole opening.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${CUEWRIGHT_BUILD_DIR:-$root/build-bench}"
program="$build/bench/history/historywindow_x11"
runs="${CUEWRIGHT_BENCH_RUNS:-3}"
filter="${CUEWRIGHT_BENCH_FILTER:-OpenWindow/|PasteIntoSearch|DeleteSessions|ResizeWindow}"
[[ -x "$program" ]] || { echo "no $program: build the benchmarks target first" >&2; exit 1; }
source "$root/bench/common/private_x11.sh"
# One history for every run, written by the first.
export CUEWRIGHT_BENCH_SESSIONS_DIR="$work/sessions"

# Every figure line of a run, as "<what>|<longest stall>|<its processor time>".
figures() {
  sed -n 's/^history (xcb) \(.*\): longest_turn_ms=\([0-9.]*\) longest_cpu_ms=\([0-9.]*\).*/\1|\2|\3/p' "$1"
}

run_pass() { # label, log prefix, filter, environment...
  local label="$1" prefix="$2" only="$3"
  shift 3
  local loads=() run
  for run in $(seq "$runs"); do
    loads+=("$(cut -d' ' -f1 /proc/loadavg)")
    env "$@" "$program" --benchmark_filter="$only" >"$work/$prefix-$run.log" 2>"$work/$prefix-$run.err" || {
      echo "run $run failed:" >&2; tail -20 "$work/$prefix-$run.err" >&2; exit 1; }
    figures "$work/$prefix-$run.log" | grep -q . || {
      echo "run $run printed no figures (not on xcb?):" >&2; cat "$work/$prefix-$run.log" >&2; exit 1; }
    sed -n -e "s/^history (xcb) /run $run: /p" -e "s/^delete 15 /run $run: delete 15 /p" "$work/$prefix-$run.log"
  done
  echo "$label, min / median / max of $runs runs (load average at each start: ${loads[*]}):"
  local stall_ratios=() cpu_ratios=()
  for run in $(seq "$runs"); do
    local line
    line=$(grep -F "first opening over the bare Qt window's" "$work/$prefix-$run.log" || true)
    [[ -n "$line" ]] || continue
    stall_ratios+=("$(field stall_ratio "$line")")
    cpu_ratios+=("$(field cpu_ratio "$line")")
  done
  if ((${#stall_ratios[@]})); then
    echo "  first opening over the bare Qt window's, each run's own ratio: longest stall $(spread "${stall_ratios[@]}");" \
         "processor time over the whole opening $(spread "${cpu_ratios[@]}")"
  fi
  local what
  cat "$work/$prefix"-*.log | sed -n 's/^history (xcb) \(.*\): longest_turn_ms=.*/\1/p' | awk '!seen[$0]++' |
    while IFS= read -r what; do
      local turns=() cpus=() line
      while IFS='|' read -r _ turn cpu; do turns+=("$turn"); cpus+=("$cpu"); done \
        < <(for run in $(seq "$runs"); do figures "$work/$prefix-$run.log"; done | grep -F "$what|")
      local median
      median=$(spread "${turns[@]}" | awk -F' / ' '{print $2}')
      echo "  $what: longest stall $(spread "${turns[@]}") ms; its processor time $(spread "${cpus[@]}") ms" \
        "(${#turns[@]} values; median within 16 ms: $(awk -v v="$median" 'BEGIN { print (v <= 16) ? "yes" : "no" }'))"
    done
}

run_pass "History on X11" x11 "$filter"
if [[ "$filter" == *Resize* ]]; then
  run_pass "History resized on X11 without the shared-memory back buffer (QT_XCB_NO_MITSHM=1)" noshm ResizeWindow \
    QT_XCB_NO_MITSHM=1
fi
