#!/usr/bin/env bash
# The settings window's first opening, the Knowledge page's first visit and the turn that
# starts a question (bench_settingswindow.cpp) on the xcb platform, under a private X server
# with a window manager. Runs the program $CUEWRIGHT_BENCH_RUNS times (5 by default) and prints
# min / median / max of each longest stall beside the interface thread's processor time in
# that stall (and, for the opening and the visit, how many stalls went over 16 ms), with the
# load average at the start of each run. Goal: no stall over 16 ms.
# Each run also starts the program with --bare just before: in a process of its own, after a
# small window as the program's overlay, it opens a window of plain Qt widgets of the same kind
# and size for the first time, measured the same way. Printed is the ratio of the settings
# window's first opening to it (longest stall, and the interface thread's processor time over
# the whole opening, each from the same run). Goal: within 1.5 times it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${CUEWRIGHT_BUILD_DIR:-$root/build-bench}"
program="$build/bench/settings/settingswindow_x11"
runs="${CUEWRIGHT_BENCH_RUNS:-5}"
[[ -x "$program" ]] || { echo "no $program: build the benchmarks target first" >&2; exit 1; }
source "$root/bench/common/private_x11.sh"

names=(bare_first_open first_open knowledge_first question_turn questions_longest)
labels=("a bare Qt window of the same kind, first opening" "first opening (General)" "Knowledge page, first visit"
        "the turn that starts a question" "asking 20 questions, answers streamed")
ratios=()
cpu_ratios=()
totals=()
bare_totals=()
declare -A values
declare -A overs
load=()
for run in $(seq "$runs"); do
  "$program" --bare >"$work/bare-$run.log" 2>"$work/bare-$run.err" || {
    echo "run $run (bare) failed:" >&2; tail -20 "$work/bare-$run.err" >&2; exit 1; }
  bare=$(grep '^bare (xcb): ' "$work/bare-$run.log") || {
    echo "run $run (bare) printed no figures:" >&2; cat "$work/bare-$run.log" >&2; exit 1; }
  "$program" >"$work/run-$run.log" 2>"$work/run-$run.err" || {
    echo "run $run failed:" >&2; tail -20 "$work/run-$run.err" >&2; exit 1; }
  figures=$(grep '^settings (xcb): ' "$work/run-$run.log") || {
    echo "run $run printed no figures:" >&2; cat "$work/run-$run.log" >&2; exit 1; }
  echo "run $run: $bare"
  echo "run $run: $figures"
  figures=" ${bare#bare (xcb): } $figures"
  load+=("$(field load "$figures")")
  totals+=("$(field first_open_total_cpu_ms "$figures")")
  bare_totals+=("$(field bare_first_open_total_cpu_ms "$figures")")
  ratios+=("$(awk -v a="$(field first_open_ms "$figures")" -v b="$(field bare_first_open_ms "$figures")" \
    'BEGIN { printf "%.2f", a / (b > 0.1 ? b : 0.1) }')")
  cpu_ratios+=("$(awk -v a="${totals[-1]}" -v b="${bare_totals[-1]}" 'BEGIN { printf "%.2f", a / (b > 0.1 ? b : 0.1) }')")
  for name in "${names[@]}"; do
    values[$name]+=" $(field "${name}_ms" "$figures")"
    values[${name}_cpu]+=" $(field "${name}_cpu_ms" "$figures")"
    overs[$name]+=" $(field "${name}_over_16ms" "$figures")"
  done
done

echo "settings window on X11, min / median / max of $runs runs (load average at each run: ${load[*]}):"
met=yes
for i in "${!names[@]}"; do
  name=${names[$i]}
  stalls=$(spread ${values[$name]})
  over=""
  [[ -n "${overs[$name]// /}" ]] && over="; stalls over 16 ms in it: $(spread ${overs[$name]})"
  echo "  ${labels[$i]}: longest stall $stalls ms; the interface thread's processor time in that stall:" \
       "$(spread ${values[${name}_cpu]}) ms$over"
  median=$(awk -F' / ' '{print $2}' <<<"$stalls")
  awk -v v="$median" 'BEGIN { exit !(v > 16) }' && met=no
done
echo "  goal: no stall over 16 ms (by the medians) met=$met"
ratio_spread=$(spread "${ratios[@]}")
cpu_ratio_spread=$(spread "${cpu_ratios[@]}")
echo "  processor time over the whole first opening: the bare Qt window $(spread "${bare_totals[@]}") ms," \
     "Settings $(spread "${totals[@]}") ms"
echo "  first opening over the bare Qt window's, each run's own ratio: longest stall $ratio_spread;" \
     "processor time over the whole opening $cpu_ratio_spread"
# Both medians: on a loaded machine the wall time holds waits for a processor, which the
# processor time leaves out.
echo "  goal: within 1.5 times the bare Qt window (longest stall and processor time, by the medians)" \
     "met=$(awk -v a="$(awk -F' / ' '{print $2}' <<<"$ratio_spread")" -v b="$(awk -F' / ' '{print $2}' <<<"$cpu_ratio_spread")" \
       'BEGIN { print (a <= 1.5 && b <= 1.5) ? "yes" : "no" }')"
