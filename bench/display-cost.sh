#!/usr/bin/env bash
# Cost of the display path: CPU seconds (user + system) and peak resident memory of
# tarnwick-play against ffplay and mpv, each playing the same clip to its end in a 960x540
# window, one after the other on the same X server. Sound goes to a file at real-time
# pace, never to a sound card. Prints a table with the ratios ours/peer and the player's
# own stats line (shown and dropped frames, audio/video offset).
#
#   bash bench/display-cost.sh [CLIP]
#
# CLIP defaults to build/bench/clip-1080p.mp4, a 20 s 1920x1080 30 fps H.264 + AAC clip
# made once with ffmpeg. Runs on a private Xvfb server (:90..:99); with
# BENCH_USE_DISPLAY=1 and DISPLAY set it uses that display instead. BENCH_TIMEOUT (s)
# bounds each run (default: 90, or twice the clip's length plus 30 s when longer).
#
# Exit status: 0 when our player was measured, 1 when it failed or is not available
# (not built, or built without --size/--stats), 2 for a missing tool or a bad clip.
# A peer that fails or is missing is reported as such and does not change the status.
# BENCH_PLAYER names another build of our player (default build/bin/tarnwick-play).
set -euo pipefail
# shellcheck source=SCRIPTDIR/../scripts/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

die() { echo "display-cost: $*" >&2; exit 2; }

[ $# -le 1 ] || die "usage: bash bench/display-cost.sh [CLIP]"

clip="${1:-}"
if [ -n "$clip" ]; then
  [ -f "$clip" ] || die "no such clip: $clip"
  clip="$(cd "$(dirname "$clip")" && pwd)/$(basename "$clip")"
fi
cd "$TW_ROOT"

player="${BENCH_PLAYER:-build/bin/tarnwick-play}"
window_w=960
window_h=540

# --- tools -------------------------------------------------------------------------------
[ -x /usr/bin/time ] || die "/usr/bin/time is missing: install the time package (bash scripts/install-deps.sh, or apt-get install time)"
command -v timeout >/dev/null || die "timeout (coreutils) is missing"
command -v ffmpeg >/dev/null || die "ffmpeg is missing: bash scripts/install-deps.sh"

# --- the clip ----------------------------------------------------------------------------
if [ -z "$clip" ]; then
  clip="$TW_ROOT/build/bench/clip-1080p.mp4"
  if [ ! -s "$clip" ]; then
    encoders="$(ffmpeg -hide_banner -encoders 2>/dev/null || true)"
    grep -qE '^ *V[^ ]* +libx264 ' <<<"$encoders" || die "this ffmpeg has no libx264 encoder"
    grep -qE '^ *A[^ ]* +aac ' <<<"$encoders" || die "this ffmpeg has no aac encoder"
    echo "== making $clip (20 s, 1920x1080, 30 fps, H.264 + AAC)"
    mkdir -p "$(dirname "$clip")"
    # Written beside the final name and moved into place, so an interrupted run leaves no
    # half clip behind to be taken for a cached one.
    partial="$clip.partial.mp4"
    ffmpeg -nostdin -hide_banner -loglevel error -y \
      -f lavfi -i testsrc2=size=1920x1080:rate=30 \
      -f lavfi -i sine=frequency=440:sample_rate=48000 \
      -t 20 -map 0:v -map 1:a \
      -c:v libx264 -preset veryfast -pix_fmt yuv420p \
      -c:a aac -b:a 128k -ac 2 \
      -movflags +faststart "$partial"
    mv -f "$partial" "$clip"
  fi
fi

# The clip's length bounds each run; whether it has sound tells if a player that wrote
# none played it.
clip_seconds=""
clip_has_sound=""
if command -v ffprobe >/dev/null; then
  streams="$(ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "$clip" 2>/dev/null || true)"
  [ -n "$streams" ] || die "ffprobe finds no streams in $clip"
  clip_seconds="$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$clip" 2>/dev/null || true)"
  if grep -qx audio <<<"$streams"; then
    clip_has_sound=yes
  else
    clip_has_sound=no
  fi
