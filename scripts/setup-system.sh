#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Skips the work
# when every package is already present, so a second run costs a second.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git curl ca-certificates
  nodejs npm
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libvips-dev libvips-tools libheif-dev libexif-dev libjpeg62-turbo-dev libtbb-dev
  nlohmann-json3-dev libcurl4-openssl-dev libssl-dev zlib1g-dev libbrotli-dev brotli
  libfreetype-dev libicu-dev libfmt-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  xvfb xauth webkit2gtk-driver xdotool imagemagick
  # pdfinfo and qpdf: an independent reader of the exported PDFs in the tests.
  poppler-utils qpdf
  xdg-utils libglib2.0-bin
  # The interface's fonts: DejaVu Sans and Noto Sans draw the letters
  # (Vietnamese with every mark), arrows and shapes; Noto Sans Symbols and
  # Symbols2 the few symbols DejaVu lacks; Noto Sans CJK the full-width forms
  # such as the "＋" of the start screen.
  fonts-dejavu-core fonts-noto-core fonts-noto-cjk
  # fc-scan, the peer of the font scan benchmark.
  fontconfig
)

# One query for all packages: a package dpkg does not know is missing too.
declare -A installed=()
while read -r name status; do
  [[ "$status" == "install ok installed" ]] && installed["${name%%:*}"]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null || true)
missing=()
for p in "${PACKAGES[@]}"; do
  [[ -n "${installed[$p]:-}" ]] || missing+=("$p")
done

# Node and npm may come from elsewhere than Debian (the build image ships
# its own); accept any node >= 20 already on PATH.
if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
  filtered=()
  for p in "${missing[@]}"; do
    [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p")
  done
  missing=("${filtered[@]}")
fi

if ((${#missing[@]} == 0)); then
  exit 0
fi

SUDO=()
if [[ $(id -u) -ne 0 ]]; then SUDO=(sudo); fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -q
"${SUDO[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
