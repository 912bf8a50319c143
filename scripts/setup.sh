#!/usr/bin/env bash
# Everything a fresh Debian 12 machine needs before the build: system
# packages, then the web UI's npm packages from the lock file. Both steps
# skip themselves when nothing changed.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup-system.sh
if [[ ! -f node_modules/.package-lock.json ]] || ! cmp -s package-lock.json node_modules/.velmar-lock; then
  echo "setup: npm ci"
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json node_modules/.velmar-lock
fi
