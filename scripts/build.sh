#!/usr/bin/env bash
# Builds the web UI into dist/ and then the core, the executable, the tests
# and the benchmarks into build/ (or $VELMAR_BUILD_DIR). With --app only the
# executable is built (what ./run needs).
#
# Steps whose inputs did not change are skipped: the artwork has its own
# stamp, the web build is redone only when a stamp of its input files
# (names, sizes, modification times) or of dist/ differs, and the embedding
# only runs when dist/ changed.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${VELMAR_BUILD_DIR:-build}"
TARGET=()
if [[ "${1:-}" == "--app" ]]; then TARGET=(--target velmar-design-album); fi

./scripts/make-artwork.sh build/artwork

web_stamp() {
  find ui public build/artwork dist index.html package.json package-lock.json vite.config.ts tsconfig.json \
    -type f -printf '%p %s %T@\n' 2>/dev/null | LC_ALL=C sort | sha1sum
}
STAMP=node_modules/.velmar-web-stamp
if [[ ! -f dist/index.html || ! -f "$STAMP" ]] || [[ "$(web_stamp)" != "$(cat "$STAMP")" ]]; then
  rm -f "$STAMP"
  npm run --silent build >/dev/null
  web_stamp >"$STAMP"
fi

if [[ ! -f "$BUILD_DIR/build.ninja" ]]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$BUILD_DIR" -j "${VELMAR_JOBS:-$(nproc)}" "${TARGET[@]}"
