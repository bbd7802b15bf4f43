#!/usr/bin/env bash
# Whole-program figures of `cuewright --mock` on an X server with a tray host:
#   cold start: from exec to the tray icon embedded in trayer and to the first window (the
#     floating window) on screen (medians of several runs),
#   idle memory: resident set after 10 s doing nothing, and the mappings that make it up.
#   program load: exec to exit of a run that stops at its first line of main (libraries
#     mapped and relocated, static constructors run), the floor under the cold start.
#   History and memory: idle for 10 s, History opened from the tray menu and used (a search
#     typed and cleared, twenty sessions opened one after another), closed as a window manager
#     closes it, 10 s later: what the program keeps beyond its idle resident set, and how much
#     of that is its own memory (anonymous) rather than pages of files it has read (fonts,
#     libraries), which the system takes back when it needs them (min / median / max of
#     several runs).
# The first window on screen should not wait for the history: its time with 2,000 sessions is
# compared with its time without any, the two taking turns (min / median / max of each, and of
# the difference run by run).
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
  if [[ -n "$1" ]]; then
    mkdir -p "$XDG_DATA_HOME/Cuewright/Mock"
    cp -al "$1" "$XDG_DATA_HOME/Cuewright/Mock/sessions"
  fi
  # Written out before the clock starts: the start is not to wait for the copy's journal.
  # Both kinds of start do it, so that neither pays for what the other left to write.
  sync
}

# start_once SESSIONS_FOLDER WINDOWS_ARRAY ICONS_ARRAY PHASES_ARRAY: one cold start with a fresh
# home holding those sessions; appends its figures to the named arrays.
start_once() {
  local sessions="$1" begin begin_day pid launch ready window_at icon_at
  local -n windows_out="$2" icons_out="$3" phases_out="$4"
  fresh_home "start-$RANDOM$RANDOM"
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
  icons_out+=($((icon_at - begin)))
  windows_out+=($((window_at - begin)))
  launch=$(log_ms app.launch) ready=$(log_ms app.ready)
  phases_out+=("$((launch - begin_day))/$((ready - launch))/$((begin_day + icons_out[-1] - ready))")
  kill -TERM "$pid"; wait "$pid" || true
}

# report_starts LABEL START_GOAL_MS WINDOWS_ARRAY ICONS_ARRAY PHASES_ARRAY
report_starts() {
  local label="$1" start_goal="$2"
  local -n windows_in="$3" icons_in="$4" phases_in="$5"
  local sorted_windows=($(printf '%s\n' "${windows_in[@]}" | sort -n))
  local sorted=($(printf '%s\n' "${icons_in[@]}" | sort -n))
  local window_median=${sorted_windows[$((runs / 2))]}
  echo "[$label] cold start to first window on screen: min ${sorted_windows[0]} / median $window_median /" \
       "max ${sorted_windows[-1]} ms (runs: ${windows_in[*]} ms)" \
       "goal_ms=$start_goal met=$( ((window_median <= start_goal)) && echo yes || echo no)"
  echo "[$label] cold start to tray icon mapped: median ${sorted[$((runs / 2))]} ms (runs: ${icons_in[*]} ms)"
  echo "[$label]   per run, exec to shell launch / launch to ready / ready to icon embedded: ${phases_in[*]} ms"
}

# idle_memory LABEL SESSIONS_FOLDER IDLE_GOAL_MIB
# The figure is given to a tenth of a MiB and checked against the goal in kB: 60.6 MiB is over
# a 60 MiB goal, however a whole number would round it.
idle_memory() {
  local label="$1" sessions="$2" idle_goal="$3" pid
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
  local rss_mib
  rss_mib=$(awk -v kb="$rss_kb" 'BEGIN {printf "%.1f", kb / 1024}')
  echo "[$label] resident memory after 10 s idle: $rss_mib MiB ($rss_kb kB; sessions listed: ${listed:-none})" \
       "goal_mib=$idle_goal met=$( ((rss_kb <= idle_goal * 1024)) && echo yes || echo "no over_kb=$((rss_kb - idle_goal * 1024))")"
  awk '/^(Rss|Pss|Shared_Clean|Private_Clean|Private_Dirty|Anonymous):/ {printf "  %-15s %7d kB\n", $1, $2}' \
    "/proc/$pid/smaps_rollup"
  echo "[$label] largest contributors (resident kB by mapping):"
  awk '
    /^[0-9a-f]+-[0-9a-f]+ / { name = (NF >= 6) ? $6 : "[anonymous]" }
    /^Rss:/ { rss[name] += $2 }
    END { for (n in rss) printf "%8d %s\n", rss[n], n }' "/proc/$pid/smaps" | sort -rn | head -12
  kill -TERM "$pid"; wait "$pid" || true
}

rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }

# The centre of the program's tray icon in trayer, as "X Y" on the screen.
tray_icon_centre() {
  local panel
  for panel in $(xwininfo -root -tree | sed -n 's/^ *\(0x[0-9a-f]*\) "panel": ("panel" "trayer").*/\1/p'); do
    xwininfo -tree -id "$panel" | sed -n 's/.*("cuewright" "Cuewright") *\([0-9]*\)x\([0-9]*\)+[-0-9]*+[-0-9]* *+\([-0-9]*\)+\([-0-9]*\).*/\1 \2 \3 \4/p' |
      head -1 | awk '{print $3 + int($1 / 2), $4 + int($2 / 2)}'
    return 0
  done
  return 1
}

history_window() { { xdotool search --onlyvisible --name '^Cuewright — History$' 2>/dev/null || true; } | head -1; }

