#!/usr/bin/env bash
# Builds the web UI into dist/ and then the core, the executable, the tests
# and the benchmarks into build/ (or $VELMAR_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${VELMAR_BUILD_DIR:-build}"
./scripts/make-artwork.sh build/artwork
npm run --silent build >/dev/null
if [[ ! -f "$BUILD_DIR/build.ninja" ]]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$BUILD_DIR" -j "${VELMAR_JOBS:-$(nproc)}"
