#!/usr/bin/env bash
# Cost of text subtitles: CPU seconds (user + system) of tarnwick-play and of mpv playing the
# same 1080p30 clip in a 1280x720 window, each once without subtitles and once with a SubRip
# file that has a line on screen nine tenths of the time (a new line every two seconds). Sound
# goes to a file at real-time pace. Prints the table and the ratios: what the subtitles add to
# each player, and ours against mpv with the subtitles.
#
#   bash bench/subtitle-cost.sh [ROUNDS]
#
# ROUNDS (default 3) runs of each; the table gives the medians. The clip is
# build/bench/clip-1080p30.mp4 (made once with ffmpeg, as for bench/display-cost.sh); the
# subtitle file is written next to it. Runs on a private Xvfb server (:90..:99); with
# BENCH_USE_DISPLAY=1 and DISPLAY set it uses that display. BENCH_PLAYER names another build
# of our player (default build/bin/tarnwick-play).
#
# Exit status: 0 when our player was measured both ways, 1 when it failed, 2 for a missing
# tool. A missing or failing mpv is reported and does not change the status.
set -euo pipefail
# shellcheck source=SCRIPTDIR/../scripts/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"
bench_die() { echo "subtitle-cost: $*" >&2; exit 2; }
# shellcheck source=SCRIPTDIR/lib-bench.sh
source "$TW_ROOT/bench/lib-bench.sh"

rounds="${1:-3}"
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || bench_die "usage: bash bench/subtitle-cost.sh [ROUNDS]"
cd "$TW_ROOT"
player="${BENCH_PLAYER:-build/bin/tarnwick-play}"
window_w=1280
window_h=720

bench_need_tools
bench_make_clip 1080p30
clip="$(bench_clip 1080p30)"
bench_clip_facts "$clip"

# The lines: from 0.1 s, 1.8 s out of every 2 s, each another text.
subs="$(dirname "$clip")/lines-1080p30.srt"
awk -v n="$bench_clip_seconds" 'function t(ms) { return sprintf("%02d:%02d:%02d,%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000) }
  BEGIN { for (i = 0; i < n / 2; i++) { s = i * 2000 + 100; printf "%d\n%s --> %s\nLine %d of the subtitles, shown for most\nof the time, at the bottom of the picture\n\n", i + 1, t(s), t(s + 1800), i + 1 } }' >"$subs"

bench_begin subtitle-cost
echo "== clip: $clip${clip_seconds:+ (${clip_seconds} s)}; subtitles: $subs; window ${window_w}x${window_h}; $rounds rounds"

declare -A status cpu rss wall
declare -A runs=()
kinds=(ours-plain ours-subs mpv-plain mpv-subs)

ours_problem="$(bench_ours_check "$player")"
[ -z "$ours_problem" ] || { echo "== ours: not available: $ours_problem"; exit 1; }
have_mpv=0
command -v mpv >/dev/null && have_mpv=1

for ((r = 1; r <= rounds; r++)); do
  for kind in "${kinds[@]}"; do
    case "$kind" in
      ours-plain)
        SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$bench_tmp/$kind.raw" bench_run "$kind" "$player" \
          --size "${window_w}x${window_h}" --audio-driver disk --no-sub-auto "$clip" ;;
      ours-subs)
        SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$bench_tmp/$kind.raw" bench_run "$kind" "$player" \
          --size "${window_w}x${window_h}" --audio-driver disk --sub-file "$subs" "$clip" ;;
      mpv-plain)
        [ "$have_mpv" = 1 ] || continue
        bench_run "$kind" mpv --no-config --vo=x11 --ao=pcm --ao-pcm-file="$bench_tmp/$kind.wav" \
          --geometry="${window_w}x${window_h}" --sid=no --really-quiet "$clip" ;;
      mpv-subs)
        [ "$have_mpv" = 1 ] || continue
        bench_run "$kind" mpv --no-config --vo=x11 --ao=pcm --ao-pcm-file="$bench_tmp/$kind.wav" \
          --geometry="${window_w}x${window_h}" --sub-file="$subs" --really-quiet "$clip" ;;
    esac
    if [ "${status[$kind]}" = ok ]; then runs[$kind]="${runs[$kind]:-} ${cpu[$kind]}"; fi
  done
done

declare -A median
echo
printf '%-11s %8s  %s\n' run "CPU s" "(each round)"
for kind in "${kinds[@]}"; do
  if [ -n "${runs[$kind]:-}" ]; then
    # shellcheck disable=SC2086
    median[$kind]="$(bench_median ${runs[$kind]})"
  else
    median[$kind]="-"
  fi
  printf '%-11s %8s  %s\n' "$kind" "${median[$kind]}" "${runs[$kind]:-${status[$kind]:-missing: install the mpv package}}"
done
ratio() { if [ "${median[$1]}" != - ] && [ "${median[$2]}" != - ]; then bench_ratio "${median[$1]}" "${median[$2]}"; else echo -; fi; }
echo
printf '%-26s %6s\n' ratio CPU
printf '%-26s %6s\n' "ours: subtitles/plain" "$(ratio ours-subs ours-plain)"
printf '%-26s %6s\n' "mpv: subtitles/plain" "$(ratio mpv-subs mpv-plain)"
printf '%-26s %6s\n' "with subtitles: ours/mpv" "$(ratio ours-subs mpv-subs)"
[ "${median[ours-plain]}" != - ] && [ "${median[ours-subs]}" != - ] || exit 1
