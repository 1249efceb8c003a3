# shellcheck shell=bash
# Shared pieces of the display benchmarks (display-cost.sh, display-table.sh). Source it after
# scripts/common.sh and after defining bench_die MESSAGE (prints and exits 2); do not run it.
#
#   bench_need_tools            /usr/bin/time, timeout and ffmpeg, or bench_die
#   bench_clip NAME             path of the cached clip NAME (720p30, 1080p30, 1080p60, 2160p30)
#   bench_make_clip NAME        makes that clip with ffmpeg when it is not cached yet
#   bench_clip_facts CLIP       sets clip_seconds, clip_has_sound and run_timeout for CLIP
#   bench_start_x TMPDIR        a private Xvfb (:90..:99), or the display with BENCH_USE_DISPLAY=1
#   bench_stop_x                ends that Xvfb (call it from the EXIT trap)
#   bench_ours_check PLAYER     empty when PLAYER can be benchmarked, else why not
#   bench_run NAME CMD...       runs CMD under /usr/bin/time; fills status/cpu/rss/wall[NAME]
#   bench_ratio A B, bench_mib KIB, bench_median VALUES...   arithmetic for the tables
#
# bench_run needs the associative arrays status, cpu, rss and wall declared by the caller, and
# bench_tmp (the folder for the runs' output) and run_timeout set.

# The clips: 20 s of testsrc2 with a 440 Hz tone, H.264 (yuv420p) + AAC stereo 48 kHz.
declare -gA bench_clip_geometry=(
  [720p30]="1280x720 30"
  [1080p30]="1920x1080 30"
  [1080p60]="1920x1080 60"
  [2160p30]="3840x2160 30"
)
bench_clip_names=(720p30 1080p30 1080p60 2160p30)
bench_clip_seconds=20

bench_need_tools() {
  [ -x /usr/bin/time ] || bench_die "/usr/bin/time is missing: install the time package (bash scripts/install-deps.sh, or apt-get install time)"
  command -v timeout >/dev/null || bench_die "timeout (coreutils) is missing"
  command -v ffmpeg >/dev/null || bench_die "ffmpeg is missing: bash scripts/install-deps.sh"
}

bench_clip() { echo "$TW_ROOT/build/bench/clip-$1.mp4"; }

bench_make_clip() {
  local name="$1"
  local geometry="${bench_clip_geometry[$name]:-}"
  [ -n "$geometry" ] || bench_die "unknown clip $name (known: ${bench_clip_names[*]})"
  local size="${geometry% *}" rate="${geometry#* }"
  local clip
  clip="$(bench_clip "$name")"
  [ -s "$clip" ] && return 0
  local encoders
  encoders="$(ffmpeg -hide_banner -encoders 2>/dev/null || true)"
  grep -qE '^ *V[^ ]* +libx264 ' <<<"$encoders" || bench_die "this ffmpeg has no libx264 encoder"
  grep -qE '^ *A[^ ]* +aac ' <<<"$encoders" || bench_die "this ffmpeg has no aac encoder"
  echo "== making $clip (${bench_clip_seconds} s, $size, $rate fps, H.264 + AAC)"
  mkdir -p "$(dirname "$clip")"
  # Written beside the final name and moved into place, so an interrupted run leaves no half
  # clip behind to be taken for a cached one.
  local partial="$clip.partial"
  ffmpeg -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "testsrc2=size=$size:rate=$rate" \
    -f lavfi -i sine=frequency=440:sample_rate=48000 \
    -t "$bench_clip_seconds" -map 0:v -map 1:a \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p \
    -c:a aac -b:a 128k -ac 2 \
    -movflags +faststart -f mp4 "$partial" || { rm -f "$partial"; bench_die "ffmpeg could not make $clip"; }
  mv -f "$partial" "$clip"
}

# The clip's length bounds each run; whether it has sound tells if a player that wrote none
# played it.
bench_clip_facts() {
  local clip="$1" streams
  clip_seconds=""
  clip_has_sound=""
  if command -v ffprobe >/dev/null; then
    streams="$(ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "$clip" 2>/dev/null || true)"
    [ -n "$streams" ] || bench_die "ffprobe finds no streams in $clip"
    clip_seconds="$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$clip" 2>/dev/null || true)"
    if grep -qx audio <<<"$streams"; then clip_has_sound=yes; else clip_has_sound=no; fi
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
}

