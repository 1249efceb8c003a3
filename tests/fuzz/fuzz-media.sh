#!/usr/bin/env bash
# Plays damaged copies of the test media with the sanitizer build of tarnwick-play and reports
# what goes wrong.
#
#   bash tests/fuzz/fuzz-media.sh [options]
#
#   -n COUNT    damaged files to play (default 200)
#   -s SEED     seed of the damage (default 1); the same seed gives the same files
#   -t SECONDS  time each file plays before a stop command (default 2)
#   -b DIR      build tree with bin/tarnwick-play and media/ (default build-asan, configured
#               with -DTW_SANITIZE=ON)
#   -j JOBS     players run at the same time (default 2)
#   -o DIR      where findings go (default DIR/fuzz of the build tree)
#   -c CASE     play only case CASE of the seed (to reproduce a finding)
#   -v DRIVER   SDL video driver: dummy (default, no display needed) or x11 (the display in
#               DISPLAY, or one Xvfb server for the whole run)
#   -p          print the log of each finding at the end
#
# Case I damages a copy of the I-th test media file (in name order, round robin) with
# tests/fuzz/damage.py from the seed "SEED:I": bit flips, truncation, zeroed, repeated or
# dropped chunks. Each copy is played with sound to SDL's dummy driver and one of a few command
# lists (plain, seeks, pause and resume, a snapshot), all ending in a stop after SECONDS. A
# damaged subtitle file (.srt, .ass, .ssa, .vtt) is shown over text-none.mkv (--sub-file).
#
# A finding is a crash (a signal), a sanitizer report (AddressSanitizer, LeakSanitizer,
# UndefinedBehaviorSanitizer), a hang (still running SECONDS + 20 s after it started: killed)
# or a failure without a message (a non-zero exit status with no "tarnwick-play: FILE: reason"
# line on standard error). For each one the damaged file and a log (damage, command, exit
# status, standard output and error) are kept in DIR/findings/. Prints a summary; exits 1 when
# anything was found, 2 for a bad command line or a missing build.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$ROOT/scripts/common.sh"

count=200
seed=1
seconds=2
build="build-asan"
jobs=2
out=""
only=""
video="dummy"
print_logs=0
usage() { sed -n '2,/^set -uo/p' "${BASH_SOURCE[0]}" | sed -e '$d' -e 's/^# \{0,1\}//'; }
arguments=("$@")
while getopts "n:s:t:b:j:o:c:v:ph" opt; do
  case "$opt" in
    n) count="$OPTARG" ;;
    s) seed="$OPTARG" ;;
    t) seconds="$OPTARG" ;;
    b) build="$OPTARG" ;;
    j) jobs="$OPTARG" ;;
    o) out="$OPTARG" ;;
    c) only="$OPTARG" ;;
    v) video="$OPTARG" ;;
    p) print_logs=1 ;;
    h) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
bad() { echo "fuzz-media: $*" >&2; exit 2; }
[ $# -eq 0 ] || bad "unexpected argument $1"
[[ "$count" =~ ^[0-9]+$ ]] || bad "-n: expected a number of files, got $count"
[[ "$jobs" =~ ^[1-9][0-9]*$ ]] || bad "-j: expected 1 or more, got $jobs"
[[ "$seconds" =~ ^[0-9]+(\.[0-9]+)?$ ]] || bad "-t: expected seconds, got $seconds"
[ -z "$only" ] || [[ "$only" =~ ^[1-9][0-9]*$ ]] || bad "-c: expected a case number (1 or more), got $only"
case "$video" in dummy | x11) ;; *) bad "-v: expected dummy or x11, got $video" ;; esac

