#!/usr/bin/env bash
# The installed player: `cmake --install` of a built tree into a temporary prefix, checked as a
# desktop sees it. The programs are there and run from the prefix, the desktop entry is valid,
# starts a program of the prefix and offers the player for the types of the open-file dialog's
# extensions, every type it names is in the MIME database, the icon it names is there and is an
# SVG picture, and the installed player plays a file handed to it as a file:// URL.
#
#   check-install.sh BUILD_DIR SOURCE_DIR MEDIA_DIR
#
# Needs desktop-file-validate, xmllint and the shared MIME database (scripts/install-deps.sh);
# MIME_DIR (default /usr/share/mime) names another compiled database. Without DISPLAY the
# playback runs on a virtual X server (xvfb-run). Every check runs; exits 1 when any failed.
set -uo pipefail

build="${1:?build dir}"
source_dir="${2:?source dir}"
media="${3:?media dir}"
mime_dir="${MIME_DIR:-/usr/share/mime}"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
ok() { echo "ok: $*"; }

for tool in desktop-file-validate xmllint xwininfo xprop; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/install-deps.sh" >&2; exit 1; }
done
for f in types aliases globs2; do
  [ -f "$mime_dir/$f" ] || { echo "no MIME database at $mime_dir ($f): install shared-mime-info" >&2; exit 1; }
done

# The player needs a display: without one the script runs again on a virtual X server.
if [ -z "${DISPLAY:-}" ]; then
  command -v xvfb-run >/dev/null || { echo "no DISPLAY and no xvfb-run: run scripts/install-deps.sh" >&2; exit 1; }
  exec xvfb-run -a -s "-screen 0 1280x720x24 -nolisten tcp" bash "$0" "$@"
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/tw-install.XXXXXX")"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  echo "FAIL: cmake --install $build --prefix $prefix" >&2
  exit 1
fi

# --- the programs ------------------------------------------------------------------------
for program in tarnwick-player tarnwick-play tarnwick-probe; do
  if [ -f "$prefix/bin/$program" ] && [ -x "$prefix/bin/$program" ]; then ok "bin/$program"; else fail "bin/$program is not an installed program"; fi
done

# --- the desktop entry -------------------------------------------------------------------
shopt -s nullglob
entries=("$prefix"/share/applications/*.desktop)
shopt -u nullglob
if [ ${#entries[@]} -ne 1 ]; then
  fail "share/applications holds ${#entries[@]} desktop entries, not one: ${entries[*]}"
  exit 1
fi
entry="${entries[0]}"
entry_name="$(basename "$entry" .desktop)"
# The value of KEY in the entry's [Desktop Entry] group.
value() { sed -n "/^\[Desktop Entry\]/,/^\[/{s/^$1=//p}" "$entry" | head -n 1; }

# Errors and warnings fail; hints (suggestions) are only shown.
if validation="$(desktop-file-validate "$entry" 2>&1)" && ! grep -q 'warning:' <<<"$validation"; then
  ok "desktop-file-validate $entry_name.desktop${validation:+ ($validation)}"
else
  fail "desktop-file-validate $entry_name.desktop: $validation"
fi
# A reverse-DNS name: the desktop identifies the program by it.
[[ "$entry_name" =~ ^[A-Za-z][A-Za-z0-9_-]*(\.[A-Za-z][A-Za-z0-9_-]*){2,}$ ]] || fail "entry name '$entry_name' is not reverse-DNS"

read -r -a exec_words <<<"$(value Exec)"
exec_program="${exec_words[0]:-}"
if [ -n "$exec_program" ] && [ -x "$prefix/bin/$exec_program" ]; then ok "Exec=$exec_program is in the prefix's bin"; else fail "Exec program '$exec_program' is not in $prefix/bin"; fi
file_codes="$(printf '%s\n' "${exec_words[@]:1}" | grep -c '^%[fFuU]$')"
[ "$file_codes" -eq 1 ] || fail "Exec='$(value Exec)' takes no file (one of %f %F %u %U)"
try_exec="$(value TryExec)"
[ -z "$try_exec" ] || [ -x "$prefix/bin/$try_exec" ] || fail "TryExec program '$try_exec' is not in $prefix/bin"

# Types as the database names them: an alias becomes its canonical type.
canonical() { awk -v t="$1" '$1 == t { print $2; found = 1; exit } END { if (!found) print t }' "$mime_dir/aliases"; }
declare -A listed=()
IFS=';' read -r -a mime_types <<<"$(value MimeType)"
for type in "${mime_types[@]}"; do
  [ -n "$type" ] || continue
  if grep -qxF "$type" "$mime_dir/types" || awk -v t="$type" '$1 == t { f = 1 } END { exit !f }' "$mime_dir/aliases"; then
    listed["$(canonical "$type")"]=1
  else
    fail "MimeType lists $type, which the MIME database does not know"
  fi
done
[ ${#listed[@]} -gt 0 ] && ok "${#listed[@]} known MIME types"

# The types of the open-file dialog's extensions (its first filter lists them all): each
# extension the database knows must bring the player up for at least one of its types.
extensions="$(sed -n '/kOpenFilter =/,/;$/p' "$source_dir/app/player/PlayerCommands.cpp" | tr -d '\n' |
  sed 's/"[[:space:]]*"//g' | grep -o '(\*\.[^)]*)' | head -n 1 | grep -o '\*\.[A-Za-z0-9]*' | sed 's/^\*\.//' | sort -u)"
if [ "$(wc -w <<<"$extensions")" -lt 10 ]; then
  fail "could not read the open-file dialog's extensions from app/player/PlayerCommands.cpp"
fi
for ext in $extensions; do
  types="$(awk -F: -v g="*.$ext" 'tolower($3) == g { print $2 }' "$mime_dir/globs2" | sort -u)"
  [ -n "$types" ] || continue  # a name the database has no type for
  hit=""
  for type in $types; do
    if [ -n "${listed[$(canonical "$type")]:-}" ]; then hit="$type"; break; fi
  done
  [ -n "$hit" ] || fail "no type of .$ext ($(echo $types)) in MimeType"
done
for type in video/x-matroska video/mp4 audio/flac; do
  [ -n "${listed[$(canonical "$type")]:-}" ] || fail "MimeType lacks $type"
done

# --- the icon ----------------------------------------------------------------------------
icon="$(value Icon)"
[ "$icon" = "$entry_name" ] || fail "Icon=$icon is not the entry's name $entry_name"
svg="$prefix/share/icons/hicolor/scalable/apps/$icon.svg"
if [ ! -f "$svg" ]; then
  fail "no icon $svg"
elif ! xmllint --noout "$svg" 2>"$work/xmllint.out"; then
  fail "icon is not well-formed XML: $(cat "$work/xmllint.out")"
else
  root="$(xmllint --xpath 'name(/*)' "$svg" 2>/dev/null)"
  namespace="$(xmllint --xpath 'namespace-uri(/*)' "$svg" 2>/dev/null)"
  view_box="$(xmllint --xpath 'string(/*/@viewBox)' "$svg" 2>/dev/null)"
  [ "$root" = svg ] && [ "$namespace" = "http://www.w3.org/2000/svg" ] || fail "icon's root is '$root' in '$namespace', not an SVG picture"
  [[ "$view_box" =~ ^[[:space:]]*-?[0-9.]+([[:space:],]+-?[0-9.]+){3}[[:space:]]*$ ]] || fail "icon's viewBox is '$view_box'"
  ok "icon $icon.svg"
