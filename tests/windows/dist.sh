#!/usr/bin/env bash
# The release files of scripts/dist: the same bytes from two runs (the program
# linked anew in between), the zip's contents, and the installer's silent
# install, run and uninstall under wine, which leaves the user's data alone.
set -euo pipefail
build=$(realpath "${1:?usage: dist.sh WINDOWS_BUILD_DIR}")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"

need_tools wine makensis zip unzip
version=$(project_version)
name=tillsheet-$version

make_work /tmp/tillsheet-dist-test.XXXXXX
trap remove_work EXIT

# Unsigned here whatever the caller's environment holds: signatures carry
# their own time.
dist() { env -u TILLSHEET_SIGN_CERT -u TILLSHEET_SIGN_KEY "$root/scripts/dist" "$build" "$1" 2>/dev/null; }

dist "$work/one" >/dev/null || fail "the first dist run failed"
rm "$build/tillsheet.exe"
cmake --build "$build" --target tillsheet >/dev/null || fail "cannot link the program again"
dist "$work/two" >/dev/null || fail "the second dist run failed"
[[ -s $work/one/SHA256SUMS ]] || fail "no SHA256SUMS"
cmp "$work/one/SHA256SUMS" "$work/two/SHA256SUMS" || fail "two runs differ: $(cat "$work"/*/SHA256SUMS)"
(cd "$work/one" && sha256sum -c --quiet SHA256SUMS) || fail "SHA256SUMS does not match the files"
[[ $(cut -d' ' -f3 "$work/one/SHA256SUMS" | tr '\n' ' ') == "$name-win64.zip $name-setup.exe " ]] ||
  fail "SHA256SUMS lists: $(cat "$work/one/SHA256SUMS")"
pass "two runs give the same SHA256SUMS over the zip and the installer"

zip=$work/one/$name-win64.zip
[[ $(unzip -Z1 "$zip" | tr '\n' ' ') == "tillsheet.exe README.txt LICENSE.txt " ]] || fail "zip holds: $(unzip -Z1 "$zip")"
[[ $(unzip -Z -T "$zip" | awk '/^-/ {print $7}' | sort -u | wc -l) == 1 ]] || fail "file times differ: $(unzip -Z -T "$zip")"
mkdir "$work/unzipped"
unzip -q "$zip" -d "$work/unzipped"
cmp "$work/unzipped/tillsheet.exe" "$build/tillsheet.exe" || fail "the zipped program is not the built one"
for f in README.txt LICENSE.txt; do
  lines=$(wc -l <"$work/unzipped/$f")
  [[ $lines -gt 5 && $(grep -c $'\r$' "$work/unzipped/$f") == "$lines" ]] || fail "$f has lines without CRLF"
done
readme=$(tr -d '\r' <"$work/unzipped/README.txt")
[[ $readme == *"Tillsheet $version"* && $readme == *'%AppData%\Tillsheet'* && $readme == *Backing\ up* ]] ||
  fail "README.txt lacks the version, the data folder or the backup"
[[ $(head -1 "$work/unzipped/LICENSE.txt") == $'MIT License\r' ]] || fail "LICENSE.txt is not the MIT licence"
pass "the zip holds the program, README.txt and LICENSE.txt with CRLF lines and one file time"

# --- Silent install, run and uninstall under wine -----------------------------
init_prefix
folder() { winepath -u "$(wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r')" 2>/dev/null; }
local_app=$(folder LocalAppData)
roaming=$(folder AppData)
[[ -d $local_app && -d $roaming ]] || fail "no LocalAppData or AppData folder in the prefix"
installed=$local_app/Programs/Tillsheet
shortcut="$roaming/Microsoft/Windows/Start Menu/Programs/Tillsheet.lnk"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tillsheet'

# The user's data, there before the install and to be there after the uninstall.
mkdir -p "$roaming/Tillsheet"
printf '{\n  "counts": []\n}' >"$roaming/Tillsheet/data.json"
printf 'a line\n' >"$roaming/Tillsheet/error.log"
data_before=$(cd "$roaming/Tillsheet" && sha256sum data.json error.log)

cp "$work/one/$name-setup.exe" "$work/setup.exe"
wine "$work/setup.exe" /S >/dev/null 2>&1 || fail "the silent install failed"
wineserver -w
for f in tillsheet.exe README.txt LICENSE.txt uninstall.exe; do
  [[ -f $installed/$f ]] || fail "not installed: $f ($(ls "$installed" 2>&1))"
done
cmp "$installed/tillsheet.exe" "$build/tillsheet.exe" || fail "the installed program is not the built one"
cmp "$installed/README.txt" "$work/unzipped/README.txt" || fail "the installed README.txt differs from the zip's"
[[ -f $shortcut ]] || fail "no Start-menu shortcut"
strings -el "$shortcut" | grep -qi 'Programs\\Tillsheet\\tillsheet.exe' || fail "the shortcut does not point at the program"
entry=$(wine reg query "$key" 2>/dev/null | tr -d '\r') || fail "no uninstall entry"
value() { awk -v name="$1" '$1 == name {sub(/^ *[^ ]+ +[^ ]+ +/, ""); print}' <<<"$entry"; }
[[ $(value DisplayName) == Tillsheet ]] || fail "DisplayName: $(value DisplayName)"
[[ $(value DisplayVersion) == "$version" ]] || fail "DisplayVersion: $(value DisplayVersion)"
[[ $(value Publisher) == "The Tillsheet developers" ]] || fail "Publisher: $(value Publisher)"
[[ $(value DisplayIcon) == *'\Programs\Tillsheet\tillsheet.exe,0' ]] || fail "DisplayIcon: $(value DisplayIcon)"
uninstall=$(value UninstallString)
[[ $uninstall == '"'*'\Programs\Tillsheet\uninstall.exe"' ]] || fail "UninstallString: $uninstall"
size=$(($(value EstimatedSize)))
(( size > 500 && size < 20000 )) || fail "EstimatedSize: $size KB"
pass "a silent install puts the files, the shortcut and the uninstall entry in place"

out=$(wine "$installed/tillsheet.exe" --version 2>/dev/null | tr -d '\r') || fail "the installed program does not run"
[[ $out == "tillsheet $version" ]] || fail "installed --version: $out"
pass "the installed program runs"

uninstall=${uninstall#\"}
wine "${uninstall%\"}" /S >/dev/null 2>&1 || fail "the silent uninstall failed"
wineserver -w
[[ ! -e $installed ]] || fail "left after the uninstall: $(ls -A "$installed")"
[[ ! -e $shortcut ]] || fail "the shortcut is left"
! wine reg query "$key" >/dev/null 2>&1 || fail "the uninstall entry is left"
[[ $(cd "$roaming/Tillsheet" && sha256sum data.json error.log) == "$data_before" ]] || fail "the data folder changed"
[[ $(ls "$roaming/Tillsheet" | tr '\n' ' ') == "data.json error.log " ]] || fail "data folder: $(ls "$roaming/Tillsheet")"
pass "a silent uninstall removes the program, shortcut and entry, and leaves the data folder as it was"

echo "$passed passed, 0 failed"
