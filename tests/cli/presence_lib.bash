# Helpers for the real-binary tests of presence and hand-over (sourced).

# Runs the calling script again in a private network namespace with its own
# loopback, so port 47321 belongs to this test alone. Where that cannot be
# made, the script runs as it is.
isolate() {
  if [[ -z ${TS_ISOLATED:-} ]] && command -v ip >/dev/null && unshare -rn true 2>/dev/null; then
    exec env TS_ISOLATED=1 unshare -rn bash -c 'ip link set lo up && exec bash "$@"' bash "$0" "$@"
  fi
}

die() {
  echo "FAIL: $*" >&2
  exit 1
}

# Waits for the first line of a file (the URL printed with --no-open).
wait_url() {
  local file=$1 i
  for ((i = 0; i < 300; i++)); do
    if [[ -s $file ]] && IFS= read -r line <"$file" && [[ $line == http://* ]]; then
      printf '%s\n' "$line"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# The page token, read from the page the way a window gets it.
token_of() {
  curl -fsS "$1" | grep -o 'TOKEN = "[0-9a-f]\{32\}"' | grep -o '[0-9a-f]\{32\}'
}

# Waits up to $2 seconds for child process $1 to end and sets EXIT_CODE
# (run it in this shell, not in a command substitution: only the parent can wait).
wait_exit() {
  local pid=$1 limit=$2 i
  for ((i = 0; i < limit * 10; i++)); do
    if ! kill -0 "$pid" 2>/dev/null; then
      EXIT_CODE=0
      wait "$pid" || EXIT_CODE=$?
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# Waits for a file to appear (what a fake browser writes).
wait_file() {
  local file=$1 i
  for ((i = 0; i < 200; i++)); do
    [[ -e $file ]] && return 0
    sleep 0.1
  done
  return 1
}