case "$build" in /*) ;; *) build="$ROOT/$build" ;; esac
player="$build/bin/tarnwick-play"
[ -x "$player" ] || bad "no $player: build it first (cmake -S . -B build-asan -G Ninja -DTW_SANITIZE=ON -DTW_WERROR=OFF)"
[ -d "$build/media" ] || bad "no test media in $build/media"
if ! grep -q '^TW_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
  echo "fuzz-media: warning: $build is not a sanitizer build (-DTW_SANITIZE=ON); only crashes and hangs show" >&2
fi
command -v python3 >/dev/null || bad "python3 is needed for tests/fuzz/damage.py"

# The x11 driver needs a display; without one the whole run goes onto one virtual server.
if [ "$video" = x11 ] && tw_headless && [ -z "${TW_FUZZ_UNDER_XVFB:-}" ]; then
  prefix=()
  tw_display_prefix prefix || exit 2
  TW_FUZZ_UNDER_XVFB=1 exec "${prefix[@]}" bash "${BASH_SOURCE[0]}" "${arguments[@]}"
fi

out="${out:-$build/fuzz}"
mkdir -p "$out/findings"
work="$(mktemp -d "$out/run.XXXXXX")"
trap 'rm -rf "$work"' EXIT

media=()
while IFS= read -r -d '' f; do media+=("$f"); done < <(
  find "$build/media" -maxdepth 1 -type f ! -name '.*' ! -name MANIFEST.txt -print0 | LC_ALL=C sort -z)
[ ${#media[@]} -gt 0 ] || bad "no test media in $build/media"

# Sanitizer settings unless the caller has its own: reports go to standard error, the first
# error ends the program. Leak checks only where LeakSanitizer can run (it needs ptrace).
if [ -z "${ASAN_OPTIONS:-}" ]; then
  leaks=0
  if tw_leak_check_works; then leaks=1; fi
  export ASAN_OPTIONS="detect_leaks=$leaks:abort_on_error=1:fast_unwind_on_malloc=0"
fi
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$ROOT/tests/sanitizers/lsan.supp:print_suppressions=0}"
export SDL_AUDIODRIVER=dummy
[ "$video" = dummy ] && export SDL_VIDEODRIVER=dummy
limit=$(awk -v t="$seconds" 'BEGIN { printf "%d", t + 20.999 }')

# The command list of case I; SNAPSHOT stands for the snapshot's file.
commands_of() {
  local stop="$seconds stop"
  case $(($1 % 5)) in
    0) echo "$stop" ;;
    1) echo "0.4 seek 1; 0.8 seek+ 3; $stop" ;;
    2) echo "0.3 pause; 0.6 resume; 0.7 step; 0.9 toggle; $stop" ;;
    3) echo "0.5 snapshot SNAPSHOT; $stop" ;;
    4) echo "0.2 show-mode waves; 0.5 seek 0; 0.7 show-mode video; $stop" ;;
  esac
}

# play_case I: damages, plays and judges case I; writes "ok" into $work/I.result, and for a
# finding keeps the file and the log and writes "KIND LOG".
play_case() {
  local i="$1"
  local src="${media[$(((i - 1) % ${#media[@]}))]}"
  local name ext file log damage cmds rc=0 kind=""
  name="$(basename "$src")"
  ext="${name##*.}"
  [ "$ext" = "$name" ] && ext="bin"
  file="$work/case-$i.$ext"
  log="$work/case-$i.log"
  if ! damage="$(python3 "$ROOT/tests/fuzz/damage.py" "$src" "$file" "$seed:$i" 2>&1)"; then
    echo "damage.py failed for case $i ($name): $damage" >&2
    echo tool >"$work/$i.result"
    return
  fi
  cmds="$(commands_of "$i")"
  cmds="${cmds//SNAPSHOT/$work/case-$i.bmp}"
  local played=("$file")
  case "$ext" in
    srt | ass | ssa | vtt) played=(--sub-file "$file" "$build/media/text-none.mkv") ;;
  esac
  local start=$SECONDS
  timeout -k 5 -s TERM "$limit" "$player" --audio-driver dummy --commands "$cmds" "${played[@]}" \
    >"$work/case-$i.out" 2>"$work/case-$i.err" </dev/null || rc=$?
  local took=$((SECONDS - start))

  if grep -Eq 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:|SUMMARY: UndefinedBehaviorSanitizer' \
    "$work/case-$i.err"; then
    kind=sanitizer
  elif [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
    kind=hang
  elif [ "$rc" -gt 128 ]; then
    kind=crash
  elif [ "$rc" -ne 0 ]; then
    # The reason of a failure is the program's last line: "tarnwick-play: FILE: reason".
    if ! grep -aF "tarnwick-play: $file: " "$work/case-$i.err" |
      sed "s|^tarnwick-play: $file: ||" | grep -aq '[^[:space:]]'; then
      kind=silent
    fi
  fi
  if [ -z "$kind" ]; then
    echo ok >"$work/$i.result"
    rm -f "$file" "$work/case-$i".{out,err,bmp}
    return
  fi
  local keep="$out/findings/seed$seed-case$i-$kind"
  {
    echo "case $i of seed $seed: $kind"
    echo "source:  $src"
    echo "damage:  $damage"
    echo "command: $player --audio-driver dummy --commands \"$cmds\" ${played[*]/#$file/$keep.$ext}"
    echo "video:   $video; exit status $rc after ${took} s (killed after ${limit} s)"
    echo "reproduce: bash tests/fuzz/fuzz-media.sh -s $seed -c $i -t $seconds -b $build -v $video"
    echo "--- standard error"
    cat "$work/case-$i.err"
    echo "--- standard output (last 20 lines)"
    tail -n 20 "$work/case-$i.out"
  } >"$log"
  mv -f "$file" "$keep.$ext"
  mv -f "$log" "$keep.log"
  echo "$kind $keep.log" >"$work/$i.result"
  echo "finding: case $i ($name) $kind -> $keep.log"
}

# A run that plays nothing finds nothing: the player must play an undamaged file first.
check="$build/media/av.mp4"
[ -f "$check" ] || check="${media[0]}"
rc=0
timeout -k 5 -s TERM "$limit" "$player" --audio-driver dummy --commands "0.5 stop" "$check" \
  >"$work/check.out" 2>"$work/check.err" </dev/null || rc=$?
if [ "$rc" -ne 0 ] || ! grep -qx 'state psPlay' "$work/check.out"; then
  echo "fuzz-media: $player does not play the undamaged $check (exit status $rc):" >&2
  tail -n 20 "$work/check.err" >&2
  exit 2
fi

if [ -n "$only" ]; then
  cases=("$only")
else
  cases=()
  for ((i = 1; i <= count; i++)); do cases+=("$i"); done
fi
echo "fuzz-media: ${#cases[@]} damaged files from ${#media[@]} test media, seed $seed, ${seconds} s each," \
  "$jobs at a time, video $video, $player"
echo "ASAN_OPTIONS=$ASAN_OPTIONS"
run_start=$SECONDS
running=0
for i in "${cases[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
  play_case "$i" &
  running=$((running + 1))
done
wait

declare -A totals=()
logs=()
for i in "${cases[@]}"; do
  { read -r kind kept <"$work/$i.result"; } 2>/dev/null || kind=lost
  totals[$kind]=$((${totals[$kind]:-0} + 1))
  [ -n "${kept:-}" ] && logs+=("$kept")
  kept=""
done
if [ "$print_logs" = 1 ]; then
  for log in "${logs[@]}"; do
    echo
    echo "======== $log"
    cat "$log"
  done
fi
echo
echo "fuzz-media summary: ${#cases[@]} files in $((SECONDS - run_start)) s"
for kind in ok sanitizer crash hang silent tool lost; do
  [ -n "${totals[$kind]:-}" ] && printf '  %-10s %d\n' "$kind" "${totals[$kind]}"
done
findings=$((${#cases[@]} - ${totals[ok]:-0}))
if [ "$findings" -gt 0 ]; then
  echo "$findings finding(s); damaged files and logs in $out/findings/"
  exit 1
fi
echo "no findings"
