#!/usr/bin/env bash
# Cost of the display path: CPU seconds (user + system) and peak resident memory of
# tarnwick-play against ffplay and mpv, each playing the same clip to its end in a 960x540
# window, one after the other on the same X server. Sound goes to a file at real-time
# pace, never to a sound card. Prints a table with the ratios ours/peer and the player's
# own stats line (shown and dropped frames, audio/video offset).
#
#   bash bench/display-cost.sh [CLIP]
#
# CLIP defaults to build/bench/clip-1080p30.mp4, a 20 s 1920x1080 30 fps H.264 + AAC clip
# made once with ffmpeg (the one bench/display-table.sh uses). bench/display-table.sh measures
# several sizes over several rounds; this is one run of each player. Runs on a private Xvfb server (:90..:99); with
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
bench_die() { echo "display-cost: $*" >&2; exit 2; }
# shellcheck source=SCRIPTDIR/lib-bench.sh
source "$TW_ROOT/bench/lib-bench.sh"

[ $# -le 1 ] || bench_die "usage: bash bench/display-cost.sh [CLIP]"

clip="${1:-}"
if [ -n "$clip" ]; then
  [ -f "$clip" ] || bench_die "no such clip: $clip"
  clip="$(cd "$(dirname "$clip")" && pwd)/$(basename "$clip")"
fi
cd "$TW_ROOT"

player="${BENCH_PLAYER:-build/bin/tarnwick-play}"
window_w=960
window_h=540

bench_need_tools
if [ -z "$clip" ]; then
  bench_make_clip 1080p30
  clip="$(bench_clip 1080p30)"
fi
bench_clip_facts "$clip"

bench_begin display-cost

echo "== clip: $clip${clip_seconds:+ (${clip_seconds} s)}; window ${window_w}x${window_h}; timeout ${run_timeout} s per run"

# --- the runs ----------------------------------------------------------------------------
# Per player: status (ok, failed: ..., not available: ..., missing), CPU seconds, peak RSS
# in KiB and wall seconds.
declare -A status cpu rss wall
players=(ours ffplay mpv)

# Ours: needs the build and the options this benchmark uses.
stats_line=""
ours_problem="$(bench_ours_check "$player")"
if [ -n "$ours_problem" ]; then
  status[ours]="not available: $ours_problem"
  echo "== ours: ${status[ours]}"
else
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$bench_tmp/ours.raw" \
    bench_run ours "$player" --size "${window_w}x${window_h}" --audio-driver disk --stats "$clip"
  last="$(tail -n 1 "$bench_tmp/ours.out" 2>/dev/null || true)"
  if [[ "$last" == "stats "* ]]; then
    stats_line="$last"
  elif [ "${status[ours]}" = ok ]; then
    status[ours]="failed: no stats line at the end of standard output"
  fi
fi

if command -v ffplay >/dev/null; then
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$bench_tmp/ffplay.raw" \
    bench_run ffplay ffplay -autoexit -x "$window_w" -y "$window_h" -loglevel error "$clip"
else
  status[ffplay]="missing: ffplay comes with the ffmpeg package"
  echo "== ffplay: ${status[ffplay]}"
fi

if command -v mpv >/dev/null; then
  bench_run mpv mpv --no-config --vo=x11 --ao=pcm --ao-pcm-file="$bench_tmp/mpv.wav" \
    --geometry="${window_w}x${window_h}" --really-quiet "$clip"
else
  status[mpv]="missing: install the mpv package (bash scripts/install-deps.sh)"
  echo "== mpv: ${status[mpv]}"
fi

# --- the table ---------------------------------------------------------------------------
echo
printf '%-8s %10s %14s %8s  %s\n' player "CPU s" "peak RSS MiB" "wall s" status
for p in "${players[@]}"; do
  printf '%-8s %10s %14s %8s  %s\n' "$p" "${cpu[$p]:--}" "$(bench_mib "${rss[$p]:-}")" \
    "${wall[$p]:--}" "${status[$p]}"
done
echo
printf '%-14s %6s %8s\n' ratio CPU memory
for peer in ffplay mpv; do
  c=-; m=-
  if [ "${status[ours]}" = ok ] && [ "${status[$peer]}" = ok ]; then
    c="$(bench_ratio "${cpu[ours]}" "${cpu[$peer]}")"
    m="$(bench_ratio "${rss[ours]}" "${rss[$peer]}")"
  fi
  printf '%-14s %6s %8s\n' "ours/$peer" "$c" "$m"
done
echo
echo "ours: ${stats_line:-no stats line}"

[ "${status[ours]}" = ok ] || exit 1
