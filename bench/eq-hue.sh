#!/usr/bin/env bash
# Speed of the native equaliser and hue filters (eq_process + hue_process) against FFmpeg's own
# eq and hue filters on 1920x1080 YUV 4:2:0 frames, one thread: ms per frame and the ratio.
#
#   bash bench/eq-hue.sh [FRAMES_PER_ROUND [ROUNDS]]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"
cd "$TW_ROOT"
tw_build build >/dev/null
build/bin/eq-hue "$@"
