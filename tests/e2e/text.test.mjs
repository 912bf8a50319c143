// The text engine in the real web view, with DejaVu Sans (installed by the
// setup scripts, Vietnamese included): the ink bounds it scans match the
// pixels the laid-out text puts on screen, stacked marks included, and ink
// bounds of a font with a signature outlive the application.
import { assert, assertEqual, test } from './lib/harness.mjs';
import { newApp, sleep, waitFor } from './lib/app.mjs';
import { decodePng } from './lib/png.mjs';

const FONT = 'DejaVu Sans';
const SOURCE = 'file:///usr/share/fonts/truetype/dejavu/DejaVuSans.ttf';

async function startWithEngine(app) {
  const s = await app.startSession();
  await waitFor('the text engine', () => s.execute(() => typeof window.__VELMAR_TEXT__ === 'object'));
  return s;
}

/** Bounds of the dark pixels of a screenshot inside a CSS-pixel rectangle, in CSS pixels. */
function darkBounds(img, rect, dpr) {
  let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
  const [l, t] = [Math.floor(rect.x * dpr), Math.floor(rect.y * dpr)];
  const [r, b] = [Math.ceil((rect.x + rect.w) * dpr), Math.ceil((rect.y + rect.h) * dpr)];
  for (let y = t; y < b; y++)
    for (let x = l; x < r; x++) {
      const o = (y * img.width + x) * 4;
      if (img.pixels[o] + img.pixels[o + 1] + img.pixels[o + 2] > 3 * 128) continue;
      x0 = Math.min(x0, x);
      x1 = Math.max(x1, x);
      y0 = Math.min(y0, y);
      y1 = Math.max(y1, y);
    }
  if (x1 < 0) return null;
  return { left: x0 / dpr - rect.x, top: y0 / dpr - rect.y, right: (x1 + 1) / dpr - rect.x, bottom: (y1 + 1) / dpr - rect.y };
}

test('text engine: Vietnamese ink with stacked marks lands where the screen shows it', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  const s = await startWithEngine(app);
  const page = await s.execute((font) => {
    const T = window.__VELMAR_TEXT__;
    const layout = T.layoutText({ text: 'Ẩm thực Việt\nphở ệ', font, fs: 48, lineHeight: 1.2, align: 'left' });
    // Drawn the way the text node draws: each piece in its font at its pen position.
    const c = document.createElement('canvas');
    c.width = 600;
    c.height = 200;
    Object.assign(c.style, { position: 'fixed', left: '100px', top: '100px', width: '600px', height: '200px', zIndex: 2147483647, background: '#fff' });
    document.body.appendChild(c);
    const g = c.getContext('2d');
    g.fillStyle = '#fff';
    g.fillRect(0, 0, 600, 200);
    g.fillStyle = '#000';
    g.textBaseline = 'alphabetic';
    const ox = 20;
    const oy = 20;
    for (const line of layout.lines)
      for (const p of line.pieces) {
        g.font = p.css;
        g.fillText(p.text, ox + p.x + p.xs[0], oy + p.y);
      }
    const ink = T.inkBounds(layout);
    const css = T.cssFont(font, 48);
    const marks = Object.fromEntries(['A', 'Â', 'Ẩ', 'e', 'ệ'].map((ch) => [ch, T.textMetrics.ink(ch, css, 0)]));
    const r = c.getBoundingClientRect();
    return {
      ink: { left: ink.left + ox, top: ink.top + oy, right: ink.right + ox, bottom: ink.bottom + oy },
      rect: { x: r.x, y: r.y, w: r.width, h: r.height },
      dpr: window.devicePixelRatio,
      marks,
      lines: layout.lines.map((l) => ({ top: l.top, baseline: l.baseline, width: l.width })),
    };
  }, FONT);
  await s.executeAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 50)))));
  const shot = decodePng(await s.screenshot());
  const seen = darkBounds(shot, page.rect, page.dpr);
  assert(seen, 'the text is on screen');
  for (const side of ['left', 'top', 'right', 'bottom'])
    assert(Math.abs(seen[side] - page.ink[side]) <= 1.5, `ink ${side}: engine ${page.ink[side].toFixed(2)}, screen ${seen[side].toFixed(2)}`);

  const { A, Â, Ẩ, e, ệ } = page.marks;
  assert(Â.asc > A.asc + 4 && Ẩ.asc > Â.asc + 3, `stacked marks rise: A ${A.asc}, Â ${Â.asc}, Ẩ ${Ẩ.asc}`);
  assert(ệ.asc > e.asc + 4 && ệ.desc > e.desc + 4, `a letter with a mark above and one below: e ${JSON.stringify(e)}, ệ ${JSON.stringify(ệ)}`);
  assertEqual(page.lines.map((l) => Math.round(l.top * 1000) / 1000), [0, 57.6], 'line tops');
  assert(page.lines[0].width > page.lines[1].width, 'visible widths per line');
});

test('text engine: stored ink bounds of a font with a signature outlive the application', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  let s = await startWithEngine(app);
  const first = await s.executeAsync(
    async (font, source) => {
      const T = window.__VELMAR_TEXT__;
      await T.warmed;
      const sig = T.registerFontSignature(font, source);
      const small = T.textMetrics.ink('Việt', T.cssFont(font, 12), 0);
      const large = T.textMetrics.ink('Việt', T.cssFont(font, 48), 0);
      await T.flushTextMeasureStore();
      const db = await new Promise((ok, no) => {
        const req = indexedDB.open('vr-text-measure', 1);
        req.onsuccess = () => ok(req.result);
        req.onerror = () => no(req.error);
      });
      const keys = await new Promise((ok) => {
        const r = db.transaction('ink').objectStore('ink').getAllKeys();
        r.onsuccess = () => ok(r.result);
      });
      // A marked value, to tell a stored answer from a fresh scan after the restart.
      await new Promise((ok) => {
        const tx = db.transaction('ink', 'readwrite');
        tx.objectStore('ink').put([1, 2, 3, 4], keys[0]);
        tx.oncomplete = ok;
      });
      db.close();
      return { sig, keys, ratio: large.asc / small.asc };
    },
    FONT,
    SOURCE,
  );
  assertEqual(first.keys, [`${first.sig}|100px "${FONT}", "EB Garamond", Georgia, serif|0|Việt`], 'one stored entry for 12 px and 48 px');
  assert(Math.abs(first.ratio - 4) < 1e-9, `ink scales with the size: ${first.ratio}`);

  await s.delete();
  await sleep(300);
  s = await startWithEngine(app);
  const second = await s.executeAsync(
    async (font, source) => {
      const T = window.__VELMAR_TEXT__;
      const warmed = await T.warmed;
      T.registerFontSignature(font, source);
      const ink = T.textMetrics.ink('Việt', T.cssFont(font, 50), 0);
      await T.clearTextMeasureCache();
      const left = await new Promise((ok) => {
        const req = indexedDB.open('vr-text-measure', 1);
        req.onsuccess = () => {
          const r = req.result.transaction('ink').objectStore('ink').count();
          r.onsuccess = () => ok(r.result);
        };
      });
      return { warmed, ink, left };
    },
    FONT,
    SOURCE,
  );
  assertEqual(second.warmed, 1, 'entries loaded at start');
  assertEqual(second.ink, { left: 0.5, right: 1, asc: 1.5, desc: 2 }, 'the stored bounds at 50 px');
  assertEqual(second.left, 0, 'entries left after clearing');
});
