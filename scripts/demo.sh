#!/usr/bin/env bash
# Sets up the machine, builds the tool and runs it on a demonstration.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/build.sh

echo "\$ feedgen v=yes"
status=0
./build/src/feedgen/feedgen v=yes || status=$?
echo "(exit status $status)"
