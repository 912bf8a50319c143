#!/usr/bin/env bash
# Installs the PSD readers that bench_psd_bench runs beside ours: psd-tools
# (Debian package) and ag-psd (npm, pinned in bench/peers/package-lock.json).
# Bench only: neither ./test nor the application needs them.
set -euo pipefail
cd "$(dirname "$0")/peers"
if ! dpkg-query -W -f='${Status}' python3-psd-tools 2>/dev/null | grep -q "install ok installed"; then
  SUDO=()
  if [[ $(id -u) -ne 0 ]]; then SUDO=(sudo); fi
  "${SUDO[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y -qq python3-psd-tools
fi
if [[ ! -f node_modules/.package-lock.json ]] || ! cmp -s package-lock.json node_modules/.velmar-lock; then
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json node_modules/.velmar-lock
fi
echo "bench peers ready: psd-tools $(/usr/bin/python3 -c 'import psd_tools.version as v; print(v.__version__)'), ag-psd $(node -p 'require("./node_modules/ag-psd/package.json").version')"
