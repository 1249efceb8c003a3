#!/usr/bin/env bash
# The tables' printf formats below are fixed strings of this script.
# shellcheck disable=SC2059
# The display path's cost across picture sizes: tarnwick-play against mpv and ffplay, each
# playing the same 20 s clip to its end in a 960x540 window on a private Xvfb, sound to a file
# at real-time pace. Per size and player: the median CPU seconds (user + system, /usr/bin/time)
# and peak resident memory over several rounds, the pictures each player says it showed and
# dropped, and the decoding floor (ffmpeg decoding the clip to nothing, as fast as it can).
# Then the ratios ours/peer and ours/floor, the time from Open and from a seek to the first
# picture on screen (bench/first_picture.cpp, on the 1080p30 clip), and one summary line per
# size.
#
#   bash bench/display-table.sh
#
# Settings (environment):
#   BENCH_SIZES    clips to measure, of: 720p30 1080p30 1080p60 2160p30 (default: all four)
#   BENCH_ROUNDS   rounds per size (default 3); the players take turns at going first
#   BENCH_PLAYER   our player (default build/bin/tarnwick-play)
#   BENCH_FIRST_PICTURE  the first-picture program (default: beside BENCH_PLAYER); "skip" leaves
#                  that section out
#   BENCH_TIMEOUT  bound of one run in seconds (default 90)
#   BENCH_USE_DISPLAY=1  use $DISPLAY instead of a private Xvfb
#
# The clips (testsrc2 and a 440 Hz tone, H.264 veryfast yuv420p + AAC stereo 48 kHz, 20 s) are
# made with ffmpeg once and kept in build/bench/. The players run one at a time (the figures are
# for a 2-core machine: nothing else should run meanwhile). Our player renders the way it does
# by itself; ffplay gets its cheapest path (SDL's software renderer), mpv its X11 output.
#
# Exit status: 0 when all our runs were measured, 1 when one of them failed or our player (or
# first-picture) is not available, 2 for a missing tool or a bad setting. A peer that fails or
# is missing is reported as such and does not change the status.
set -euo pipefail
# shellcheck source=SCRIPTDIR/../scripts/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"
bench_die() { echo "display-table: $*" >&2; exit 2; }
# shellcheck source=SCRIPTDIR/lib-bench.sh
source "$TW_ROOT/bench/lib-bench.sh"

