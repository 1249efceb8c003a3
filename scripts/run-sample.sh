#!/usr/bin/env bash
# Builds the player into build/, makes the test media and plays build/media/sample.mkv in the
# desktop application, tarnwick-player.
#
#   bash scripts/run-sample.sh
#
# Installs the Debian packages it needs first (with sudo when not root), configures build/
# on the first run and only rebuilds after that. With a display the player's window opens on
# the sample. Without one, the player runs on a virtual X server, plays the sample to its end,
# saves a picture of its window from halfway through to build/sample-window.png and ends; its
# sound is written to build/sample-audio.raw, as it is when there is no sound card or sound
# server.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$TW_ROOT"

bash scripts/install-deps.sh
tw_build build

PLAYER="build/bin/tarnwick-player"
SAMPLE="build/media/sample.mkv"
SHOT="$TW_ROOT/build/sample-window.png"
if [ ! -f "$SAMPLE" ]; then
  bash tests/media/make-media.sh build/media
fi

prefix=()
tw_display_prefix prefix
if tw_headless || ! tw_have_sound_device; then
  if [ -z "${SDL_AUDIODRIVER:-}" ]; then
    export SDL_AUDIODRIVER=disk
    export SDL_DISKAUDIOFILE="$TW_ROOT/build/sample-audio.raw"
  fi
fi
if [ "${SDL_AUDIODRIVER:-}" = disk ]; then
  echo "== no sound output here: the sound goes to ${SDL_DISKAUDIOFILE:-sdlaudio.raw} (raw samples)"
fi

if tw_headless; then
  # Nobody to watch: play the sample to its end on a virtual X server and keep a picture of
  # the window from halfway through.
  echo "== no display: running $PLAYER on a virtual X server (xvfb-run) until the sample ends"
  rm -f "$SHOT"
  "${prefix[@]}" "$PLAYER" --quit-at-end --screenshot "$SHOT" "$SAMPLE"
  if [ -f "$SHOT" ]; then
    echo "== a picture of the player's window halfway through the sample: $SHOT"
  else
    echo "== the player ran, but no picture of its window was saved" >&2
    exit 1
  fi
else
  echo "== $PLAYER $SAMPLE (close the window to end; only one copy of the player runs at a time)"
  "$PLAYER" "$SAMPLE"
fi
if [ "${SDL_AUDIODRIVER:-}" = disk ]; then
  echo "== the sound went to ${SDL_DISKAUDIOFILE:-sdlaudio.raw}"
fi
