#!/usr/bin/env bash
# Cost of a paused player: wake-ups per second (the context switches of all its threads, from
# /proc) and CPU (% of one core) over a window of SECONDS, for tarnwick-play (its own window),
# tarnwick-player (the desktop window, paused over MPRIS on a private session bus) and mpv
# (--pause), each showing the same paused 1080p30 clip on the same X server. Prints the table
# and the ratios against mpv.
#
#   bash bench/paused-cost.sh [SECONDS]
#
# SECONDS (default 10) is the measured window, after the player has settled (3 s). The clip is
# build/bench/clip-1080p30.mp4 (made once with ffmpeg, as for bench/display-cost.sh). Runs on a
# private Xvfb server (:90..:99); with BENCH_USE_DISPLAY=1 and DISPLAY set it uses that
# display. Sound goes to SDL's dummy driver (mpv: --ao=null).
#
# Exit status: 0 when our players were measured, 1 when one failed, 2 for a missing tool. A
# missing or failing mpv is reported and does not change the status.
set -euo pipefail
# shellcheck source=SCRIPTDIR/../scripts/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"
bench_die() { echo "paused-cost: $*" >&2; exit 2; }
# shellcheck source=SCRIPTDIR/lib-bench.sh
source "$TW_ROOT/bench/lib-bench.sh"

seconds="${1:-10}"
[[ "$seconds" =~ ^[1-9][0-9]*$ ]] || bench_die "usage: bash bench/paused-cost.sh [SECONDS]"
cd "$TW_ROOT"
play="build/bin/tarnwick-play"
desktop="build/bin/tarnwick-player"
command -v dbus-daemon >/dev/null || bench_die "dbus-daemon is missing: bash scripts/install-deps.sh"
command -v dbus-send >/dev/null || bench_die "dbus-send is missing: bash scripts/install-deps.sh"

bench_need_tools
bench_make_clip 1080p30
clip="$(bench_clip 1080p30)"
bench_begin paused-cost
echo "== clip: $clip; ${seconds} s measured after 3 s"

# Context switches of every thread of APID, and its CPU ticks.
switches() {
  local pid="$1" total=0 t n
  for t in /proc/"$pid"/task/*; do
    n="$(awk '/ctxt_switches/ { s += $2 } END { print s + 0 }' "$t/status" 2>/dev/null || echo 0)"
    total=$((total + n))
  done
  echo "$total"
}
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

declare -A wakeups load
# measure NAME PID: fills wakeups[NAME] (per second) and load[NAME] (% of a core).
measure() {
  local name="$1" pid="$2" s0 s1 t0 t1 hz
  hz="$(getconf CLK_TCK)"
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "== $name: not running"
    return 1
  fi
  s0="$(switches "$pid")"
  t0="$(ticks "$pid")"
  sleep "$seconds"
  kill -0 "$pid" 2>/dev/null || { echo "== $name: ended while measured"; return 1; }
  s1="$(switches "$pid")"
  t1="$(ticks "$pid")"
  wakeups[$name]="$(awk -v d=$((s1 - s0)) -v s="$seconds" 'BEGIN { printf "%.1f", d / s }')"
  load[$name]="$(awk -v d=$((t1 - t0)) -v s="$seconds" -v hz="$hz" 'BEGIN { printf "%.2f", 100 * d / hz / s }')"
  echo "== $name: ${wakeups[$name]} wake-ups/s, ${load[$name]} % of a core"
}

stop() { kill "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; }
rc=0

# tarnwick-play, opened paused in its own window.
SDL_AUDIODRIVER=dummy "$play" --paused --keep-open --size 960x540 "$clip" >"$bench_tmp/play.out" 2>&1 &
pid=$!
sleep 3
measure tarnwick-play "$pid" || rc=1
stop "$pid"

# tarnwick-player, on a bus of its own, paused as a desktop panel pauses it.
bus_out="$bench_tmp/bus.out"
dbus-daemon --session --fork --print-address=1 --print-pid=1 >"$bus_out"
bus_address="$(sed -n 1p "$bus_out")"
bus_pid="$(sed -n 2p "$bus_out")"
runtime="$bench_tmp/runtime"
mkdir -m 700 "$runtime"
DBUS_SESSION_BUS_ADDRESS="$bus_address" XDG_RUNTIME_DIR="$runtime" HOME="$bench_tmp" SDL_AUDIODRIVER=dummy \
  TARNWICK_UPDATE_URL="http://127.0.0.1:1/" "$desktop" "$clip" >"$bench_tmp/desktop.out" 2>&1 &
pid=$!
sleep 3
DBUS_SESSION_BUS_ADDRESS="$bus_address" dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.tarnwick \
  /org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Player.Pause >/dev/null || echo "== tarnwick-player: the pause was not taken"
sleep 2
measure tarnwick-player "$pid" || rc=1
stop "$pid"
kill "$bus_pid" 2>/dev/null || true

if command -v mpv >/dev/null; then
  mpv --no-config --pause --ao=null --geometry=960x540 --force-window=yes "$clip" >"$bench_tmp/mpv.out" 2>&1 &
  pid=$!
  sleep 3
  measure mpv "$pid" || echo "== mpv: not measured"
  stop "$pid"
else
  echo "== mpv: not installed"
fi

echo
printf '%-16s %14s %14s\n' player "wake-ups/s" "% of a core"
for name in tarnwick-play tarnwick-player mpv; do
  [ -n "${wakeups[$name]:-}" ] || continue
  printf '%-16s %14s %14s\n' "$name" "${wakeups[$name]}" "${load[$name]}"
done
if [ -n "${wakeups[mpv]:-}" ]; then
  for name in tarnwick-play tarnwick-player; do
    [ -n "${wakeups[$name]:-}" ] || continue
    echo "$name / mpv: wake-ups $(bench_ratio "${wakeups[$name]}" "${wakeups[mpv]}"), CPU $(bench_ratio "${load[$name]}" "${load[mpv]}")"
  done
fi
exit "$rc"
