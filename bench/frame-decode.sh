#!/usr/bin/env bash
# Frame decoder against FFmpeg's own decoding, one decoding thread each, on a 20 s 1920x1080
# H.264 clip made here: CPU seconds to decode every picture and their ratio (goal: within 5%),
# then stepping back 60 pictures with DecodePreviousFrame: median and worst ms per step
# against the cost of decoding one group of pictures (goal: a step costs at most that).
#
#   bash bench/frame-decode.sh [BUILD_DIR]     (default: build)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"
cd "$TW_ROOT"
dir="${1:-build}"
tw_build "$dir" >/dev/null
bin="$dir/bin/frame-decode"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
clip="$tmp/clip.mp4"
echo "== making a 20 s 1920x1080 H.264 clip (key frame every 50 pictures, B-frames)"
ffmpeg -hide_banner -nostdin -loglevel error -y -f lavfi -i "testsrc2=size=1920x1080:rate=25:duration=20" \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 50 -bf 2 "$clip"

# CPU seconds (user + system) of a command.
cpu_of() {
  local TIMEFORMAT='%U %S' t
  t="$( { time "$@" >/dev/null 2>&1; } 2>&1 )"
  awk -v t="$t" 'BEGIN { split(t, a, " "); printf "%.3f", a[1] + a[2] }'
}

echo "== forward decoding, one thread each (best of 3)"
best_ours="" best_ffmpeg=""
for run in 1 2 3; do
  ours="$(cpu_of "$bin" forward "$clip")"
  ffm="$(cpu_of ffmpeg -hide_banner -nostdin -loglevel error -threads 1 -i "$clip" -an -f null -)"
  echo "run $run: frame decoder ${ours} s, ffmpeg ${ffm} s"
  best_ours="$(awk -v a="$ours" -v b="$best_ours" 'BEGIN { print (b == "" || a < b) ? a : b }')"
  best_ffmpeg="$(awk -v a="$ffm" -v b="$best_ffmpeg" 'BEGIN { print (b == "" || a < b) ? a : b }')"
done
"$bin" forward "$clip"
awk -v a="$best_ours" -v b="$best_ffmpeg" 'BEGIN {
  printf "frame decoder %.3f s CPU, ffmpeg -threads 1 %.3f s CPU, ratio %.3f (goal <= 1.05)\n", a, b, a / b }'

echo "== stepping back 60 pictures from the last"
"$bin" back "$clip" 60 | tee "$tmp/back.txt"
awk '/^step_worst_ms/ { w = $2 } /^gop_decode_ms/ { g = $2 }
  END { printf "worst step / one group of pictures decoded: %.2f (goal <= 1)\n", w / g }' "$tmp/back.txt"
