#!/usr/bin/env bash
# Smoke run of the Windows program under wine, headless, in a throwaway wine
# prefix: started with --no-open --stay and AppData on a fresh folder whose
# name has non-ASCII letters, it prints its URL, answers the probe and the
# page, takes settings and a count with the page token and writes data.json
# with the expected bytes into that folder; a second start hands over to it,
# starting a stand-in browser with the two app-window arguments, and ends
# with 0. Without --stay the program ends by itself after its only window's
# heartbeat and farewell.
#
# Wine sets AppData (and ProgramFiles...) from its own registry for every
# program it starts, so they are set through wine's command interpreter,
# which passes them on.
set -euo pipefail
EXE=$(realpath "${1:?usage: smoke.sh path/to/tillsheet.exe}")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"

[[ -f $EXE ]] || fail "no program at $EXE"
need_tools wine
isolate_network "$@"

make_work /tmp/tillsheet-wine.XXXXXX
first=
cleanup() {
  [[ -n $first ]] && kill "$first" 2>/dev/null || true
  remove_work
}
trap cleanup EXIT

appdata=$work/Roaming-äöü-€
mkdir -p "$appdata" "$work/app"
cp "$EXE" "$work/app/tillsheet.exe"
app=$(winpath "$work/app")

init_prefix

# First instance.
wine cmd /c "set APPDATA=$(winpath "$appdata")&& cd /d $app&& tillsheet.exe --no-open --stay" \
  >"$work/first.out" 2>"$work/first.err" &
