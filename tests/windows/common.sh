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

# Gives $WINEPREFIX a fresh prefix. Wine takes half a minute to make one, so
# the first check makes a pristine one per wine version in the user's cache
# folder and every check starts from a copy of it.
init_prefix() {
  echo "initialising the wine prefix"
  local version cache made
  version=$(wine --version 2>/dev/null | tr -c 'A-Za-z0-9.\n-' _) || fail "wine cannot run programs here"
  cache=${XDG_CACHE_HOME:-$HOME/.cache}/tillsheet-tests/wine-prefix-$version
  if [[ ! -f $cache/system.reg ]]; then
    mkdir -p "$(dirname "$cache")"
    made=$(mktemp -d "$cache.XXXXXX")
    # wineserver writes the registry out when it ends: wait for that before keeping the copy.
    WINEPREFIX=$made wine cmd /c exit >/dev/null 2>&1 || fail "wine cannot run programs here"
    WINEPREFIX=$made wineserver -w
    if ! mv -T "$made" "$cache" 2>/dev/null; then  # another run kept one first, or left a broken one
      [[ -f $cache/system.reg ]] || { rm -rf "$cache" && mv -T "$made" "$cache"; }
      rm -rf "$made"
    fi
  fi
  cp -a "$cache" "$WINEPREFIX"
  wine cmd /c exit >/dev/null 2>&1 || fail "wine cannot run programs here"
}

winpath() { printf 'Z:%s' "${1//\//\\}"; }
