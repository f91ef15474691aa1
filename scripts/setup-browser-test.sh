#!/usr/bin/env bash
# Set-up of the portal page test: playwright-core from npm into the build folder, to drive
# Debian's chromium (no browser is downloaded). Idempotent; run by `make test`.
set -euo pipefail

BUILD_DIR="${1:-build}"
VERSION=1.66.0
PREFIX="$BUILD_DIR/node"

if [ -f "$PREFIX/node_modules/playwright-core/package.json" ] &&
   grep -q "\"version\": \"$VERSION\"" "$PREFIX/node_modules/playwright-core/package.json"; then
  exit 0
fi
if ! command -v chromium >/dev/null 2>&1; then
  echo "setup-browser-test: chromium is not installed; the portal page test will be skipped"
  exit 0
fi
mkdir -p "$PREFIX"
echo "setup-browser-test: installing playwright-core $VERSION"
PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm install --prefix "$PREFIX" --no-audit --no-fund --silent \
  "playwright-core@$VERSION"
