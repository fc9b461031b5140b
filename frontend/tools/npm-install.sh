#!/bin/sh
# Installs the pinned test tools (TypeScript, playwright-core) from the
# lockfile into the given folder, unless that lockfile is already installed.
# Never downloads a browser: the tests use the system's Chromium.
set -eu
dir=$1
cd "$dir"
if [ -f node_modules/.q2-installed-lock ] && cmp -s package-lock.json node_modules/.q2-installed-lock; then
  echo "npm packages up to date"
  exit 0
fi
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
npm ci --ignore-scripts --no-audit --no-fund
cp package-lock.json node_modules/.q2-installed-lock
