# Sourced by the benchmarks that measure real windows on the xcb platform: starts a private
# Xvfb and a window manager (openbox in the configuration it ships) on it, so what drawing,
# resizing and sending frames to the X server cost is counted as on a user's desktop. Never
# uses the caller's display: the figures are to come from the same screen everywhere, and a
# desktop is not to get windows popping up.
# Runs the caller again inside a D-Bus session of its own, makes `work` (a private temporary
# folder, removed at exit) and `pids` (what the exit stops), and exports DISPLAY for what runs
# next. Sourced before any other work: the caller may be started again from the top.

if [[ -z "${CUEWRIGHT_BENCH_IN_BUS:-}" ]] && command -v dbus-run-session >/dev/null; then
  CUEWRIGHT_BENCH_IN_BUS=1 exec dbus-run-session -- "$0" "$@" 2> >(grep -v 'Failed to set fd limit' >&2)
fi

work="$(mktemp -d)"
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The value of `key=` on a line of figures.
field() { sed -n "s/.*[ (]$1=\([0-9.]*\).*/\1/p" <<<"$2" | head -1; }
# "min / median / max" of the arguments.
spread() {
  local sorted=($(printf '%s\n' "$@" | sort -g))
  echo "${sorted[0]} / ${sorted[$((${#sorted[@]} / 2))]} / ${sorted[-1]}"
}

for tool in Xvfb openbox xprop; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup installs it)" >&2; exit 1; }
done

# Xvfb picks a free display itself and writes its number once it accepts clients.
mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/displayfd" >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 30 number <"$work/displayfd" || { echo "Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$number"
unset WAYLAND_DISPLAY
export XDG_SESSION_TYPE=x11

wm_running() {
  local id
  id=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | sed -n 's/.*window id # \(0x[0-9a-f]*\).*/\1/p')
  [[ -n "$id" ]] && xprop -id "$id" _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}
mkdir -p "$work/openbox-config"
XDG_CONFIG_HOME="$work/openbox-config" openbox --sm-disable --config-file /etc/xdg/openbox/rc.xml \
  >"$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do wm_running && break; sleep 0.05; done
wm_running || { echo "openbox did not start:" >&2; cat "$work/openbox.log" >&2; exit 1; }
