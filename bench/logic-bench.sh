#!/usr/bin/env bash
# The DOM-free page logic (variance hints, History insights, deposit slip) at
# its largest inputs, in plain node: no server or browser needed. The binary
# that `make bench` passes is not used.
set -euo pipefail
exec node "$(dirname "$0")/logic-bench.js"