fi
case "$clip_seconds" in
  ''|N/A) clip_seconds="" ;;
  *) clip_seconds="$(awk -v d="$clip_seconds" 'BEGIN { printf "%.1f", d }')" ;;
esac
if [ -n "${BENCH_TIMEOUT:-}" ]; then
  run_timeout="$BENCH_TIMEOUT"
else
  run_timeout=90
  if [ -n "$clip_seconds" ]; then
    run_timeout="$(awk -v d="$clip_seconds" 'BEGIN { t = int(2 * d + 30); print (t > 90 ? t : 90) }')"
  fi
fi

tmp="$(mktemp -d "${TMPDIR:-/tmp}/display-cost.XXXXXX")"
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# --- the X server ------------------------------------------------------------------------
if [ "${BENCH_USE_DISPLAY:-0}" = 1 ] && [ -n "${DISPLAY:-}" ]; then
  echo "== using the display $DISPLAY"
else
  command -v Xvfb >/dev/null || die "Xvfb is missing: install the xvfb package (bash scripts/install-deps.sh)"
  command -v xdpyinfo >/dev/null || die "xdpyinfo is missing: install the x11-utils package (bash scripts/install-deps.sh)"
  display=""
  for n in 90 91 92 93 94 95 96 97 98 99; do
    if [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; then continue; fi
    Xvfb ":$n" -nolisten tcp -screen 0 1920x1080x24 >"$tmp/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
      if ! kill -0 "$xvfb_pid" 2>/dev/null; then break; fi
      if xdpyinfo -display ":$n" >/dev/null 2>&1; then display=":$n"; break; fi
      sleep 0.1
    done
    [ -n "$display" ] && break
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  done
  [ -n "$display" ] || die "could not start Xvfb on any of :90..:99 (last log: $(tr '\n' ' ' <"$tmp/xvfb.log"))"
  export DISPLAY="$display"
  unset WAYLAND_DISPLAY
  echo "== Xvfb on $DISPLAY (1920x1080x24)"
fi

echo "== clip: $clip${clip_seconds:+ (${clip_seconds} s)}; window ${window_w}x${window_h}; timeout ${run_timeout} s per run"

# --- the runs ----------------------------------------------------------------------------
# Per player: status (ok, failed: ..., not available: ..., missing), CPU seconds, peak RSS
# in KiB and wall seconds.
declare -A status cpu rss wall
players=(ours ffplay mpv)

# run NAME CMD...: runs CMD under /usr/bin/time and timeout, stdin closed, stdout to
# $tmp/NAME.out, stderr to $tmp/NAME.err. timeout waits for the player, so the player's
# usage is part of what time reports.
run() {
  local name="$1"
  shift
  echo "== $name: $*"
  local rc=0
  /usr/bin/time -o "$tmp/$name.time" -f '%U %S %M %e' \
    timeout -k 5 "$run_timeout" "$@" </dev/null >"$tmp/$name.out" 2>"$tmp/$name.err" || rc=$?
  # With a non-zero exit, time writes a "Command exited with ..." line before the figures.
  local figures
  figures="$(tail -n 1 "$tmp/$name.time" 2>/dev/null || true)"
  if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
    status[$name]="failed: timed out after ${run_timeout} s"
  elif [ "$rc" -ne 0 ]; then
    status[$name]="failed: exit status $rc"
  else
    status[$name]=ok
  fi
  if [[ "$figures" =~ ^([0-9.]+)\ ([0-9.]+)\ ([0-9]+)\ ([0-9.]+)$ ]]; then
    cpu[$name]="$(awk -v u="${BASH_REMATCH[1]}" -v s="${BASH_REMATCH[2]}" 'BEGIN { printf "%.2f", u + s }')"
    rss[$name]="${BASH_REMATCH[3]}"
    wall[$name]="${BASH_REMATCH[4]}"
  elif [ "${status[$name]}" = ok ]; then
    status[$name]="failed: no figures from /usr/bin/time"
  fi
  # A run that ended well but wrote no sound did not play the clip the way the others did.
  if [ "${status[$name]}" = ok ] && [ ! -s "$tmp/$name.raw" ] && [ ! -s "$tmp/$name.wav" ]; then
    if [ "$clip_has_sound" = yes ]; then
      status[$name]="failed: wrote no sound"
    else
      echo "   note: $name wrote no sound"
    fi
  fi
  if [ "${status[$name]}" != ok ]; then
    echo "   ${status[$name]}; last lines of its standard error:"
    # SDL's disk driver announces itself on every run: leave that out.
    grep -av 'SDL disk i/o audio driver\|Writing to file \[' "$tmp/$name.err" | tail -n 5 |
      sed 's/^/   | /' | grep . || echo "   | (nothing)"
  fi
}

# Ours: needs the build and the options this benchmark uses.
stats_line=""
if [ ! -x "$player" ]; then
  status[ours]="not available: $player is not built (bash scripts/run-tests.sh, or cmake --build build)"
else
  help="$("$player" --help 2>&1 || true)"
  missing_opts=()
  for opt in --size --stats; do
    grep -qe "$opt" <<<"$help" || missing_opts+=("$opt")
  done
  if [ ${#missing_opts[@]} -gt 0 ]; then
    status[ours]="not available: $player --help lists no ${missing_opts[*]} (rebuild: cmake --build build)"
  else
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$tmp/ours.raw" \
      run ours "$player" --size "${window_w}x${window_h}" --audio-driver disk --stats "$clip"
    last="$(tail -n 1 "$tmp/ours.out" 2>/dev/null || true)"
    if [[ "$last" == "stats "* ]]; then
      stats_line="$last"
    elif [ "${status[ours]}" = ok ]; then
      status[ours]="failed: no stats line at the end of standard output"
    fi
  fi
fi
if [[ "${status[ours]}" == "not available"* ]]; then echo "== ours: ${status[ours]}"; fi

if command -v ffplay >/dev/null; then
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$tmp/ffplay.raw" \
    run ffplay ffplay -autoexit -x "$window_w" -y "$window_h" -loglevel error "$clip"
else
  status[ffplay]="missing: ffplay comes with the ffmpeg package"
  echo "== ffplay: ${status[ffplay]}"
fi

if command -v mpv >/dev/null; then
  run mpv mpv --no-config --vo=x11 --ao=pcm --ao-pcm-file="$tmp/mpv.wav" \
    --geometry="${window_w}x${window_h}" --really-quiet "$clip"
else
  status[mpv]="missing: install the mpv package (bash scripts/install-deps.sh)"
  echo "== mpv: ${status[mpv]}"
fi

# --- the table ---------------------------------------------------------------------------
# ratio A B: A/B with 2 decimals, or "-" when either is unknown or B is zero.
ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN {
    if (a == "" || b == "" || b + 0 == 0) print "-"; else printf "%.2f", a / b }'
}
mib() { awk -v k="$1" 'BEGIN { if (k == "") print "-"; else printf "%.1f", k / 1024 }'; }

echo
printf '%-8s %10s %14s %8s  %s\n' player "CPU s" "peak RSS MiB" "wall s" status
for p in "${players[@]}"; do
  printf '%-8s %10s %14s %8s  %s\n' "$p" "${cpu[$p]:--}" "$(mib "${rss[$p]:-}")" \
    "${wall[$p]:--}" "${status[$p]}"
done
echo
printf '%-14s %6s %8s\n' ratio CPU memory
for peer in ffplay mpv; do
  c=-; m=-
  if [ "${status[ours]}" = ok ] && [ "${status[$peer]}" = ok ]; then
    c="$(ratio "${cpu[ours]}" "${cpu[$peer]}")"
    m="$(ratio "${rss[ours]}" "${rss[$peer]}")"
  fi
  printf '%-14s %6s %8s\n' "ours/$peer" "$c" "$m"
done
echo
echo "ours: ${stats_line:-no stats line}"

[ "${status[ours]}" = ok ] || exit 1