bench_xvfb_pid=""
bench_start_x() {
  local tmp="$1"
  if [ "${BENCH_USE_DISPLAY:-0}" = 1 ] && [ -n "${DISPLAY:-}" ]; then
    echo "== using the display $DISPLAY"
    return 0
  fi
  command -v Xvfb >/dev/null || bench_die "Xvfb is missing: install the xvfb package (bash scripts/install-deps.sh)"
  command -v xdpyinfo >/dev/null || bench_die "xdpyinfo is missing: install the x11-utils package (bash scripts/install-deps.sh)"
  local display="" n
  for n in 90 91 92 93 94 95 96 97 98 99; do
    if [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; then continue; fi
    Xvfb ":$n" -nolisten tcp -screen 0 1920x1080x24 >"$tmp/xvfb.log" 2>&1 &
    bench_xvfb_pid=$!
    for _ in $(seq 100); do
      if ! kill -0 "$bench_xvfb_pid" 2>/dev/null; then break; fi
      if xdpyinfo -display ":$n" >/dev/null 2>&1; then display=":$n"; break; fi
      sleep 0.1
    done
    [ -n "$display" ] && break
    bench_stop_x
  done
  [ -n "$display" ] || bench_die "could not start Xvfb on any of :90..:99 (last log: $(tr '\n' ' ' <"$tmp/xvfb.log"))"
  export DISPLAY="$display"
  unset WAYLAND_DISPLAY
  echo "== Xvfb on $DISPLAY (1920x1080x24)"
}

bench_stop_x() {
  if [ -n "$bench_xvfb_pid" ]; then
    kill "$bench_xvfb_pid" 2>/dev/null || true
    wait "$bench_xvfb_pid" 2>/dev/null || true
    bench_xvfb_pid=""
  fi
}

bench_ours_check() {
  local player="$1" help opt missing=()
  if [ ! -x "$player" ]; then
    echo "$player is not built (bash scripts/run-tests.sh, or cmake --build build)"
    return
  fi
  help="$("$player" --help 2>&1 || true)"
  for opt in --size --stats; do
    grep -qe "$opt" <<<"$help" || missing+=("$opt")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "$player --help lists no ${missing[*]} (rebuild: cmake --build build)"
  fi
}

# bench_run NAME CMD...: runs CMD under /usr/bin/time and timeout, stdin closed, stdout to
# $bench_tmp/NAME.out, stderr to $bench_tmp/NAME.err; the sound it writes is expected in
# $bench_tmp/NAME.raw or NAME.wav. timeout waits for the player, so the player's usage is part
# of what time reports. Status: ok, or "failed: ...".
# shellcheck disable=SC2154,SC2004,SC2034  # bench_tmp, clip_has_sound and the (associative) arrays are the caller's
bench_run() {
  local name="$1"
  shift
  echo "== $name: $*"
  local rc=0
  rm -f "$bench_tmp/$name.raw" "$bench_tmp/$name.wav"
  /usr/bin/time -o "$bench_tmp/$name.time" -f '%U %S %M %e' \
    timeout -k 5 "$run_timeout" "$@" </dev/null >"$bench_tmp/$name.out" 2>"$bench_tmp/$name.err" || rc=$?
  # With a non-zero exit, time writes a "Command exited with ..." line before the figures.
  local figures
  figures="$(tail -n 1 "$bench_tmp/$name.time" 2>/dev/null || true)"
  cpu[$name]=""
  rss[$name]=""
  wall[$name]=""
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
  if [ "${BENCH_RUN_NO_SOUND:-0}" != 1 ] && [ "${status[$name]}" = ok ] &&
    [ ! -s "$bench_tmp/$name.raw" ] && [ ! -s "$bench_tmp/$name.wav" ]; then
    if [ "$clip_has_sound" = yes ]; then
      status[$name]="failed: wrote no sound"
    else
      echo "   note: $name wrote no sound"
    fi
  fi
  # The sound files are only looked at for their presence: they are big.
  rm -f "$bench_tmp/$name.raw" "$bench_tmp/$name.wav"
  if [ "${status[$name]}" != ok ]; then
    echo "   ${status[$name]}; last lines of its standard error:"
    # SDL's disk driver announces itself on every run: leave that out.
    grep -av 'SDL disk i/o audio driver\|Writing to file \[' "$bench_tmp/$name.err" | tail -n 5 |
      sed 's/^/   | /' | grep . || echo "   | (nothing)"
  fi
}

# bench_ratio A B: A/B with 2 decimals, or "-" when either is unknown or B is zero.
bench_ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN {
    if (a == "" || a == "-" || b == "" || b == "-" || b + 0 == 0) print "-"; else printf "%.2f", a / b }'
}
bench_mib() { awk -v k="$1" 'BEGIN { if (k == "" || k == "-") print "-"; else printf "%.1f", k / 1024 }'; }

# bench_median VALUES...: the median of the numbers given (the mean of the middle two for an even
# count), "-" for none.
bench_median() {
  [ $# -gt 0 ] || { echo -; return; }
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# bench_begin NAME: makes bench_tmp (a fresh folder removed on exit), sets the traps and starts
# the X server the runs use.
bench_begin() {
  bench_tmp="$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")"
  trap 'bench_stop_x; rm -rf "$bench_tmp"' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  bench_start_x "$bench_tmp"
}
