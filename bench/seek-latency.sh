#!/usr/bin/env bash
# Seek latency of the player: request to the first audio after it, on the README's sample
# (AAC in Matroska). Sound goes to SDL's disk driver at real-time pace.
#
#   bash bench/seek-latency.sh [SEEKS]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"
cd "$TW_ROOT"
tw_build build >/dev/null
prefix=()
tw_display_prefix prefix
for f in build/media/sample.mkv; do  # the README sample: 10 s, AAC
  echo "== $f"
  SDL_AUDIODRIVER=disk "${prefix[@]}" build/bin/seek-latency "$f" "${1:-20}"
done
