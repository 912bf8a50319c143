// Writes a layered document with ag-psd itself, so that bench_psd_bench
// also measures files that our own writer did not make (ag-psd's PackBits
// rows, its channel order and its mask records).
//   node ag_psd_write.mjs OUT WIDTH HEIGHT
// 40 layers, PackBits (ag-psd's default): photo-like layers (fine noise over
// gradients, which defeats PackBits) and flat layers (blocks of colour with
// soft edges and holes), masks on every fifth layer, clipped layers, one open
// and one closed group.
import { writeFileSync } from 'node:fs';
import { initializeCanvas, writePsd } from 'ag-psd';

initializeCanvas(
  () => {
    throw new Error('no canvas in this benchmark');
  },
  (width, height) => ({ width, height, data: new Uint8ClampedArray(width * height * 4) }),
);

const [out, W0, H0] = process.argv.slice(2);
const W = Number(W0);
const H = Number(H0);
if (!out || !(W > 0) || !(H > 0)) throw new Error('usage: ag_psd_write.mjs OUT WIDTH HEIGHT');

function flat(w, h, seed) {
  const px = new Uint8ClampedArray(w * h * 4);
  for (let y = 0; y < h; ++y) {
    const by = (y / 24) | 0;
    for (let x = 0; x < w; ++x) {
      const bx = (x / 24) | 0;
      const p = (y * w + x) * 4;
      px[p] = (bx * 3 + by * 5 + seed * 13) & 255;
      px[p + 1] = (bx * 7 + seed * 31) & 255;
      px[p + 2] = (by * 11 + seed * 7) & 255;
      let a = ((((x / 256) | 0) + ((y / 256) | 0)) % 5 === 0) ? 0 : 255;
      if (x > (w * 3) / 4) a = Math.floor((a * (w - x)) / ((w / 4 | 0) + 1));
      px[p + 3] = a;
    }
  }
  return px;
}

function photo(w, h, seed) {
  const px = new Uint8ClampedArray(w * h * 4);
  for (let y = 0; y < h; ++y) {
    for (let x = 0; x < w; ++x) {
      let r = Math.imul(x, 2654435761) ^ Math.imul(y, 2246822519) ^ Math.imul(seed, 3266489917);
      r ^= r >>> 15;
      r = Math.imul(r, 2246822519);
      r ^= r >>> 13;
      const p = (y * w + x) * 4;
      px[p] = ((x / 7 | 0) + (y / 11 | 0) + (r & 15)) & 255;
      px[p + 1] = ((x / 13 | 0) + (y / 5 | 0) + ((r >>> 4) & 15)) & 255;
      px[p + 2] = ((x / 17 | 0) + (y / 9 | 0) + ((r >>> 8) & 15)) & 255;
      // Opaque but for a feathered border.
      const edge = Math.min(x, y, w - 1 - x, h - 1 - y);
      px[p + 3] = edge < 32 ? edge * 8 : 255;
    }
  }
  return px;
}

// Layers are written one after the other: each one's pixels are made when
// the writer first reads them and dropped when it reads the next layer's,
// so that the writer holds one layer's pixels at a time, not 40.
let held = { layer: -1, data: null };
function lazyPixels(layer, width, height, make) {
  return {
    width,
    height,
    get data() {
      if (held.layer !== layer) {
        held = { layer: -1, data: null };
        held = { layer, data: make(width, height, layer) };
      }
      return held.data;
    },
  };
}

const blends = ['normal', 'multiply', 'screen', 'overlay', 'soft light', 'hard light', 'darken', 'lighten', 'color', 'normal'];
const layers = [];
for (let i = 0; i < 40; ++i) {
  const w = Math.floor(W / 4) + ((i * 397) % Math.floor((W * 3) / 4));
  const h = Math.floor(H / 4) + ((i * 271) % Math.floor((H * 3) / 4));
  const left = ((i * 613) % (W - w + 200)) - 100;
  const top = ((i * 419) % (H - h + 200)) - 100;
  const layer = {
    name: `Layer ${i}`,
    left,
    top,
    blendMode: blends[i % 10],
    opacity: (255 - (i % 3) * 40) / 255,
    imageData: lazyPixels(i, w, h, i % 2 === 0 ? photo : flat),
  };
  if (i % 7 === 3) layer.clipping = true;
  if (i % 5 === 0) {
    const mw = w >> 1;
    const mh = h >> 1;
    const m = new Uint8ClampedArray(mw * mh * 4);
    for (let k = 0; k < mw * mh; ++k) {
      const v = k % mw < mw / 2 ? 255 : 96;
      m[k * 4] = m[k * 4 + 1] = m[k * 4 + 2] = v;
      m[k * 4 + 3] = 255;
    }
    layer.mask = { left, top, right: left + mw, bottom: top + mh, defaultColor: 255, imageData: { width: mw, height: mh, data: m } };
  }
  layers.push(layer);
}
const children = [
  ...layers.slice(0, 10),
  { name: 'Group A', opened: true, children: layers.slice(10, 21) },
  ...layers.slice(21, 25),
  { name: 'Group B', opened: false, children: layers.slice(25, 31) },
  ...layers.slice(31),
];
const bytes = writePsd({ width: W, height: H, children }, { noBackground: true });
writeFileSync(out, new Uint8Array(bytes));
console.log(`${out} ${(bytes.byteLength / 1048576).toFixed(1)} MiB`);
