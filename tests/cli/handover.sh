#!/usr/bin/env bash
# A second start while an instance serves on 47321 opens a window on that
# instance (a fake browser records its arguments) and ends with 0, also with
# --no-open. A port held by something that does not answer the probe is no
# instance: the server takes a free port instead.
set -euo pipefail
BIN=$(realpath "${1:?usage: handover.sh path/to/tillsheet}")
source "$(dirname "$0")/presence_lib.bash"
isolate "$@"

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_CONFIG_HOME=$work/config HOME=$work/home

"$BIN" --no-open --stay >"$work/first.out" 2>"$work/first.err" &
pids+=($!)
first=$!
url=$(wait_url "$work/first.out") || die "first instance printed no URL"
[[ $url == http://127.0.0.1:47321/ ]] || die "first instance is not on 47321 ($url); is the port in use?"

# The only program the second start can find is this fake browser.
mkdir "$work/bin"
cat >"$work/bin/chromium" <<SCRIPT
#!/bin/sh
for a in "\$@"; do printf '%s\n' "\$a"; done > "$work/browser.part"
exec /bin/mv "$work/browser.part" "$work/browser.args"
SCRIPT
chmod +x "$work/bin/chromium"
expected=$'--app=http://127.0.0.1:47321/\n--window-size=1120,860'

passed=0
for extra in "" "--no-open"; do
  rm -f "$work/browser.args"
  code=0
  timeout 30 env PATH="$work/bin" "$BIN" $extra >"$work/second.out" 2>"$work/second.err" || code=$?
  [[ $code == 0 ]] || die "second start ($extra) ended with $code: $(cat "$work/second.err")"
  wait_file "$work/browser.args" || die "second start ($extra) started no browser"
  got=$(cat "$work/browser.args")
  [[ $got == "$expected" ]] || die "browser arguments ($extra): $got"
  [[ ! -s $work/second.out ]] || die "second start ($extra) printed: $(cat "$work/second.out")"
  passed=$((passed + 1))
done
kill -0 "$first" 2>/dev/null || die "the first instance has gone"
kill "$first"
wait "$first" 2>/dev/null || true

# A listener that never answers holds 47321.
python3 - >"$work/silent.out" <<'PY' &
import socket, sys, time
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", 47321))
s.listen(8)
print("ready", flush=True)
time.sleep(120)
PY
pids+=($!)
for ((i = 0; i < 100; i++)); do [[ -s $work/silent.out ]] && break; sleep 0.1; done
[[ -s $work/silent.out ]] || die "the silent listener did not start"

"$BIN" --no-open --stay >"$work/third.out" 2>"$work/third.err" &
pids+=($!)
url=$(wait_url "$work/third.out") || die "no URL with the port held: $(cat "$work/third.err")"
[[ $url =~ ^http://127\.0\.0\.1:([0-9]+)/$ ]] || die "URL: $url"
[[ ${BASH_REMATCH[1]} != 47321 ]] || die "URL on the held port: $url"
hello=$(curl -fsS "${url}api/hello")
[[ $hello == tillsheet/1 ]] || die "probe reply on the free port: $hello"
passed=$((passed + 1))

echo "$passed passed, 0 failed"
