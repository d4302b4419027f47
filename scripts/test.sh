#!/usr/bin/env bash
# Sets up the machine, builds and runs the whole test suite.
# With --sanitize, the suite runs in the sanitizer build instead.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh --checkers
bash scripts/build.sh "$@"

build_dir=build
[ "${1:-}" = "--sanitize" ] && build_dir=build-sanitize
export ASAN_OPTIONS=detect_leaks=0
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"
