#!/usr/bin/env bash
# Runs the start-up benchmark on a virtual display with openbox:
#   bash bench/startup/run.sh [BUILD_DIR [RUNS]]      (default: build, 9 runs)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
runs=${2:-9}
cmake --build "$build" --target startup_bench >/dev/null
source tests/e2e/lib.sh
E2E_DIR=$(mktemp -d /tmp/tarsel-bench.XXXXXX)
trap e2e_cleanup EXIT
e2e_start_display
bench=$(find "$build" -name startup_bench -type f -perm -u+x | head -n1)
bare=$(find "$build" -name bare_webview -type f -perm -u+x | head -n1)
"$bench" "$build/tarsel" "$bare" "$runs"
