#!/usr/bin/env bash
# Whole-program figures of `cuewright --mock` on an X server with a tray host:
#   cold start: from exec to the tray icon embedded in trayer and to the first window (the
#     floating window) on screen (medians of several runs),
#   idle memory: resident set after 10 s doing nothing, and the mappings that make it up.
#   program load: exec to exit of a run that stops at its first line of main (libraries
#     mapped and relocated, static constructors run), the floor under the cold start.
# Start and idle memory are measured with no saved session, then with the history of a user
# who records every meeting: 2,000 saved sessions of 200 lines (make_session_set).
# Uses $DISPLAY when set, otherwise a private Xvfb, and the session bus when there is one,
# otherwise a private one: a desktop always has one, and without it every start would pay for
# D-Bus autolaunching a bus. Each run has a fresh home.
set -euo pipefail
if [[ -z "${DBUS_SESSION_BUS_ADDRESS:-}" && -z "${CUEWRIGHT_BENCH_IN_BUS:-}" ]] && command -v dbus-run-session >/dev/null; then
  CUEWRIGHT_BENCH_IN_BUS=1 exec dbus-run-session -- "$0" "$@" 2> >(grep -v 'Failed to set fd limit' >&2)
fi
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${CUEWRIGHT_BUILD_DIR:-$root/build}"
program="$build/src/app/cuewright"
runs="${CUEWRIGHT_BENCH_RUNS:-7}"
[[ -x "$program" ]] || { echo "no $program: build the cuewright target first" >&2; exit 1; }

work="$(mktemp -d)"
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

if [[ -z "${DISPLAY:-}" ]]; then
  display=":$((100 + RANDOM % 400))"
  Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 & pids+=($!)
  export DISPLAY="$display"
  for _ in $(seq 100); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.05; done
fi
trayer >/dev/null 2>&1 & pids+=($!)
for _ in $(seq 100); do xwininfo -root -tree 2>/dev/null | grep -q '"panel" "trayer"' && break; sleep 0.05; done

tray_has_icon() {
  local panel
  for panel in $(xwininfo -root -tree | sed -n 's/^ *\(0x[0-9a-f]*\) "panel": ("panel" "trayer").*/\1/p'); do
    xwininfo -tree -id "$panel" | grep -q '("cuewright" "Cuewright")' && return 0
  done
  return 1
}

fresh_home() {
  local home="$work/home-$1"
  mkdir -p "$home"
  export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
         XDG_STATE_HOME="$home/.local/state" XDG_CACHE_HOME="$home/.cache"
}

now_ms() { date +%s%3N; }

loads=()
for run in $(seq "$runs"); do
  begin=$(date +%s%N)
  "$program" stop-at-usage >/dev/null 2>&1 || true
  loads+=($(( ($(date +%s%N) - begin) / 1000000 )))
done
sorted=($(printf '%s\n' "${loads[@]}" | sort -n))
echo "program load (exec to exit at the start of main): median ${sorted[$((runs / 2))]} ms (runs: ${loads[*]} ms)"

# Milliseconds since midnight of a debug-log line's "[HH:MM:SS.mmm]" stamp.
log_ms() {
  sed -n "s/^\[\([0-9:.]*\)\] $1.*/\1/p" "$XDG_STATE_HOME/Cuewright/cuewright.log" | head -1 |
    awk -F'[:.]' '{print (($1 * 60 + $2) * 60 + $3) * 1000 + $4}'
}
day_ms() { date +%H:%M:%S.%3N | awk -F'[:.]' '{print (($1 * 60 + $2) * 60 + $3) * 1000 + $4}'; }

# Whether a window of the program other than the tray icon shows on the screen.
first_window_mapped() {
  local id
  for id in $(xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) "Cuewright": ("cuewright" "Cuewright").*/\1/p'); do
    xwininfo -id "$id" | grep -q 'Map State: IsViewable' && return 0
  done
  return 1
}

