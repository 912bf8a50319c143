#!/usr/bin/env bash
# Everything a fresh Debian 12 machine needs before the build: system
# packages, then the web UI's npm packages from the lock file. Both steps
# skip themselves when nothing changed.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup-system.sh
# The web UI's build tools need Node.js 20 or newer.
node_major=$(node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0)
if (( node_major < 20 )); then
  echo "setup: Node.js 20 or newer is needed to build the interface (found: $(node --version 2>/dev/null || echo none))" >&2
  exit 1
fi
if [[ ! -f node_modules/.package-lock.json ]] || ! cmp -s package-lock.json node_modules/.velmar-lock; then
  echo "setup: npm ci"
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json node_modules/.velmar-lock
fi
