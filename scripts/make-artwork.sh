#!/usr/bin/env bash
# Draws the web UI's pictures (logo, backgrounds, hub pictures) at the pixel
# sizes the screens expect. Our own artwork, made here from shapes; skipped
# when the pictures already exist.
set -euo pipefail
out="${1:?output folder}"
mkdir -p "$out/hub"
stamp="$out/.artwork-v1"
[[ -f "$stamp" ]] && exit 0

convert -size 3000x3136 xc:none \
  -fill '#1e2430' -draw "roundrectangle 0,0 2999,3135 420,420" \
  -fill '#f2a93b' -draw "polygon 600,700 1050,700 1500,2200 1950,700 2400,700 1700,2700 1300,2700" \
  -fill '#fbe3b8' -draw "rectangle 600,2850 2400,2950" \
  PNG32:"$out/logo.png"

convert -size 4000x6000 gradient:'#10151f-#2b2140' -rotate 90 \
  -fill '#ffffff10' -draw "circle 4500,1200 4500,2600" -draw "circle 1200,3200 1200,4100" \
  -quality 88 "$out/bg-assets.jpeg"
convert -size 3999x6000 gradient:'#1b2a3a-#5a2f3c' -rotate 90 \
  -fill '#f2a93b30' -draw "polygon 0,3999 2500,1200 4200,3999" \
  -fill '#ffffff18' -draw "circle 4800,900 4800,1900" \
  -quality 92 "$out/bg_mkt.jpeg"

news() {
  convert -size 600x1520 gradient:'#233047-#7a3b4a' -rotate 90 \
    -fill '#f2a93b' -draw "roundrectangle 90,380 560,440 12,12" "$@"
}
news -fill '#ffffff' -draw "rectangle 90,150 900,210" -draw "rectangle 90,240 700,280" \
  -draw "rectangle 90,300 760,330" -quality 90 "$out/hub/news-1.2.jpg"
news -quality 90 "$out/hub/news-1.2-plain.jpg"
convert -size 380x1120 gradient:'#1e2430-#3b5166' -rotate 90 \
  -fill '#f2a93b' -draw "polygon 860,80 940,80 980,200 1020,80 1100,80 1010,300 950,300" \
  -fill '#ffffff' -draw "rectangle 70,120 640,170" -draw "rectangle 70,200 480,230" \
  -quality 90 "$out/hub/update-1.2.jpg"
touch "$stamp"
