#!/usr/bin/env bash
# End-to-end tests of the real executable under Xvfb, driven through
# WebKitWebDriver. Usage: tests/e2e/run.sh BUILD_DIR OUTPUT_JSON
# Always writes OUTPUT_JSON and exits 0; the summary decides.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-build}" 2>/dev/null && pwd || echo "${1:-build}")"
out="${2:-$build/test-results/e2e.json}"
mkdir -p "$(dirname "$out")"
out="$(cd "$(dirname "$out")" && pwd)/$(basename "$out")"
rm -f "$out"

fail_all() {
  printf '{"passed":0,"failed":1,"failures":[%s]}\n' \
    "$(node -e 'process.stdout.write(JSON.stringify("e2e setup: " + process.argv[1]))' "$1")" > "$out"
  echo "e2e setup failed: $1"
  exit 0
}

for tool in xvfb-run WebKitWebDriver node xdotool; do
  command -v "$tool" >/dev/null 2>&1 || fail_all "missing tool: $tool"
done
[[ -x "$build/velmar-design-album" ]] || fail_all "no executable at $build/velmar-design-album"

# The whole run is bounded so that a hang cannot stall the suite (each test has its own time-out;
# on a loaded machine the whole suite takes far longer than ten minutes).
timeout --kill-after=10 "${VELMAR_E2E_BOUND_S:-1500}" xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp -noreset" \
  node "$here/runner.mjs" "$build" "$out"
rc=$?
[[ -s "$out" ]] || fail_all "the e2e runner ended without results (status $rc)"
exit 0
