#!/usr/bin/env bash
# Sets up the machine, builds the tool and runs it on a demonstration:
# a small database served by the project's TDS test server, three reference
# files (a FITS image, an IRAF image and a binary table) and a catalog that
# knows them. Prints the load files feedgen writes, then stops the server.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)

# Only the three programs the demonstration runs are built: the tool, the
# test server and the maker of the reference files (the tests, benchmarks
# and fuzz targets are scripts/test.sh's). They are built in a folder of
# their own, optimised for size and without debugging information, which
# compiles in less than half the time of the tests' build.
demo_targets=(feedgen tdsserver_main make_demo_files)

# KELM_DEMO_BUILD_DIR runs the demonstration on a build made elsewhere,
# without setting up.
if [ -n "${KELM_DEMO_BUILD_DIR:-}" ]; then
  build=$(cd "$KELM_DEMO_BUILD_DIR" && pwd)
else
  bash scripts/setup.sh
  build=$top/build-demo
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
fi
echo "demo: building ${demo_targets[*]} in $build"
cmake --build "$build" -j "$(nproc)" --target "${demo_targets[@]}" >/dev/null
demo=$build/demo
files=$demo/files
site=$(sed -n 's/^KELM_SITE_DIR:PATH=//p' "$build/CMakeCache.txt")
data=$site/tools/data

rm -rf "$demo"
mkdir -p "$files" "$data"

# The catalog and the read-only login's password, where the tool looks.
install -m 644 scripts/demo/kelmcatalog.dat "$data/kelmcatalog.dat"
install -m 600 src/kelmlib/data/kelmreadonly.pwd "$data/kelmreadonly.pwd"
password=$(head -n 1 "$data/kelmreadonly.pwd")

# The database server, on a free port; it writes the freetds.conf the
# tool's database library reads, then announces its port.
server_log=$demo/server.log
"$build/testing/tdsserver/tdsserver" \
  --user "tobmesk:$password" \
  --load "kelm_ops=scripts/demo/kelm_ops.sql" \
  --conf "$demo/freetds.conf" >"$server_log" 2>&1 &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  grep -q '^port ' "$server_log" 2>/dev/null && break
  if ! kill -0 "$server_pid" 2>/dev/null; then
    echo "demo: the test server did not start:" >&2
    cat "$server_log" >&2
    exit 1
  fi
  sleep 0.1
done
grep -q '^port ' "$server_log" || { echo "demo: the test server did not announce its port" >&2; exit 1; }
echo "demo: test server $(grep -m1 '^port ' "$server_log")"

export FREETDSCONF=$demo/freetds.conf DSQUERY=TESTSRV
unset KELM_SERVER_2 KELM_DB KELM_USER KELM_DEBUG

"$build/src/feedgen/demo/make_demo_files" "$files"
echo "demo: reference files in $files:"
(cd "$files" && ls -1)
echo

# Wildcards are expanded by the tool itself; the IRAF image's .pix file is
# skipped as its companion data file. The table's mode keywords are its
# columns, not header keywords: the tool says so on the way.
echo "\$ feedgen v=yes '$files/*_*'"
status=0
"$build/src/feedgen/feedgen" v=yes "$files/*_*" || status=$?
echo "(exit status $status)"

for lod in "$files"/*.lod; do
  [ -e "$lod" ] || continue
  echo
  echo "==> ${lod#"$top"/} <=="
  cat "$lod"
done

echo
echo "demo: what the database server received:"
grep -v '^port ' "$server_log" | sed 's/^/  /'
exit "$status"
