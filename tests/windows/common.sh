# The set-up the Windows checks share, sourced by dist.sh, release.sh and
# smoke.sh after `set -euo pipefail` and with `here` set to their folder.

root=$(cd "$here/../.." && pwd)

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

passed=0
pass() {
  passed=$((passed + 1))
  echo "ok: $*"
}

need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
  done
}

# The project's version, from CMakeLists.txt.
project_version() {
  local version
  version=$(sed -n 's/^project(tillsheet VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
  [[ -n $version ]] || fail "no version in CMakeLists.txt"
  echo "$version"
}

# Runs the calling script again in a network namespace of its own, so port
# 47321 belongs to this run alone; where there is none to be had, it goes on
# as it is. Call it as `isolate_network "$@"`.
isolate_network() {
  if [[ -z ${TS_ISOLATED:-} ]] && command -v ip >/dev/null && unshare -rn true 2>/dev/null; then
    exec env TS_ISOLATED=1 unshare -rn bash -c 'ip link set lo up && exec bash "$@"' bash "$0" "$@"
  fi
}

# A throwaway folder in $work (from the mktemp template $1) with a wine prefix
# of its own; remove_work ends that prefix's wine processes and removes it.
make_work() {
  work=$(mktemp -d "$1")
  export WINEPREFIX=$work/prefix WINEDEBUG=-all LC_ALL=C.UTF-8
  export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer in a fresh prefix
}
remove_work() {
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}

winpath() { printf 'Z:%s' "${1//\//\\}"; }