first=$!
url=
for ((i = 0; i < 600; i++)); do
  if [[ -s $work/first.out ]]; then
    IFS= read -r url <"$work/first.out" || true
    url=${url%$'\r'}
    [[ $url == http://* ]] && break
  fi
  kill -0 "$first" 2>/dev/null || fail "ended early: $(cat "$work/first.err")"
  sleep 0.1
done
[[ $url == http://127.0.0.1:47321/ ]] || fail "printed URL: '$url'"
pass "prints its URL $url"

hello=$(curl -fsS "${url}api/hello")
[[ $hello == tillsheet/1 ]] || fail "probe reply: $hello"
pass "answers the probe"

page=$(curl -fsS "$url")
token=$(grep -o 'TOKEN = "[0-9a-f]\{32\}"' <<<"$page" | grep -o '[0-9a-f]\{32\}') || fail "no page token in the page"
[[ $page == *"</html>"* ]] || fail "the page is not whole"
pass "serves the page with its token"

settings='{"drawers":["Front é€"],"note":"<b>&"}'
reply=$(curl -fsS -X PUT -H "X-TS-Token: $token" -H 'Content-Type: application/json' \
  --data-binary "$settings" "${url}api/settings")
[[ $reply == '{"ok":true}' ]] || fail "settings reply: $reply"
record='{"ts":1700000000000,"type":"Closing","total":12.5,"who":"Zoë"}'
reply=$(curl -fsS -X POST -H "X-TS-Token: $token" -H 'Content-Type: application/json' \
  --data-binary "$record" "${url}api/counts")
[[ $reply =~ ^\{\"id\":\"([0-9a-f]{16})\"\}$ ]] || fail "add count reply: $reply"
id=${BASH_REMATCH[1]}
pass "accepts settings and a count with the page token"

status=$(curl -sS -o /dev/null -w '%{http_code}' -X PUT --data-binary '{}' "${url}api/settings")
[[ $status == 403 ]] || fail "settings without the token: $status"
pass "refuses a request without the token"

data=$appdata/Tillsheet/data.json
[[ -f $data ]] || fail "no data.json in $appdata/Tillsheet: $(ls -la "$appdata" "$appdata/Tillsheet" 2>&1)"
printf '%s' '{
  "settings": {
    "drawers": [
      "Front é€"
    ],
    "note": "\u003cb\u003e\u0026"
  },
  "counts": [
    {
      "id": "'"$id"'",
      "total": 12.5,
      "ts": 1700000000000,
      "type": "Closing",
      "who": "Zoë"
    }
  ]
}' >"$work/expected.json"
cmp "$data" "$work/expected.json" || {
  diff <(od -c "$work/expected.json") <(od -c "$data") | head -20 >&2
  fail "data.json differs"
}
pass "data.json holds the expected bytes in the non-ASCII folder"

# The count was the day's first replacement of data.json: the settings-only
# data.json it replaced is the day's backup.
backups=("$appdata"/Tillsheet/backups/data-????-??-??.json)
[[ ${#backups[@]} == 1 && -f ${backups[0]} ]] || fail "backups: $(ls -la "$appdata/Tillsheet/backups" 2>&1)"
[[ $(tail -c 20 "${backups[0]}") == *'"counts": []'$'\n''}' ]] || fail "the backup: $(cat "${backups[0]}")"
pass "the day's backup holds the data.json the count replaced"

# Second start: the only browser it can find is the stand-in under
# ProgramFiles(x86), which records its arguments.
browser=$work/pf/Microsoft/Edge/Application
mkdir -p "$browser"
x86_64-w64-mingw32-gcc -municode -mwindows -O2 "$here/fake_browser.c" -o "$browser/msedge.exe" -lshell32 \
  || fail "cannot build the stand-in browser"
code=0
timeout 60 wine cmd /c "set APPDATA=$(winpath "$appdata")&& set ProgramFiles(x86)=$(winpath "$work/pf")&& cd /d $app&& tillsheet.exe" \
  >"$work/second.out" 2>"$work/second.err" || code=$?
[[ $code == 0 ]] || fail "second start ended with $code: $(cat "$work/second.err")"
for ((i = 0; i < 300; i++)); do
  [[ -e $browser/args.txt ]] && break
  sleep 0.1
done
[[ -e $browser/args.txt ]] || fail "second start started no browser"
got=$(cat "$browser/args.txt")
[[ $got == $'--app=http://127.0.0.1:47321/\n--window-size=1120,860' ]] || fail "browser arguments: $got"
pass "a second start hands over, starts the browser with both arguments, ends with 0"

hello=$(curl -fsS "${url}api/hello")
[[ $hello == tillsheet/1 ]] || fail "the first instance stopped answering"
cmp -s "$data" "$work/expected.json" || fail "data.json changed by the second start"
pass "the first instance serves on"

# Without --stay the program ends by itself, with 0, once its only window has
# sent a heartbeat and then its farewell.
wineserver -k 2>/dev/null || true
wait "$first" 2>/dev/null || true
first=
wine cmd /c "set APPDATA=$(winpath "$appdata")&& cd /d $app&& tillsheet.exe --no-open" \
  >"$work/third.out" 2>"$work/third.err" &
third=$!
url=
for ((i = 0; i < 600; i++)); do
  if [[ -s $work/third.out ]]; then
    IFS= read -r url <"$work/third.out" || true
    url=${url%$'\r'}
    [[ $url == http://* ]] && break
  fi
  sleep 0.1
done
[[ $url == http://* ]] || fail "no URL without --stay: $(cat "$work/third.err")"
token=$(curl -fsS "$url" | grep -o 'TOKEN = "[0-9a-f]\{32\}"' | grep -o '[0-9a-f]\{32\}') || fail "no token"
reply=$(curl -fsS -X POST -H "X-TS-Token: $token" --data-binary '{"id":"wine-window"}' "${url}api/heartbeat")
[[ $reply == '{"ok":true}' ]] || fail "heartbeat reply: $reply"
status=$(curl -sS -o /dev/null -w '%{http_code}' -X POST -H 'Content-Type: text/plain' \
  --data-binary "$token|wine-window" "${url}api/bye")
[[ $status == 204 ]] || fail "farewell status: $status"
for ((i = 0; i < 600; i++)); do
  kill -0 "$third" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$third" 2>/dev/null && fail "still running a minute after the farewell"
code=0
wait "$third" || code=$?
[[ $code == 0 ]] || fail "ended by itself with $code"
[[ ! -e $appdata/Tillsheet/error.log ]] || fail "error.log written: $(cat "$appdata/Tillsheet/error.log")"
pass "ends by itself with 0 after the farewell"

echo "$passed passed, 0 failed"