# Gives the fresh home of the current run the saved sessions of `$1` (none when empty).
give_sessions() {
  [[ -n "$1" ]] || return 0
  mkdir -p "$XDG_DATA_HOME/Cuewright/Mock"
  cp -al "$1" "$XDG_DATA_HOME/Cuewright/Mock/sessions"
  # Written out before the clock starts: the start is not to wait for the copy's journal.
  sync
}

# measure LABEL SESSIONS_FOLDER START_GOAL_MS IDLE_GOAL_MB
measure() {
  local label="$1" sessions="$2" start_goal="$3" idle_goal="$4"
  local starts=() windows=() phases=() run begin begin_day pid launch ready window_at icon_at
  for run in $(seq "$runs"); do
    fresh_home "$label-$run"
    give_sessions "$sessions"
    begin=$(now_ms) begin_day=$(day_ms)
    QT_QPA_PLATFORM=xcb "$program" --mock >/dev/null 2>&1 &
    pid=$!
    window_at="" icon_at=""
    until [[ -n "$window_at" && -n "$icon_at" ]]; do
      [[ -z "$window_at" ]] && first_window_mapped && window_at=$(now_ms)
      [[ -z "$icon_at" ]] && tray_has_icon && icon_at=$(now_ms)
      sleep 0.002
    done
    starts+=($((icon_at - begin)))
    windows+=($((window_at - begin)))
    launch=$(log_ms app.launch) ready=$(log_ms app.ready)
    phases+=("$((launch - begin_day))/$((ready - launch))/$((begin_day + starts[-1] - ready))")
    kill -TERM "$pid"; wait "$pid" || true
  done
  local sorted_windows=($(printf '%s\n' "${windows[@]}" | sort -n))
  local sorted=($(printf '%s\n' "${starts[@]}" | sort -n))
  local window_median=${sorted_windows[$((runs / 2))]}
  echo "[$label] cold start to first window on screen: median $window_median ms (runs: ${windows[*]} ms)" \
       "goal_ms=$start_goal met=$( ((window_median <= start_goal)) && echo yes || echo no)"
  echo "[$label] cold start to tray icon mapped: median ${sorted[$((runs / 2))]} ms (runs: ${starts[*]} ms)"
  echo "[$label]   per run, exec to shell launch / launch to ready / ready to icon embedded: ${phases[*]} ms"

  fresh_home "$label-idle"
  give_sessions "$sessions"
  QT_QPA_PLATFORM=xcb "$program" --mock >/dev/null 2>&1 &
  pid=$!
  until tray_has_icon; do sleep 0.01; done
  sleep 10
  local listed
  listed=$(sed -n 's/^\[[0-9:.]*\] sessions.loaded \([0-9]*\).*/\1/p' "$XDG_STATE_HOME/Cuewright/cuewright.log" | head -1)
  local rss_kb
  rss_kb=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")
  local rss_mb=$((rss_kb / 1024))
  echo "[$label] resident memory after 10 s idle: $rss_mb MB ($rss_kb kB; sessions listed: ${listed:-none})" \
       "goal_mb=$idle_goal met=$( ((rss_mb <= idle_goal)) && echo yes || echo no)"
  awk '/^(Rss|Pss|Shared_Clean|Private_Clean|Private_Dirty|Anonymous):/ {printf "  %-15s %7d kB\n", $1, $2}' \
    "/proc/$pid/smaps_rollup"
  echo "[$label] largest contributors (resident kB by mapping):"
  awk '
    /^[0-9a-f]+-[0-9a-f]+ / { name = (NF >= 6) ? $6 : "[anonymous]" }
    /^Rss:/ { rss[name] += $2 }
    END { for (n in rss) printf "%8d %s\n", rss[n], n }' "/proc/$pid/smaps" | sort -rn | head -12
  kill -TERM "$pid"; wait "$pid" || true
}

measure "no sessions" "" 400 50

set_folder="$work/session-set"
"$build/bench/app/make_session_set" "$set_folder" 2000 200 | sed 's/^/session set: /'
measure "2,000 sessions of 200 lines" "$set_folder" 400 60
