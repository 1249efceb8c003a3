#!/usr/bin/env bash
# Builds the player into build/ and runs its test suite.
#
#   bash scripts/run-tests.sh [CTEST_ARGS...]     e.g. -R Logger, -L threads, -j2
#
# Installs the Debian packages it needs first (with sudo when not root), configures build/
# on the first run and only rebuilds after that. Without a display the tests run on a
# virtual X server; audio always goes to SDL's dummy driver unless SDL_AUDIODRIVER is set.
# Exits non-zero when the build or any test fails.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$TW_ROOT"

bash scripts/install-deps.sh
tw_build build
tw_ctest build "$@"
