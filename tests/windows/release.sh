#!/usr/bin/env bash
# The Windows program as a release: its resources (icon group with every size,
# version strings carrying the project's version, the manifest's settings),
# --version under wine, the message box on a fatal start, a save that waits
# out another program reading data.json (and one that gives up cleanly), and a
# data.json that begins with a byte-order mark, and the system rundll32 as the
# default-browser fallback.
set -euo pipefail
EXE=$(realpath "${1:?usage: release.sh path/to/tillsheet.exe}")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"

[[ -f $EXE ]] || fail "no program at $EXE"
need_tools wine wrestool icotool x86_64-w64-mingw32-gcc
isolate_network "$@"
version=$(project_version)

make_work /tmp/tillsheet-release.XXXXXX
server=
cleanup() {
  [[ -n $server ]] && kill "$server" 2>/dev/null || true
  remove_work
}
trap cleanup EXIT

# --- Resources, read straight from the file --------------------------------
wrestool -x --type=group_icon "$EXE" -o "$work/app.ico" 2>/dev/null || fail "no icon group"
sizes=$(icotool -l "$work/app.ico" | sed -n 's/.*--width=\([0-9]*\).*/\1/p' | sort -n | tr '\n' ' ')
[[ $sizes == "16 24 32 48 256 " ]] || fail "icon sizes: $sizes"
pass "icon group with 16, 24, 32, 48 and 256 px"

strings_of() { wrestool -x --raw --type=16 "$EXE" | strings -el -n 1; }
info=$(strings_of) || fail "no version information"
value_of() { grep -A1 -x "$1" <<<"$info" | sed -n 2p | tr -cd '[:print:]'; }
for pair in "ProductName=Tillsheet" "FileVersion=$version" "ProductVersion=$version" \
  "CompanyName=The Tillsheet developers" "OriginalFilename=tillsheet.exe"; do
  key=${pair%%=*}
  got=$(value_of "$key")
  [[ $got == "${pair#*=}" ]] || fail "$key is '$got'"
done
[[ -n $(value_of FileDescription) && $(value_of LegalCopyright) == Copyright* ]] || fail "description or copyright missing"
pass "version information of $version"

manifest=$(wrestool -x --raw --type=24 "$EXE") || fail "no manifest"
for key in 'level="asInvoker"' '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}' '>true</longPathAware>' \
  '>UTF-8</activeCodePage>' '>true/pm</dpiAware>' '>PerMonitorV2, PerMonitor</dpiAwareness>'; do
  [[ $manifest == *"$key"* ]] || fail "manifest lacks $key"
done
pass "manifest: asInvoker, Windows 10/11, long paths, UTF-8, per-monitor DPI"

# --- Under wine --------------------------------------------------------------
mkdir -p "$work/app"
cp "$EXE" "$work/app/tillsheet.exe"
x86_64-w64-mingw32-gcc -municode -O2 "$here/hold_file.c" -o "$work/app/hold_file.exe" || fail "cannot build hold_file"
app=$(winpath "$work/app")
init_prefix

# Runs the program through cmd with the given APPDATA and its arguments; a
# message box is written to box.log instead of being shown.
run_app() {
  local appdata=$1
  shift
  timeout 600 wine cmd /c "set APPDATA=$(winpath "$appdata")&& set TILLSHEET_MESSAGE_BOX_LOG=$(winpath "$work/box.log")&& cd /d $app&& tillsheet.exe $*"
}

code=0
out=$(run_app "$work/none" --version 2>"$work/version.err") || code=$?
[[ $code == 0 && ${out%$'\r'} == "tillsheet $version" ]] || fail "--version: $code '$out' $(cat "$work/version.err")"
[[ ! -e $work/none ]] || fail "--version made a data folder"
pass "--version prints 'tillsheet $version' and ends with 0"

# Fatal starts: a file where the data folder belongs (no error.log possible),
# and data.json a folder (error.log written). Each shows its line in a box.
mkdir -p "$work/f1" "$work/f2/Tillsheet/data.json"
: >"$work/f1/Tillsheet"
for case in f1 f2; do
  rm -f "$work/box.log"
  code=0
  run_app "$work/$case" --no-open >/dev/null 2>"$work/$case.err" || code=$?
  [[ $code == 1 ]] || fail "$case: fatal start ended with $code"
  line=$(tr -d '\r' <"$work/$case.err")
  [[ $line =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}(Z|[+-][0-9:]{5})\ .+ ]] || fail "$case: standard error: '$line'"
  [[ -f $work/box.log ]] || fail "$case: no message box"
  [[ $(cat "$work/box.log") == "$line" ]] || fail "$case: box text '$(cat "$work/box.log")' is not '$line'"
done
[[ $(cat "$work/f2/Tillsheet/error.log") == "$line" ]] || fail "error.log: $(cat "$work/f2/Tillsheet/error.log")"
pass "a fatal start shows its line in a message box, on standard error and in error.log, and ends with 1"

