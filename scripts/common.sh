# Shared helpers for the scripts in this folder and for .ci/run. Source it; do not run it.
#
#   source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
#
# Sets TW_ROOT to the repository root and defines:
#   tw_build DIR [CMAKE_ARGS...]  configure DIR (when needed) and build it with Ninja (only the
#                                 targets in TW_BUILD_TARGETS when that is set)
#   tw_headless                   true when there is no display to open windows on
#   tw_have_sound_device          true when a sound card or a sound server is reachable
#   tw_display_prefix ARRAY       fill ARRAY with the command prefix that gives a display
#   tw_ctest DIR [CTEST_ARGS...]  run ctest in DIR, on a virtual display when headless
#   tw_leak_check_works           true when LeakSanitizer can run on this machine

TW_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TW_JOBS="${TW_JOBS:-$(nproc 2>/dev/null || echo 2)}"

# The helpers check each step's exit status themselves, so they also stop at the first
# failure where errexit is not in force (inside "f || ...").

# Configures DIR when it has not been configured yet, or when CMAKE_ARGS are given (then
# the cache is updated with them), and builds it. An existing tree is only rebuilt: Ninja
# reruns CMake by itself when a CMakeLists.txt changes, so a built tree costs a second.
tw_build() {
  local dir="$1"
  shift
  case "$dir" in /*) ;; *) dir="$TW_ROOT/$dir" ;; esac
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    echo "== configuring $dir"
    cmake -S "$TW_ROOT" -B "$dir" -G Ninja "$@" || return
  elif [ $# -gt 0 ] || { [ ! -f "$dir/build.ninja" ] && [ ! -f "$dir/Makefile" ]; }; then
    echo "== configuring $dir"
    cmake -S "$TW_ROOT" -B "$dir" "$@" || return
  fi
  local targets=()
  # shellcheck disable=SC2206  # a list of target names, split on spaces on purpose
  [ -n "${TW_BUILD_TARGETS:-}" ] && targets=(--target ${TW_BUILD_TARGETS})
  echo "== building $dir (-j$TW_JOBS)${TW_BUILD_TARGETS:+: $TW_BUILD_TARGETS}"
  cmake --build "$dir" -j "$TW_JOBS" "${targets[@]}"
}

tw_headless() {
  [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]
}

tw_have_sound_device() {
  if [ -d /dev/snd ] && [ -n "$(ls -A /dev/snd 2>/dev/null)" ]; then return 0; fi
  if [ -n "${PULSE_SERVER:-}" ]; then return 0; fi
  if [ -n "${XDG_RUNTIME_DIR:-}" ]; then
    [ -S "$XDG_RUNTIME_DIR/pulse/native" ] && return 0
    [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] && return 0
  fi
  return 1
}

# tw_display_prefix NAME: sets the array NAME to the words to put before a command that
# opens windows: empty with a display, an Xvfb server (xvfb-run -a) without one.
tw_display_prefix() {
  local -n _prefix="$1"
  _prefix=()
  if tw_headless; then
    if ! command -v xvfb-run >/dev/null 2>&1; then
      echo "no display and no xvfb-run: install the xvfb package (bash scripts/install-deps.sh)" >&2
      return 1
    fi
    _prefix=(xvfb-run -a -s "-screen 0 1280x720x24 -nolisten tcp")
  fi
}

# tw_ctest DIR [CTEST_ARGS...]: runs the tests of DIR. Audio goes to SDL's dummy driver
# unless SDL_AUDIODRIVER is already set, so tests neither need nor use a sound card.
# Set CTEST_PARALLEL_LEVEL to run tests in parallel.
tw_ctest() {
  local dir="$1"
  shift
  case "$dir" in /*) ;; *) dir="$TW_ROOT/$dir" ;; esac
  local prefix=()
  tw_display_prefix prefix || return 1
  if tw_headless; then echo "== no display: running the tests on a virtual X server (xvfb-run)"; fi
  SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}" \
    "${prefix[@]}" ctest --test-dir "$dir" --output-on-failure "$@"
}

# LeakSanitizer stops the threads of the process to scan them, which needs ptrace; in some
# sandboxes that is not allowed and every sanitized program would fail on it. A tiny leaking
# probe tells whether leak checks can be turned on.
tw_leak_check_works() {
  local dir out=""
  dir="$(mktemp -d)"
  printf '#include <stdlib.h>\nint main(void) { void* volatile p = malloc(33); p = 0; return 0; }\n' \
    >"$dir/probe.c"
  if cc -fsanitize=address -g "$dir/probe.c" -o "$dir/probe" 2>/dev/null; then
    out="$(ASAN_OPTIONS=detect_leaks=1 "$dir/probe" 2>&1 || true)"
  fi
  rm -rf "$dir"
  grep -q 'detected memory leaks' <<<"$out"
}