[ $# -eq 0 ] || bench_die "usage: bash bench/display-table.sh (settings in the environment: see the script's head)"
cd "$TW_ROOT"

player="${BENCH_PLAYER:-build/bin/tarnwick-play}"
first_picture="${BENCH_FIRST_PICTURE:-$(dirname "$player")/first-picture}"
rounds="${BENCH_ROUNDS:-3}"
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || bench_die "BENCH_ROUNDS must be a positive whole number, not '$rounds'"
read -r -a sizes <<<"${BENCH_SIZES:-${bench_clip_names[*]}}"
[ ${#sizes[@]} -gt 0 ] || bench_die "BENCH_SIZES names no clip"
for s in "${sizes[@]}"; do
  [ -n "${bench_clip_geometry[$s]:-}" ] || bench_die "unknown size '$s' in BENCH_SIZES (known: ${bench_clip_names[*]})"
done
window_w=960
window_h=540
seek_clip_name=1080p30

# --- tools and clips ---------------------------------------------------------------------
bench_need_tools
command -v ffprobe >/dev/null || bench_die "ffprobe is missing: bash scripts/install-deps.sh"
have_mpv=no; command -v mpv >/dev/null && have_mpv=yes
have_ffplay=no; command -v ffplay >/dev/null && have_ffplay=yes

# All clips first, so making one never overlaps a measurement.
for s in "${sizes[@]}"; do bench_make_clip "$s"; done
[ "$first_picture" = skip ] || bench_make_clip "$seek_clip_name"

bench_begin display-table

ours_problem="$(bench_ours_check "$player")"
[ -z "$ours_problem" ] || echo "== ours: not available: $ours_problem"
ours_failed=no
[ -z "$ours_problem" ] || ours_failed=yes

# --- the runs ----------------------------------------------------------------------------
declare -A status cpu rss wall
# Per "size/player": the rounds' values, space separated, in the order of the rounds; "-" for a
# value a run did not give. runs_ok counts the runs that ended well.
declare -A r_cpu r_rss r_wall r_shown r_early r_late r_total runs_ok runs_all notes

add() {  # add ARRAY KEY VALUE
  local -n _a="$1"
  _a[$2]="${_a[$2]:-}${_a[$2]:+ }$3"
}

# The players' own frame counts. Ours: its --stats line; mpv: its status line at the end of the
# playback, with its decoder's and its video output's drops; ffplay: the "fd=" (pictures dropped)
# of its last status line (-stats: one short line per picture to a file, a few milliseconds of
# CPU in a run).
measure() {  # measure SIZE ITEM CLIP
  local size="$1" item="$2" clip="$3" key="$2" shown=- early=- late=- total=- last
  key="$size/$item"
  case "$item" in
    ours)
      if [ -n "$ours_problem" ]; then return; fi
      SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$bench_tmp/ours.raw" \
        bench_run ours "$player" --size "${window_w}x${window_h}" --audio-driver disk --stats "$clip"
      last="$(tail -n 1 "$bench_tmp/ours.out" 2>/dev/null || true)"
      if [[ "$last" =~ ^stats\ shown=([0-9]+)\ early_drops=([0-9]+)\ late_drops=([0-9]+) ]]; then
        shown="${BASH_REMATCH[1]}"; early="${BASH_REMATCH[2]}"; late="${BASH_REMATCH[3]}"
        total=$((early + late))
      elif [ "${status[ours]}" = ok ]; then
        status[ours]="failed: no stats line at the end of standard output"
        echo "   ${status[ours]}"
      fi
      [ "${status[ours]}" = ok ] || { ours_failed=yes; notes[$key]="${status[ours]}"; }
      ;;
    mpv)
      [ "$have_mpv" = yes ] || return
      # Not a terminal: mpv writes its status line once, when the playback ends.
      # shellcheck disable=SC2016  # mpv expands the ${...} properties itself
      bench_run mpv mpv --no-config --vo=x11 --ao=pcm --ao-pcm-file="$bench_tmp/mpv.wav" \
        --geometry="${window_w}x${window_h}" --msg-level=all=error,statusline=status \
        --term-status-msg='mpv-drops decoder=${decoder-frame-drop-count} vo=${frame-drop-count}' "$clip"
      last="$(grep -ao 'mpv-drops decoder=[0-9]* vo=[0-9]*' "$bench_tmp/mpv.err" | tail -n 1 || true)"
      if [[ "$last" =~ decoder=([0-9]+)\ vo=([0-9]+) ]]; then
        early="${BASH_REMATCH[1]}"; late="${BASH_REMATCH[2]}"; total=$((early + late))
      fi
      [ "${status[mpv]}" = ok ] || notes[$key]="${status[mpv]}"
      ;;
    ffplay)
      [ "$have_ffplay" = yes ] || return
      SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0 \
        SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$bench_tmp/ffplay.raw" \
        bench_run ffplay ffplay -autoexit -x "$window_w" -y "$window_h" -loglevel error -stats "$clip"
      last="$(tr '\r' '\n' <"$bench_tmp/ffplay.err" | grep -ao 'fd= *[0-9]*' | tail -n 1 || true)"
      if [[ "$last" =~ ([0-9]+)$ ]]; then total="${BASH_REMATCH[1]}"; fi
      [ "${status[ffplay]}" = ok ] || notes[$key]="${status[ffplay]}"
      ;;
    floor)
      BENCH_RUN_NO_SOUND=1 bench_run floor ffmpeg -nostdin -hide_banner -loglevel error -threads 0 \
        -i "$clip" -f null -
      [ "${status[floor]}" = ok ] || notes[$key]="${status[floor]}"
      ;;
  esac
  runs_all[$key]=$(( ${runs_all[$key]:-0} + 1 ))
  if [ "${status[$item]}" = ok ]; then
    runs_ok[$key]=$(( ${runs_ok[$key]:-0} + 1 ))
    add r_cpu "$key" "${cpu[$item]}"
    add r_rss "$key" "${rss[$item]}"
    add r_wall "$key" "${wall[$item]}"
  fi
  add r_shown "$key" "$shown"
  add r_early "$key" "$early"
  add r_late "$key" "$late"
  add r_total "$key" "$total"
}

