// The spread canvas in the real window: a generated album with every layer
// kind (photo frames with crops and filters, a background photo, layout
// plates, layout and added texts, a typography preset, elements with tones,
// shapes, blend modes, clipping and layer styles), paged through with the
// keyboard; pixels read back from the drawn canvas (which its local-file
// pictures must not taint) are checked against the colours they must have.
import fs from 'node:fs';
import path from 'node:path';
import { assert, test } from './lib/harness.mjs';
import { newApp, sleep, waitFor } from './lib/app.mjs';
import { BACK, MODES, readStagePixels, showLayerKindsAlbum, SRC } from './lib/layerAlbum.mjs';

const PAGE_DOWN = '\uE00F';
const CONTROL = '\uE009';

// ---------------------------------------------------------------- the blend modes, as the compositing standard defines them

const sep = {
  multiply: (b, s) => b * s,
  screen: (b, s) => b + s - b * s,
  overlay: (b, s) => (b <= 0.5 ? 2 * s * b : 1 - 2 * (1 - s) * (1 - b)),
  darken: Math.min,
  lighten: Math.max,
  'hard-light': (b, s) => (s <= 0.5 ? 2 * b * s : 1 - 2 * (1 - b) * (1 - s)),
  'soft-light': (b, s) => {
    if (s <= 0.5) return b - (1 - 2 * s) * b * (1 - b);
    const d = b <= 0.25 ? ((16 * b - 12) * b + 4) * b : Math.sqrt(b);
    return b + (2 * s - 1) * (d - b);
  },
};
const lum = ([r, g, b]) => 0.3 * r + 0.59 * g + 0.11 * b;
function clipColor(c) {
  const l = lum(c);
  const n = Math.min(...c);
  const x = Math.max(...c);
  let out = c;
  if (n < 0) out = out.map((v) => l + ((v - l) * l) / (l - n));
  if (x > 1) out = out.map((v) => l + ((v - l) * (1 - l)) / (x - l));
  return out;
}
const setLum = (c, l) => clipColor(c.map((v) => v + (l - lum(c))));
function setSat(c, s) {
  const idx = [0, 1, 2].sort((a, b) => c[a] - c[b]);
  const out = [0, 0, 0];
  const [lo, mid, hi] = idx;
  if (c[hi] > c[lo]) {
    out[mid] = ((c[mid] - c[lo]) * s) / (c[hi] - c[lo]);
    out[hi] = s;
  }
  return out;
}
const sat = (c) => Math.max(...c) - Math.min(...c);
function blend(mode, B, S) {
  const b = B.map((v) => v / 255);
  const s = S.map((v) => v / 255);
  let out;
  if (sep[mode]) out = b.map((v, i) => sep[mode](v, s[i]));
  else if (mode === 'saturation') out = setLum(setSat(b, sat(s)), lum(b));
  else out = setLum(s, lum(b));
  return out.map((v) => Math.round(v * 255));
}

// ---------------------------------------------------------------- reading the canvas

let shots = '';

const near = (a, b, tol) => a.length >= 3 && [0, 1, 2].every((i) => Math.abs(a[i] - b[i]) <= tol);

/** Waits until every point has its colour; then reports the ones that do not. */
async function expectColours(s, what, checks, tol = 6, timeoutMs = 8000) {
  let got;
  const t0 = Date.now();
  do {
    got = await readStagePixels(s, checks.map((c) => c[1]));
    assert(Array.isArray(got), `${what}: the canvas cannot be read: ${got}`);
    if (checks.every((c, i) => c[2](got[i]))) return;
    await sleep(150);
  } while (Date.now() - t0 < timeoutMs);
  const bad = checks.map((c, i) => (c[2](got[i]) ? null : `${c[0]} at ${c[1]}: ${got[i]}`)).filter(Boolean);
  if (shots) {
    fs.mkdirSync(shots, { recursive: true });
    fs.writeFileSync(path.join(shots, `canvas-${what.replace(/\W+/g, '-')}.png`), await s.screenshot());
  }
  assert(false, `${what}: ${bad.join('; ')}`);
}

