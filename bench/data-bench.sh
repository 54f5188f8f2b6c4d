#!/usr/bin/env bash
# The data benchmark: builds an optimised server, the read-and-validate floor,
# makes sure nginx is there for the static-file comparison, and runs
# data-bench.py on a loopback of its own when it can (so a running instance on
# the fixed port cannot take the hand-over).
#
# usage: bench/data-bench.sh [tillsheet binary]   (without one, an optimised build is made)
# The floor is the validate_floor beside a given binary's build (bench/), else
# one built in the optimised build.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(dirname "$here")"
build="${BENCH_BUILD:-/tmp/build-bench}"
mkdir -p "$build"

binary="${1:-}"
floor=""
if [ -n "$binary" ] && [ -x "$(dirname "$binary")/bench/validate_floor" ]; then
    floor="$(dirname "$binary")/bench/validate_floor"
fi
if [ -z "$binary" ] || [ -z "$floor" ]; then
    cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTILLSHEET_TESTS=OFF >/dev/null
    cmake --build "$build" -j2 --target tillsheet validate_floor >/dev/null
    binary="${binary:-$build/tillsheet}"
    floor="$build/bench/validate_floor"
fi

nginx="$(command -v nginx || true)"
if [ -z "$nginx" ] && [ -x /usr/sbin/nginx ]; then nginx=/usr/sbin/nginx; fi
if [ -z "$nginx" ] && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    echo "installing nginx for the static-file comparison" >&2
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq nginx-light >/dev/null 2>&1 ||
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq nginx >/dev/null 2>&1 || true
    nginx="$(command -v nginx || echo /usr/sbin/nginx)"
    [ -x "$nginx" ] || nginx=""
fi

run=(python3 "$here/data-bench.py" "$binary" "$floor" $nginx)
if [ "$(id -u)" = 0 ] && unshare -n true 2>/dev/null; then
    exec unshare -n bash -c 'ip link set lo up && exec "$@"' bench "${run[@]}"
fi
exec "${run[@]}"
