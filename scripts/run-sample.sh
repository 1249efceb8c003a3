#!/usr/bin/env bash
# Builds the player into build/, makes the test media and plays build/media/sample.mkv.
#
#   bash scripts/run-sample.sh
#
# Installs the Debian packages it needs first (with sudo when not root), configures build/
# on the first run and only rebuilds after that. On a machine without a display the player
# runs on a virtual X server and its sound is written to build/sample-audio.raw; the same
# file receives the sound when there is no sound card or sound server.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$TW_ROOT"

bash scripts/install-deps.sh
tw_build build

PLAYER="build/bin/tarnwick-play"
SAMPLE="build/media/sample.mkv"
if [ ! -f "$SAMPLE" ]; then
  bash tests/media/make-media.sh build/media
fi

echo "== $PLAYER --version"
"$PLAYER" --version

# Playing files arrives in a later version; until its help names a FILE argument, the
# version output above is all this script shows.
if ! "$PLAYER" --help 2>&1 | grep -qw FILE; then
  echo "== this version of tarnwick-play does not play files yet; not playing $SAMPLE"
  exit 0
fi

prefix=()
tw_display_prefix prefix
if tw_headless || ! tw_have_sound_device; then
  if [ -z "${SDL_AUDIODRIVER:-}" ]; then
    export SDL_AUDIODRIVER=disk
    export SDL_DISKAUDIOFILE="$TW_ROOT/build/sample-audio.raw"
  fi
fi
if tw_headless; then
  echo "== no display: running headless on a virtual X server (xvfb-run)"
fi
if [ "${SDL_AUDIODRIVER:-}" = disk ]; then
  echo "== no sound output here: the sound goes to ${SDL_DISKAUDIOFILE:-sdlaudio.raw} (raw samples)"
fi

echo "== $PLAYER $SAMPLE"
"${prefix[@]}" "$PLAYER" "$SAMPLE"
if [ "${SDL_AUDIODRIVER:-}" = disk ]; then
  echo "== the sound went to ${SDL_DISKAUDIOFILE:-sdlaudio.raw}"
fi
