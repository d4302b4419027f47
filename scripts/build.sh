#!/usr/bin/env bash
# Configures and builds the project. With --sanitize, builds the
# AddressSanitizer/UndefinedBehaviorSanitizer variant in build-sanitize/.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build
extra=()
if [ "${1:-}" = "--sanitize" ]; then
  build_dir=build-sanitize
  extra+=(-DKELM_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
fi

cmake -S . -B "$build_dir" "${extra[@]}" >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
