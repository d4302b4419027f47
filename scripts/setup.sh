#!/usr/bin/env bash
# Installs what the project builds and tests with, on a Debian machine, as root.
# Safe to run again: packages already present are not installed twice.
# With --fuzz, also clang-16 with its sanitizer and libFuzzer run-times, for
# the fuzz build of scripts/fuzz.sh. With --checkers, also the outside
# readers the test suite checks written FITS files with (fitsverify and
# astropy); the tests skip those checks where they are missing.
set -euo pipefail

# Third-party files that ship inside Debian's IRAF packages and that this
# project must never have on the machine. dpkg skips them at unpack time,
# so the exclusion must be in place before the packages are installed.
exclude_file=/etc/dpkg/dpkg.cfg.d/kelm-exclude-iraf-extras
want_exclude=$(cat <<'RULES'
path-exclude=/usr/lib/iraf/bin/libtbtables.a
path-exclude=/usr/lib/iraf/lib/tbset.h
path-exclude=/usr/lib/iraf/bin/x_nttools.e
path-exclude=/usr/lib/iraf/pkg/utilities/nttools/*
RULES
)
if [ ! -f "$exclude_file" ] || [ "$(cat "$exclude_file")" != "$want_exclude" ]; then
  mkdir -p "$(dirname "$exclude_file")"
  printf '%s\n' "$want_exclude" > "$exclude_file"
fi
# The paths themselves, for the checks below.
mapfile -t excluded_paths < <(printf '%s\n' "$want_exclude" | sed 's/^path-exclude=//')

packages=(
  build-essential cmake pkg-config
  iraf iraf-dev
  libcfitsio-dev libexpat1-dev libcurl4-gnutls-dev
  freetds-dev freetds-bin
  libsqlite3-dev sqlite3
  libgtest-dev libgmock-dev libbenchmark-dev
)
for option in "$@"; do
  case "$option" in
    --fuzz) packages+=(clang-16 libclang-rt-16-dev libfuzzer-16-dev) ;;
    --checkers) packages+=(fitsverify python3-astropy) ;;
    *) echo "setup: unknown option $option" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Files installed before the exclusion existed are removed; none may remain.
for path in "${excluded_paths[@]}"; do
  for f in $path; do
    if [ -e "$f" ]; then
      rm -rf -- "$f"
    fi
  done
done
for path in "${excluded_paths[@]}"; do
  for f in $path; do
    if [ -e "$f" ]; then
      echo "setup: $f must not be present" >&2
      exit 1
    fi
  done
done
echo "setup: packages ready"
