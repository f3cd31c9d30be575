#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds Kivra and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
exec "${KIVRA_BUILD_DIR:-build}/kivra" "$@"
