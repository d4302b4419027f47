#!/usr/bin/env bash
# The fuzz build: the fuzz targets of fuzz/ built with clang-16 and libFuzzer
# under AddressSanitizer and UndefinedBehaviorSanitizer in build-fuzz/.
#
#   bash scripts/fuzz.sh                      # set up and build every target
#   bash scripts/fuzz.sh TARGET [SECONDS] [libFuzzer flags...]
#
# KELM_JOBS sets the build's parallel jobs (default: every core).
#
# With a target (loadfile, binary_table, ...: the fuzz/*_fuzzer.cc names
# without "_fuzzer.cc"), fuzzes it for SECONDS (default 600), starting from
# its committed seeds in fuzz/corpus/TARGET. New inputs go to
# build-fuzz/corpus/TARGET, never into the committed corpus; a finding is
# written into build-fuzz/findings/TARGET/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh --fuzz
cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
  -DKELM_SANITIZE=ON -DKELM_LIBFUZZER=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

if [ $# -eq 0 ]; then
  cmake --build build-fuzz -j "${KELM_JOBS:-$(nproc)}" --target fuzzers
  exit 0
fi

target=$1
seconds=${2:-600}
shift $(( $# < 2 ? $# : 2 ))
cmake --build build-fuzz -j "${KELM_JOBS:-$(nproc)}" --target "${target}_fuzzer"
work=build-fuzz/corpus/$target
findings=build-fuzz/findings/$target
mkdir -p "$work" "$findings"
# IRAF never frees some of its blocks: leaks are not findings.
export ASAN_OPTIONS=detect_leaks=0
# The findings path is absolute: the table targets work in a scratch
# directory of their own, where a relative one would lose them.
exec "build-fuzz/fuzz/${target}_fuzzer" -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=4096 -artifact_prefix="$PWD/$findings/" -print_final_stats=1 "$@" \
  "$PWD/$work" "$PWD/fuzz/corpus/$target"
