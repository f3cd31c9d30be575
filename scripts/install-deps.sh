#!/usr/bin/env bash
# Installs everything Kivra needs to build, run and test on Debian 12:
# Debian packages (compiler, Qt 6, libraries, fonts, Xvfb, Chromium) and the
# npm packages of package.json. Safe to run again: it skips what is there.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache git
  python3  # scripts/check_layers.py, the test that keeps the includes to the layers
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webchannel-dev qt6-httpserver-dev
  qt6-svg-dev qt6-image-formats-plugins libgl-dev
  libsimdjson-dev  # reads large project files quickly (into nlohmann's ordered document)
  nlohmann-json3-dev libzip-dev libcpp-httplib-dev libgtest-dev libbenchmark-dev libvips-dev libvips-tools
  libexiv2-dev  # reads the camera's metadata of photos (XMP GPano heading, first view, partial spheres; EXIF orientation)
  libimage-exiftool-perl  # the tests write that metadata into the photos they make
  fonts-inter fonts-material-design-icons-iconfont
  xvfb xauth chromium imagemagick
  stress-ng  # keeps a core busy while the tests that wait are run again and again
  locales
  dpkg-dev desktop-file-utils appstream
)
# Node.js may come from elsewhere than Debian (the machine image ships its own);
# only install Debian's when there is none.
command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1 || PACKAGES+=(nodejs npm)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# A comma-decimal locale for the tests that check numbers are written and read
# the same whatever the user's locale.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  echo "Generating the de_DE.UTF-8 locale"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  if grep -q '^# *de_DE.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    $SUDO sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  elif ! grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  fi
  $SUDO locale-gen
fi

if [ ! -d node_modules/three ] || [ ! -d node_modules/playwright-core ] || [ ! -d node_modules/esbuild ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
