#!/usr/bin/env bash
# The page speed benchmark: start-up (20000 and 1000 saved counts), save,
# keystroke refresh, History "All time" and CSV export, in headless Chromium
# against the real server. Prints each figure as a ratio with its target.
#
# usage: bench/page-bench.sh [tillsheet binary]   (without one, a build is made)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(dirname "$here")"

binary="${1:-}"
if [ -z "$binary" ]; then
    build="${BENCH_BUILD:-/tmp/build-pbench}"
    cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTILLSHEET_TESTS=OFF >/dev/null
    cmake --build "$build" -j2 --target tillsheet >/dev/null
    binary="$build/tillsheet"
fi
if [ ! -d "$repo/node_modules/playwright-core" ]; then
    echo "page-bench: playwright-core is missing; run 'make setup' first" >&2
    exit 1
fi
exec node "$here/page-bench.js" "$binary"
