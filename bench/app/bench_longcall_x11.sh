#!/usr/bin/env bash
# The three-hour call of bench_longcall as the user sees it: on the xcb platform, its overlay
# and history real windows under a window manager (openbox in the configuration it ships) on a
# private Xvfb, so what drawing, resizing and sending frames to the X server cost is counted.
# Runs the call $CUEWRIGHT_BENCH_RUNS times (3 by default) and prints min / median / max of
# the longest stall, of the stalls over a frame and of the first answer's longest stall, the
# save included in each; beside a stall, the interface thread's own processor time in that
# stall (the work, without the wait for a processor on a busy machine), and apart, the most
# processor time of any one turn; and on their own, the turns from the save's outcome until the
# history lists the session. Goal: no stall over 16 ms.
# Never uses the caller's display: the figures are to come from the same screen everywhere,
# and a desktop is not to get windows popping up.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${CUEWRIGHT_BUILD_DIR:-$root/build-bench}"
program="$build/bench/app/longcall_x11"
runs="${CUEWRIGHT_BENCH_RUNS:-3}"
[[ -x "$program" ]] || { echo "no $program: build the benchmarks target first" >&2; exit 1; }

source "$root/bench/common/private_x11.sh"

longest=() over=() first=() cpu=() most_cpu=() over_cpu=() first_cpu=() listed=() listed_cpu=() load=()
for run in $(seq "$runs"); do
  load+=("$(cut -d' ' -f1 /proc/loadavg)")
  "$program" >"$work/run-$run.log" 2>"$work/run-$run.err" || {
    echo "run $run failed:" >&2; tail -20 "$work/run-$run.err" >&2; exit 1; }
  figures=$(grep '^longcall (xcb), the call and its save: ' "$work/run-$run.log") || {
    echo "run $run printed no figures (not on xcb?):" >&2; cat "$work/run-$run.log" >&2; exit 1; }
  work_line=$(grep '^longcall (xcb) processor time' "$work/run-$run.log")
  echo "run $run: $figures"
  echo "run $run: $work_line"
  longest+=("$(field longest_turn_ms "$figures")")
  over+=("$(field over_16ms "$figures")")
  first+=("$(field first_answer_ms "$figures")")
  cpu+=("$(field longest_turn_cpu_ms "$work_line")")
  most_cpu+=("$(field most_cpu_ms "$work_line")")
  over_cpu+=("$(field over_16ms_cpu "$work_line")")
  first_cpu+=("$(field first_answer_cpu_ms "$work_line")")
  listed+=("$(sed -n 's/.*until listed \([0-9.]*\) ms.*/\1/p' <<<"$figures")")
  listed_cpu+=("$(field save_outcome_cpu_ms "$work_line")")
done

median_longest=$(spread "${longest[@]}" | awk -F' / ' '{print $2}')
met=$(awk -v v="$median_longest" 'BEGIN { print (v <= 16) ? "yes" : "no" }')
echo "three-hour call on X11 and its save, min / median / max of $runs runs (load average at each start: ${load[*]}):"
echo "  longest stall: $(spread "${longest[@]}") ms; the interface thread's processor time in that stall: $(spread "${cpu[@]}") ms"
echo "  the most processor time in any one turn: $(spread "${most_cpu[@]}") ms"
echo "  stalls over 16 ms per call: $(spread "${over[@]}"); turns with over 16 ms of processor time: $(spread "${over_cpu[@]}")"
echo "  first answer of the session, longest stall: $(spread "${first[@]}") ms; processor time in that stall: $(spread "${first_cpu[@]}") ms"
echo "  from the save's outcome until the history lists the session, longest stall: $(spread "${listed[@]}") ms;" \
  "the most processor time in a turn: $(spread "${listed_cpu[@]}") ms"
echo "  goal: no stall over 16 ms (median longest stall ${median_longest} ms) met=$met"