# A data.json that begins with a byte-order mark, as older Notepad writes it.
appdata=$work/Roaming
mkdir -p "$appdata/Tillsheet"
data=$appdata/Tillsheet/data.json
printf '\xEF\xBB\xBF{"counts":[{"id":"00000000000000aa","ts":1700000000000,"type":"Closing","who":"Zoë"}]}' >"$data"
run_app "$appdata" --no-open --stay >"$work/server.out" 2>"$work/server.err" &
server=$!
url=
for ((i = 0; i < 600; i++)); do
  if [[ -s $work/server.out ]]; then
    IFS= read -r url <"$work/server.out" || true
    url=${url%$'\r'}
    [[ $url == http://* ]] && break
  fi
  kill -0 "$server" 2>/dev/null || fail "server ended early: $(cat "$work/server.err")"
  sleep 0.1
done
[[ $url == http://127.0.0.1:* ]] || fail "printed URL: '$url'"
token=$(curl -fsS "$url" | grep -o 'TOKEN = "[0-9a-f]\{32\}"' | grep -o '[0-9a-f]\{32\}') || fail "no token"
state=$(curl -fsS -H "X-TS-Token: $token" "${url}api/state")
[[ $state == '{"counts":[{"id":"00000000000000aa","ts":1700000000000,"type":"Closing","who":"Zoë"}],'* ]] ||
  fail "state after a marked data.json: $state"
# Nothing set aside (the day's first start also makes its backup folder).
[[ $(ls -I backups "$appdata/Tillsheet") == data.json ]] || fail "files: $(ls "$appdata/Tillsheet")"
pass "a data.json with a byte-order mark loads with its records"

# A second start hands over to the running instance. With no browser to be
# found it runs the system's rundll32 by its full path, never the
# rundll32.exe that lies beside the program (where a bare name would find it).
[[ $url == http://127.0.0.1:47321/ ]] || fail "not on the fixed port: $url"
system32=$(winepath -u 'C:\windows\system32' 2>/dev/null)
[[ -d $system32 ]] || fail "no system folder in the prefix"
x86_64-w64-mingw32-gcc -municode -mwindows -O2 "$here/fake_browser.c" -o "$work/app/rundll32.exe" -lshell32 ||
  fail "cannot build the stand-in rundll32"
cp "$work/app/rundll32.exe" "$system32/rundll32.exe"
# Wine runs its own built-in rundll32 in place of the file in the system
# folder unless told to take the file.
code=0
WINEDLLOVERRIDES="$WINEDLLOVERRIDES;rundll32.exe=n" wine cmd /c "set ProgramFiles(x86)=&& set ProgramFiles=&& set LocalAppData=&& set APPDATA=$(winpath "$appdata")&& cd /d $app&& tillsheet.exe" \
  >/dev/null 2>&1 || code=$?
[[ $code == 0 ]] || fail "second start ended with $code"
for ((i = 0; i < 300; i++)); do
  [[ -e $system32/args.txt ]] && break
  sleep 0.1
done
[[ -e $system32/args.txt ]] || fail "the system rundll32 was not started"
[[ $(cat "$system32/args.txt") == $'url.dll,FileProtocolHandler\nhttp://127.0.0.1:47321/' ]] ||
  fail "rundll32 arguments: $(cat "$system32/args.txt")"
[[ ! -e $work/app/args.txt ]] || fail "the rundll32.exe beside the program was started"
pass "the default-browser fallback runs rundll32 from the system folder"

put_settings() {
  curl -sS -o "$work/reply" -w '%{http_code}' -X PUT -H "X-TS-Token: $token" \
    -H 'Content-Type: application/json' --data-binary "$1" "${url}api/settings"
}

# Another program holds data.json open for reading while a save comes in.
# Held briefly, the save waits it out; held for longer than the save waits, the
# save fails as before, leaving data.json as it was and no .tmp behind.
hold() {
  # A fresh file each time: the last hold's "held" must not be taken for this one's.
  rm -f "$work/hold.out"
  wine cmd /c "cd /d $app&& hold_file.exe $(winpath "$data") $1" >"$work/hold.out" 2>/dev/null &
  holder=$!
  for ((i = 0; i < 300; i++)); do
    grep -q held "$work/hold.out" 2>/dev/null && return 0
    kill -0 "$holder" 2>/dev/null || fail "hold_file ended early"
    sleep 0.1
  done
  fail "hold_file did not open data.json"
}

hold 600
status=$(put_settings '{"drawers":["Front"]}')
[[ $status == 200 ]] || fail "save while data.json was held briefly: $status $(cat "$work/reply")"
wait "$holder" || fail "hold_file failed"
head -c 3 "$data" | od -c | grep -q '{' || fail "data.json still begins with the mark"
grep -q '"Front"' "$data" || fail "data.json lacks the new settings: $(cat "$data")"
[[ ! -e $data.tmp ]] || fail "data.json.tmp left behind"
pass "a save waits out a short reader, and writes data.json without the mark"

before=$(sha256sum <"$data")
hold 5000
status=$(put_settings '{"drawers":["Back"]}')
wait "$holder" || fail "hold_file failed"
[[ $status == 500 ]] || fail "save while data.json was held for long: $status $(cat "$work/reply")"
[[ $(cat "$work/reply") == rename* ]] || fail "500 reply: $(cat "$work/reply")"
[[ $(sha256sum <"$data") == "$before" ]] || fail "data.json changed by the failed save"
[[ ! -e $data.tmp ]] || fail "data.json.tmp left behind after giving up"
state=$(curl -fsS -H "X-TS-Token: $token" "${url}api/state")
[[ $state == *'"settings":{"drawers":["Front"]}'* ]] || fail "memory and disk disagree: $state"
status=$(put_settings '{"drawers":["Back"]}')
[[ $status == 200 ]] || fail "save after the reader left: $status"
pass "a save gives up on a long reader with the 500, removes its .tmp, and serves on"

echo "$passed passed, 0 failed"
