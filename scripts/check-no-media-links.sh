#!/usr/bin/env bash
# Checks that no program or shared library of a build links the media libraries.
#
#   bash scripts/check-no-media-links.sh BUILD_DIR
#
# The player reaches FFmpeg, SDL and libass only through the run-time loader, so no ELF file in
# BUILD_DIR/bin, nor any shared library anywhere in BUILD_DIR, may carry a NEEDED entry for
# libav*, libsw*, libpostproc*, libSDL* or libass*. Lists the offenders and exits 1 if one does.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
BUILD_DIR="$1"
if [ ! -d "$BUILD_DIR" ]; then
  echo "check-no-media-links: $BUILD_DIR is not a directory" >&2
  exit 2
fi
if ! command -v readelf >/dev/null 2>&1; then
  echo "check-no-media-links: readelf not found (install binutils)" >&2
  exit 2
fi

is_elf() {
  [ "$(head -c 4 "$1" 2>/dev/null | od -An -c | tr -d ' ')" = '177ELF' ]
}

# Programs and libraries in bin/, and shared libraries anywhere in the tree (CMake's own
# probe binaries under CMakeFiles/ are left out).
mapfile -d '' candidates < <(
  {
    [ -d "$BUILD_DIR/bin" ] && find "$BUILD_DIR/bin" -type f -print0
    find "$BUILD_DIR" -path '*/CMakeFiles' -prune -o -type f \( -name '*.so' -o -name '*.so.*' \) -print0
  } | sort -zu)

checked=0
bad=0
for f in "${candidates[@]}"; do
  is_elf "$f" || continue
  checked=$((checked + 1))
  # An ELF without a dynamic section (a static program) has no NEEDED entries at all.
  needed="$(readelf -d "$f" 2>/dev/null | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')" || true
  media="$(grep -E '^lib(av|sw|postproc|SDL|ass\.)' <<<"$needed" || true)"
  if [ -n "$media" ]; then
    bad=$((bad + 1))
    echo "LINKED  $f: ${media//$'\n'/ }"
  else
    echo "ok      $f${needed:+ (needs: ${needed//$'\n'/ })}"
  fi
done

if [ "$checked" -eq 0 ]; then
  echo "check-no-media-links: no ELF programs or shared libraries found in $BUILD_DIR" >&2
  exit 1
fi
if [ "$bad" -gt 0 ]; then
  echo "check-no-media-links: $bad of $checked ELF files link media libraries directly" >&2
  exit 1
fi
echo "check-no-media-links: $checked ELF files checked, none links libav*, libsw*, libpostproc*, libSDL* or libass*"
