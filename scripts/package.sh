#!/usr/bin/env bash
# Builds the Debian package kivra_<version>_amd64.deb with CPack into build/package/.
# Install it with: sudo apt install ./build/package/kivra_*_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
BUILD_DIR=${KIVRA_BUILD_DIR:-build}
cpack --config "$BUILD_DIR/CPackConfig.cmake" -B "$BUILD_DIR/package"
ls "$BUILD_DIR"/package/kivra_*_amd64.deb
