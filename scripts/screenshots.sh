#!/usr/bin/env bash
# Screenshots for the README, made from the sample project: the welcome screen,
# the editor's hotspots section and the 3D scene editor (the app under Xvfb),
# and the built sample tour in headless Chromium. Writes docs/screenshots/.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${KIVRA_BUILD_DIR:-build}
OUT=${1:-docs/screenshots}
# Needs what scripts/install-deps.sh installs (Xvfb, chromium, node modules).
[ -f "$BUILD_DIR/build.ninja" ] || cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake -DKIVRA_BUILD_SCREENSHOTS=ON "$BUILD_DIR" >/dev/null
cmake --build "$BUILD_DIR" --target kivra kivra_app_screenshots
mkdir -p "$OUT"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# The app's own screens, under a virtual display of a common laptop size.
export QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS=--ignore-gpu-blocklist QT_QPA_PLATFORM=xcb
xvfb-run -a -s "-screen 0 1440x900x24" "$BUILD_DIR/tools/kivra_app_screenshots" "$OUT" "$WORK"

# The built sample tour in a browser.
KIVRA_BIN="$BUILD_DIR/kivra" NODE_PATH="$PWD/node_modules" node tests/web/tour_screenshots.mjs "$WORK/tour"
cp "$WORK/tour/main.png" "$OUT/tour.png"
cp "$WORK/tour/map.png" "$OUT/tour-map.png"
ls -l "$OUT"
