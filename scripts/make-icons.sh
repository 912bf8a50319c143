#!/usr/bin/env bash
# Draws the application icons (the same mark as the window icon compiled
# into the executable). Run by hand when the mark changes; the results are
# committed under icons/.
set -euo pipefail
cd "$(dirname "$0")/.."
mk() { # size file
  local s=$1 r=$(( $1 * 6 / 32 )) m=$(( $1 * 3 / 32 ))
  convert -size "${s}x${s}" xc:none -fill '#1e2430' \
    -draw "roundrectangle $m,$m $((s-m-1)),$((s-m-1)) $r,$r" \
    -fill none -stroke '#f2a93b' -strokewidth $(( s * 44 / 320 + 1 )) \
    -draw "polyline $((s*9/32)),$((s*9/32)) $((s/2)),$((s*24/32)) $((s*23/32)),$((s*9/32))" PNG32:"$2"
}
mkdir -p icons
mk 32 icons/32x32.png
mk 128 icons/128x128.png
mk 256 icons/128x128@2x.png
mk 256 /tmp/velmar-icon-256.png
convert icons/32x32.png icons/128x128.png /tmp/velmar-icon-256.png icons/icon.ico
# icns: the "icns" header and two PNG entries (ic07 = 128 px, ic08 = 256 px).
node -e '
const fs=require("fs");
const e=(t,f)=>{const d=fs.readFileSync(f);const h=Buffer.alloc(8);h.write(t,0,"ascii");h.writeUInt32BE(d.length+8,4);return Buffer.concat([h,d]);};
const body=Buffer.concat([e("ic07","icons/128x128.png"),e("ic08","icons/128x128@2x.png")]);
const h=Buffer.alloc(8);h.write("icns",0,"ascii");h.writeUInt32BE(body.length+8,4);
fs.writeFileSync("icons/icon.icns",Buffer.concat([h,body]));'