items=(ours mpv ffplay floor)
for size in "${sizes[@]}"; do
  clip="$(bench_clip "$size")"
  bench_clip_facts "$clip"
  echo "== $size: $clip${clip_seconds:+ (${clip_seconds} s)}; window ${window_w}x${window_h}; timeout ${run_timeout} s per run"
  for ((r = 0; r < rounds; r++)); do
    # Round r starts r places further along the list: each takes its turn at going first.
    order=()
    for ((i = 0; i < ${#items[@]}; i++)); do order+=("${items[(i + r) % ${#items[@]}]}"); done
    echo "== $size round $((r + 1))/$rounds: ${order[*]}"
    for item in "${order[@]}"; do measure "$size" "$item" "$clip"; done
  done
done

# --- time to the first picture -----------------------------------------------------------
first_lines=()
if [ "$first_picture" != skip ]; then
  seek_clip="$(bench_clip "$seek_clip_name")"
  if [ ! -x "$first_picture" ]; then
    first_lines+=("ours: not available: $first_picture is not built (cmake --build build --target first-picture)")
    ours_failed=yes
  else
    echo "== first picture: $first_picture $seek_clip 20 5"
    rc=0
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null timeout -k 5 400 \
      "$first_picture" "$seek_clip" 20 5 </dev/null >"$bench_tmp/first.out" 2>"$bench_tmp/first.err" || rc=$?
    while IFS= read -r line; do first_lines+=("ours: $line"); done <"$bench_tmp/first.out"
    if [ "$rc" -ne 0 ]; then
      ours_failed=yes
      first_lines+=("ours: failed (exit status $rc); last lines of its standard error:")
      while IFS= read -r line; do first_lines+=("  | $line"); done < <(grep -av 'SDL disk i/o audio driver\|Writing to file \[' "$bench_tmp/first.err" | tail -n 5)
    fi
  fi
  first_lines+=("mpv, ffplay: peer: not timed the same way (neither tells from its public options when a picture reaches the screen)")
fi

# --- the tables --------------------------------------------------------------------------
# A value list for the table: the rounds' values joined by commas, "-" when no round gave one.
joined() {
  local v="${1:-}"
  if [ -z "$v" ] || [ -z "${v//[- ]/}" ]; then echo -; else echo "${v// /,}"; fi
}
# The median of the numbers in a list, "-" for none.
median_of() {
  local nums=() x
  for x in ${1:-}; do [ "$x" = - ] || nums+=("$x"); done
  bench_median "${nums[@]}"
}
range_of() {
  local nums=() x
  for x in ${1:-}; do [ "$x" = - ] || nums+=("$x"); done
  [ ${#nums[@]} -gt 1 ] || { echo ""; return; }
  printf '%s\n' "${nums[@]}" | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%s-%s", lo, hi }'
}
fmt2() { awk -v x="$1" 'BEGIN { if (x == "-" || x == "") print "-"; else printf "%.2f", x }'; }

echo
echo "== per size and player: median over $rounds round(s) [CPU range]; frame counts of every round"
echo "   (wall s: a player's run lasts the clip's length when it plays at real-time pace)"
echo "   early/late: ours: dropped before/at display; mpv: its decoder's/its video output's drops;"
echo "   ffplay tells only its total (fd); '-': the player does not tell"
fmt='%-8s %-7s %7s %-13s %9s %7s %7s  %-14s %-11s %-11s %-11s %s\n'
printf "$fmt" size player "CPU s" "[range]" "peak MiB" "wall s" "runs ok" shown early late dropped notes
for size in "${sizes[@]}"; do
  for item in "${items[@]}"; do
    key="$size/$item"
    c="$(fmt2 "$(median_of "${r_cpu[$key]:-}")")"
    range="$(range_of "${r_cpu[$key]:-}")"
    m="$(bench_mib "$(median_of "${r_rss[$key]:-}")")"
    w="$(fmt2 "$(median_of "${r_wall[$key]:-}")")"
    ok="${runs_ok[$key]:-0}/${runs_all[$key]:-0}"
    note="${notes[$key]:-}"
    case "$item" in
      ours) [ -z "$ours_problem" ] || note="not available" ;;
      mpv) [ "$have_mpv" = yes ] || note="missing: install the mpv package (bash scripts/install-deps.sh)" ;;
      ffplay) [ "$have_ffplay" = yes ] || note="missing: ffplay comes with the ffmpeg package" ;;
      floor) m=- ;;  # ffmpeg's memory is no player's
    esac
    if [ "$item" = floor ]; then
      printf "$fmt" "$size" "$item" "$c" "${range:+[$range]}" "$m" "$w" "$ok" - - - - "ffmpeg decoding the clip, no output${note:+; $note}"
    else
      printf "$fmt" "$size" "$item" "$c" "${range:+[$range]}" "$m" "$w" "$ok" "$(joined "${r_shown[$key]:-}")" \
        "$(joined "${r_early[$key]:-}")" "$(joined "${r_late[$key]:-}")" "$(joined "${r_total[$key]:-}")" "$note"
    fi
  done
done

echo
echo "== ratios of the medians (CPU: user + system seconds; memory: peak resident)"
rfmt='%-8s %12s %15s %14s %15s %18s\n'
printf "$rfmt" size "CPU ours/mpv" "CPU ours/ffplay" "CPU ours/floor" "memory ours/mpv" "memory ours/ffplay"
declare -A med_cpu med_rss
for size in "${sizes[@]}"; do
  for item in "${items[@]}"; do
    med_cpu[$size/$item]="$(median_of "${r_cpu[$size/$item]:-}")"
    med_rss[$size/$item]="$(median_of "${r_rss[$size/$item]:-}")"
  done
  printf "$rfmt" "$size" \
    "$(bench_ratio "${med_cpu[$size/ours]}" "${med_cpu[$size/mpv]}")" \
    "$(bench_ratio "${med_cpu[$size/ours]}" "${med_cpu[$size/ffplay]}")" \
    "$(bench_ratio "${med_cpu[$size/ours]}" "${med_cpu[$size/floor]}")" \
    "$(bench_ratio "${med_rss[$size/ours]}" "${med_rss[$size/mpv]}")" \
    "$(bench_ratio "${med_rss[$size/ours]}" "${med_rss[$size/ffplay]}")"
done

if [ ${#first_lines[@]} -gt 0 ]; then
  echo
  echo "== time to first picture ($seek_clip_name clip, own window, sound to SDL's disk driver)"
  printf '%s\n' "${first_lines[@]}"
fi

echo
for size in "${sizes[@]}"; do
  geometry="${bench_clip_geometry[$size]}"
  expected="$(awk -v r="${geometry#* }" -v d="$bench_clip_seconds" 'BEGIN { print r * d }')"
  key="$size/ours"
  if [ -z "$ours_problem" ] && [ "${runs_ok[$key]:-0}" -gt 0 ]; then
    printf 'summary %s: ours %s CPU s (x%s mpv, x%s ffplay, x%s floor), %s MiB (x%s mpv, x%s ffplay); shown %s of %s, dropped %s early + %s late (medians)\n' \
      "$size" "$(fmt2 "${med_cpu[$key]}")" \
      "$(bench_ratio "${med_cpu[$key]}" "${med_cpu[$size/mpv]}")" \
      "$(bench_ratio "${med_cpu[$key]}" "${med_cpu[$size/ffplay]}")" \
      "$(bench_ratio "${med_cpu[$key]}" "${med_cpu[$size/floor]}")" \
      "$(bench_mib "${med_rss[$key]}")" \
      "$(bench_ratio "${med_rss[$key]}" "${med_rss[$size/mpv]}")" \
      "$(bench_ratio "${med_rss[$key]}" "${med_rss[$size/ffplay]}")" \
      "$(median_of "${r_shown[$key]:-}")" "$expected" \
      "$(median_of "${r_early[$key]:-}")" "$(median_of "${r_late[$key]:-}")"
  else
    echo "summary $size: ours not measured${ours_problem:+ ($ours_problem)}"
  fi
done

[ "$ours_failed" = no ] || exit 1