fi

# --- the installed player runs -----------------------------------------------------------
player="$prefix/bin/tarnwick-player"
mkdir -p "$work/home" "$work/runtime" && chmod 700 "$work/runtime"
# The player in a login of its own (its single-instance lock and settings stay in $work); its
# update check asks a closed local port instead of the vendor's server.
run_player() {
  env HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/runtime" \
    TARNWICK_UPDATE_URL=http://127.0.0.1:1/ SDL_AUDIODRIVER=dummy "$@"
}

# Help and version, from a terminal without a display too.
for option in --version --help; do
  out="$(run_player env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 30 "$player" "$option" 2>&1)"
  rc=$?
  case "$option" in
    --version) [[ $rc -eq 0 && "$out" =~ ^tarnwick-player\ [0-9]+(\.[0-9]+)+$ ]] ;;
    --help) [[ $rc -eq 0 && "$out" == *--quit-at-end* ]] ;;
  esac && ok "$option without a display${out:+: ${out%%$'\n'*}}" ||
    fail "$option without a display: exit $rc, printed '$out'"
done

# A file handed over as a file:// URL, escapes in it, as a desktop may start the program. Its
# window carries the class the entry names for the desktop to match them.
folder="$work/my media"
mkdir -p "$folder" && cp "$media/av.mkv" "$folder/av #1.mkv"
url="file://$(printf '%s' "$folder/av #1.mkv" | sed -e 's/%/%25/g' -e 's/ /%20/g' -e 's/#/%23/g')"
log="$work/player.log"
run_player timeout 60 "$player" --quit-at-end --log-file "$log" "$url" >"$work/player.out" 2>&1 &
pid=$!
window=""
for _ in $(seq 600); do
  window="$(xwininfo -root -tree 2>/dev/null | grep -F '"av #1.mkv - ' | awk '{ print $1; exit }')"
  if [ -n "$window" ] || ! kill -0 $pid 2>/dev/null; then break; fi
  sleep 0.1
done
if [ -z "$window" ]; then
  fail "no window titled after av #1.mkv showed"
else
  wm_class="$(xprop -id "$window" WM_CLASS 2>/dev/null)"
  startup_class="$(value StartupWMClass)"
  [[ -n "$startup_class" && "$wm_class" == *"\"$startup_class\""* ]] &&
    ok "the window's $wm_class holds StartupWMClass=$startup_class" ||
    fail "the window's $wm_class does not hold StartupWMClass=$startup_class"
fi
wait $pid
rc=$?
if [ $rc -eq 0 ] && grep -qx 'Play' "$log" && grep -qx 'End' "$log"; then
  ok "plays $url"
else
  fail "$url did not play to its end (exit $rc); output:"
  cat "$work/player.out" >&2
  echo "log:" >&2
  cat "$log" >&2 2>/dev/null
fi

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "the installed player checks out"
