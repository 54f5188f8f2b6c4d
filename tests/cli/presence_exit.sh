#!/usr/bin/env bash
# The server ends by itself, with code 0 and nothing logged, once its only
# window has sent a heartbeat and then its farewell beacon.
set -euo pipefail
BIN=$(realpath "${1:?usage: presence_exit.sh path/to/tillsheet}")
source "$(dirname "$0")/presence_lib.bash"
isolate "$@"

work=$(mktemp -d)
pid=
cleanup() {
  [[ -n $pid ]] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_CONFIG_HOME=$work/config HOME=$work/home

"$BIN" --no-open >"$work/out" 2>"$work/err" &
pid=$!
url=$(wait_url "$work/out") || die "no URL printed"
token=$(token_of "$url") || die "no token in the page"

reply=$(curl -fsS -X POST -H "X-TS-Token: $token" -H 'Content-Type: application/json' \
  --data '{"id":"cli-window"}' "${url}api/heartbeat")
[[ $reply == '{"ok":true}' ]] || die "heartbeat reply: $reply"
kill -0 "$pid" 2>/dev/null || die "ended while a window was open"

status=$(curl -sS -o /dev/null -w '%{http_code}' -X POST -H 'Content-Type: text/plain' \
  --data-binary "$token|cli-window" "${url}api/bye")
[[ $status == 204 ]] || die "farewell status: $status"
gone=$SECONDS

wait_exit "$pid" 30 || die "still running 30 s after the farewell"
pid=
[[ $EXIT_CODE == 0 ]] || die "exit code $EXIT_CODE"
[[ ! -s $work/err ]] || die "standard error: $(cat "$work/err")"
[[ ! -e $work/config/Tillsheet/error.log ]] || die "error.log written"
echo "ended with 0 about $((SECONDS - gone)) s after the farewell"
echo "1 passed, 0 failed"
