#!/usr/bin/env bash
# Installs the Debian 12 packages Tarnquill needs to build, test and run.
# Idempotent: packages already present are left alone and apt is not touched at all
# when nothing is missing.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config git
  # core libraries
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
  qcoro-qt6-dev nlohmann-json3-dev libssl-dev qt6-connectivity-dev
  qt6-websockets-dev libboost1.81-dev libcurl4-openssl-dev libqrencode-dev
  # QML modules used by the window at run time
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtqml-workerscript
  qml6-module-qtqml qml6-module-qtquick-shapes qml6-module-qt-labs-settings
  qml6-module-qttest qml6-module-qtquick-dialogs qml6-module-qt5compat-graphicaleffects
  qml6-module-qt-labs-folderlistmodel libgl1-mesa-dri
  # fonts: the UI typeface and Korean glyphs
  fonts-inter fonts-noto-cjk
  # test helpers: a virtual display for the window and screenshots
  xvfb xauth imagemagick
  # independent clients and servers the tests talk to: curl, Python's ftplib and
  # pyftpdlib, and a headless browser for the portal page
  curl python3 python3-pyftpdlib chromium zbar-tools
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# Node and npm run the portal page test; a Node.js installed otherwise (with its own npm)
# is kept, Debian's packages would conflict with it.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    SUDO="sudo"
  else
    echo "install-deps: these packages are missing and there is no sudo to install them: ${missing[*]}" >&2
    exit 1
  fi
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