const is = (want, tol = 6) => (px) => near(px, want, tol);
const not = (want, tol = 30) => (px) => !near(px, want, tol);

test('canvas: every layer kind drawn as it must be, read back from the window', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  shots = path.join(path.dirname(ctx.binary), 'test-results', 'e2e-shots');
  const s = await app.startSession();
  await showLayerKindsAlbum(app, s);
  // The bleed guides are drawn over the spread; Ctrl+H hides them.
  await s.pressKeys([[CONTROL, 'h']]);
  // The editor panel folds away (Ctrl+B), so that the stage keeps the room its thin lines are read at.
  await s.pressKeys([[CONTROL, 'b']]);
  await waitFor('the editor panel folded', () => s.execute(() => !document.querySelector('.pn-side')));

  // 1. Blend modes: each element over the same background.
  await expectColours(
    s,
    'blend modes',
    MODES.map((m, i) => [m, [0.02 + i * 0.105 + 0.04, 0.3 + 0.08], is(blend(m, BACK, SRC), 5)]),
  );

  // 2. Clipping and layer styles.
  await s.pressKeys([PAGE_DOWN]);
  const ptPx = await s.execute(() => {
    const c = document.querySelector('.cv-stage canvas');
    const h = c.getBoundingClientRect().height;
    return ((h / 30) * 2.54) / 72 / h;
  });
  const pt = (n) => n * ptPx; // points as a fraction of the stage height
  const x = (n) => pt(n) / 2; // … and of its width (the stage is twice as wide)
  await expectColours(s, 'clipping and styles', [
    ['clipped inside its base', [0.12, 0.2], is([200, 0, 0])],
    ['clipped outside its base', [0.17, 0.4], is(BACK)],
    ['base beside the clipped layer', [0.07, 0.15], is([0, 200, 0])],
    ['outside stroke', [0.4 + x(3), 0.2], is([0, 0, 0], 20)],
    ['stroke leaves the inside', [0.35, 0.2], is([255, 255, 255])],
    ['hard shadow down right', [0.6 + x(4), 0.2 + pt(8)], is([0, 0, 0], 20)],
    ['no shadow up left', [0.5 - x(3), 0.2], is(BACK)],
    ['hard glow', [0.8 + x(3), 0.2], is([0, 255, 0], 20)],
    ['colour overlay', [0.1, 0.65], is([0, 0, 255])],
    ['gradient overlay dark at the bottom', [0.35, 0.55 + 0.19], (p) => p[0] < 40],
    ['gradient overlay light at the top', [0.35, 0.56], (p) => p[0] > 215],
    ['multiply clipped into its base', [0.64, 0.7], is(blend('multiply', [200, 200, 100], [100, 200, 250]), 5)],
    ['clipped member outside its base', [0.67, 0.78], is(BACK)],
  ]);

  // 3. Photos: crops, turns, flips and filters.
  await s.pressKeys([PAGE_DOWN]);
  const cell = (i, fx, fy) => [0.02 + (i % 6) * 0.165 + fx * 0.15, 0.05 + Math.floor(i / 6) * 0.4 + fy * 0.3];
  const RED = [220, 20, 20];
  const BLUE = [20, 20, 220];
  const ctr = (v) => Math.round(((v / 255 - 0.5) * 2.25 + 0.5) * 255);
  await expectColours(s, 'photos', [
    ['panned left: the photo\'s right half shows', cell(0, 0.2, 0.5), is(BLUE)],
    ['turned a quarter: red on top', cell(1, 0.5, 0.15), is(RED)],
    ['turned a quarter: blue below', cell(1, 0.5, 0.85), is(BLUE)],
    ['mirrored: blue on the left', cell(2, 0.2, 0.5), is(BLUE)],
    ['mirrored: red on the right', cell(2, 0.8, 0.5), is(RED)],
    ['black and white', cell(3, 0.5, 0.5), is([102, 102, 102], 3)],
    ['brightened', cell(4, 0.5, 0.5), is([151, 151, 151], 3)],
    ['half opaque over the page', cell(5, 0.5, 0.5), is([255, 128, 128], 4)],
    ['circle: the corner is the page', cell(6, 0.97, 0.97), is([255, 255, 255])],
    ['circle: the centre is the photo', cell(6, 0.5, 0.5), is([255, 0, 0])],
    ['fade: opaque at the top', cell(7, 0.5, 0.03), is([255, 0, 0], 20)],
    ['fade: clear at the bottom', cell(7, 0.5, 0.97), is([255, 255, 255], 20)],
    ['border', cell(8, 0.5, 0.005), is([0, 0, 0], 25)],
    ['contrast', cell(9, 0.5, 0.5), is([ctr(100), ctr(100), ctr(100)], 3)],
    ['contain: the page above', cell(10, 0.5, 0.1), is([255, 255, 255])],
    ['contain: the photo in the middle', cell(10, 0.3, 0.5), is(RED)],
    ['mask keeps the left half', cell(11, 0.25, 0.5), is([255, 0, 0])],
    ['mask drops the right half', cell(11, 0.75, 0.5), is([255, 255, 255])],
  ]);

  // 4. Plates, texts, a preset, elements, the spread's own background.
  await s.pressKeys([PAGE_DOWN]);
  await expectColours(s, 'plates and layers', [
    ['a baked text shown by its plate', [0.15, 0.15], is([0, 0, 0], 10)],
    ['a deleted baked text leaves a hole', [0.15, 0.35], is(blend('multiply', [250, 250, 250], [255, 128, 128]), 4)],
    ['left half tinted', [0.4, 0.4], is(blend('multiply', [250, 250, 250], [255, 128, 128]), 4)],
    ['right half tinted', [0.95, 0.95], is(blend('multiply', [250, 250, 250], [128, 128, 255]), 4)],
    ['preset decoration', [0.45, 0.7], is([0, 160, 0])],
    ['tone turns red cyan', [0.64, 0.68], is([0, 200, 200], 8)],
    ['shape fill', [0.825, 0.7], is([255, 0, 255])],
    ['shape outside its star', [0.752, 0.552], not([255, 0, 255])],
  ]);
  const ink = await s.execute(() => {
    const c = document.querySelector('.cv-stage canvas');
    const g = c.getContext('2d');
    const d = g.getImageData(Math.floor(0.55 * c.width), Math.floor(0.05 * c.height), Math.floor(0.3 * c.width), Math.floor(0.2 * c.height)).data;
    let dark = 0;
    for (let i = 0; i < d.length; i += 4) if (d[i] + d[i + 1] + d[i + 2] < 120) dark++;
    return dark / (d.length / 4);
  });
  assert(ink > 0.15, `the added text's ink covers its box: ${ink.toFixed(3)}`);

  // 5. A background photo, a layout's frame shadow, and print resolution from the photo records.
  await s.pressKeys([PAGE_DOWN]);
  const badge = await s.execute(() => {
    const c = document.querySelector('.cv-stage canvas');
    const k = c.width / c.getBoundingClientRect().width;
    return { dx: (7 * k) / c.width, dy: (13 * k) / c.height };
  });
  await expectColours(
    s,
    'background photo, shadow and print resolution',
    [
      ['background photo', [0.45, 0.5], is([90, 160, 90])],
      ['frame shadow', [0.355, 0.5], is([0, 0, 0], 10)],
      ['a 600 px photo over 15 cm is flagged', [0.05 + badge.dx, 0.1 + badge.dy], is([0xef, 0x44, 0x44], 12)],
      ['a 3000 px photo over 30 cm is not', [0.5 + badge.dx, badge.dy], is([0, 200, 250])],
    ],
    6,
    15000,
  );
});