# Opens History from the tray menu: Start Listening, Mute Mic, Show / Hide Overlay, History….
open_history() {
  local centre
  centre=($(tray_icon_centre))
  xdotool mousemove "${centre[0]}" "${centre[1]}" click 3
  sleep 0.4
  xdotool key Down Down Down Down Return
}

anonymous_kb() { awk '/^Anonymous:/ {print $2}' "/proc/$1/smaps_rollup"; }

# history_memory LABEL SESSIONS_FOLDER GOAL_MIB
history_memory() {
  local label="$1" sessions="$2" goal="$3" runs_here="${CUEWRIGHT_BENCH_HISTORY_RUNS:-3}"
  local kept=() kept_anonymous=() open_growth=() run pid idle idle_anonymous open closed window tries wm=""
  # Closing a window as a user does (its close button, Alt+F4) goes through a window manager.
  if command -v openbox >/dev/null; then
    openbox >/dev/null 2>&1 & wm=$!
    pids+=("$wm")
  fi
  for run in $(seq "$runs_here"); do
    fresh_home "$label-history-$run"
    give_sessions "$sessions"
    QT_QPA_PLATFORM=xcb "$program" --mock >/dev/null 2>&1 &
    pid=$!
    until tray_has_icon && grep -q 'sessions.loaded' "$XDG_STATE_HOME/Cuewright/cuewright.log" 2>/dev/null; do
      sleep 0.05
    done
    sleep 10
    idle=$(rss_kb "$pid") idle_anonymous=$(anonymous_kb "$pid")
    window=""
    for tries in 1 2 3; do
      open_history
      for _ in $(seq 100); do window=$(history_window); [[ -n "$window" ]] && break; sleep 0.05; done
      [[ -n "$window" ]] && break
    done
    [[ -n "$window" ]] || { echo "[$label] History never opened" >&2; kill -TERM "$pid"; wait "$pid" || true; return 1; }
    # The list filled and painted and the newest session shown; then a search typed and
    # cleared, and twenty sessions opened from the list.
    sleep 3
    xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
    xdotool type --delay 120 "idempotent rollback"
    sleep 2
    xdotool key ctrl+a BackSpace
    sleep 2
    xdotool key Tab
    for _ in $(seq 20); do xdotool key Down; sleep 0.4; done
    sleep 3
    open=$(rss_kb "$pid")
    for tries in 1 2 3 4 5; do
      window=$(history_window)
      [[ -n "$window" ]] || break
      xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4 >/dev/null 2>&1 || true
      sleep 1
    done
    [[ -z "$(history_window)" ]] || { echo "[$label] History never closed" >&2; kill -TERM "$pid"; wait "$pid" || true; return 1; }
    sleep 10
    closed=$(rss_kb "$pid")
    kept+=($(( closed - idle )))
    kept_anonymous+=($(( $(anonymous_kb "$pid") - idle_anonymous )))
    open_growth+=($(( open - idle )))
    kill -TERM "$pid"; wait "$pid" || true
  done
  if [[ -n "$wm" ]]; then kill "$wm" 2>/dev/null || true; fi
  local sorted=($(printf '%s\n' "${kept[@]}" | sort -n))
  local anonymous=($(printf '%s\n' "${kept_anonymous[@]}" | sort -n))
  local opened=($(printf '%s\n' "${open_growth[@]}" | sort -n))
  local middle=$((runs_here / 2))
  mib() { awk -v kb="$1" 'BEGIN {printf "%.1f", kb / 1024}'; }
  echo "[$label] History open and used (resident above idle): min $(mib "${opened[0]}") /" \
       "median $(mib "${opened[$middle]}") / max $(mib "${opened[-1]}") MiB"
  echo "[$label] History closed, 10 s later (resident above idle): min $(mib "${sorted[0]}") /" \
       "median $(mib "${sorted[$middle]}") / max $(mib "${sorted[-1]}") MiB" \
       "goal_mib=$goal met=$( ((${sorted[$middle]} <= goal * 1024)) && echo yes || echo no)"
  echo "[$label]   of which the program's own (anonymous) memory: min $(mib "${anonymous[0]}") /" \
       "median $(mib "${anonymous[$middle]}") / max $(mib "${anonymous[-1]}") MiB"
}

set_folder="$work/session-set"
"$build/bench/app/make_session_set" "$set_folder" 2000 200 | sed 's/^/session set: /'

# The two histories take turns, so a machine that gets busier or quieter meanwhile weighs on
# both alike.
empty_windows=() empty_icons=() empty_phases=() full_windows=() full_icons=() full_phases=()
for run in $(seq "$runs"); do
  start_once "" empty_windows empty_icons empty_phases
  start_once "$set_folder" full_windows full_icons full_phases
done
report_starts "no sessions" 400 empty_windows empty_icons empty_phases
report_starts "2,000 sessions of 200 lines" 400 full_windows full_icons full_phases
differences=()
for run in $(seq 0 $((runs - 1))); do differences+=($(( full_windows[run] - empty_windows[run] ))); done
sorted_differences=($(printf '%s\n' "${differences[@]}" | sort -n))
echo "first window on screen, 2,000 sessions against none, run by run: min ${sorted_differences[0]} /" \
     "median ${sorted_differences[$((runs / 2))]} / max ${sorted_differences[-1]} ms" \
     "(goal: no dependence on the history's size, a median within the runs' spread around 0)"
idle_memory "no sessions" "" 50
idle_memory "2,000 sessions of 200 lines" "$set_folder" 60
history_memory "2,000 sessions of 200 lines" "$set_folder" 5
