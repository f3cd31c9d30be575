#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Kivra and runs every test
# (core, ui and web) through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
cd "${KIVRA_BUILD_DIR:-build}"
ctest --output-on-failure --timeout 900 -j2 "$@"
