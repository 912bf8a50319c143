// The application root end to end: the start screen in each interface
// language, the close protocol of the page, and a folder import into the
// album store.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { assert, assertEqual, test } from './lib/harness.mjs';
import { newApp, sleep, waitFor } from './lib/app.mjs';
import { decodePng, nonBackgroundShare } from './lib/png.mjs';

/** Where the screenshots of the start screen are kept for a look afterwards. */
const shotDir = (binary) => path.join(path.dirname(binary), 'test-results', 'e2e-shots');

/** Share of pixels within a small distance of an RGB colour. */
function colourShare(img, [r, g, b], tolerance = 12) {
  let hits = 0;
  const n = img.width * img.height;
  for (let i = 0; i < n; i++) {
    const o = i * 4;
    const d = Math.abs(img.pixels[o] - r) + Math.abs(img.pixels[o + 1] - g) + Math.abs(img.pixels[o + 2] - b);
    if (d <= tolerance) hits++;
  }
  return hits / n;
}

/** The box of the first `char` in the element's text, in screenshot pixels. */
function glyphBox(s, selector, char) {
  return s.execute(
    (sel, ch) => {
      const el = document.querySelector(sel);
      const walk = el && document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      for (let n = walk?.nextNode(); n; n = walk.nextNode()) {
        const at = n.data.indexOf(ch);
        if (at < 0) continue;
        const range = document.createRange();
        range.setStart(n, at);
        range.setEnd(n, at + ch.length);
        const r = range.getBoundingClientRect();
        const k = window.devicePixelRatio;
        return { x: r.left * k, y: r.top * k, w: r.width * k, h: r.height * k };
      }
      return null;
    },
    selector,
    char,
  );
}

/**
 * Why the ink in `box` (pixels away from the `ground` colour) is not a plus
 * sign, or null when it is one: two strokes crossing near the middle of the
 * ink, the corners of the ink empty. An empty box, a box outline (the
 * missing-glyph box) or a box of hex digits all fail.
 */
function notAPlus(img, box, ground, tolerance = 90) {
  const x0 = Math.max(0, Math.floor(box.x)), x1 = Math.min(img.width, Math.ceil(box.x + box.w));
  const y0 = Math.max(0, Math.floor(box.y)), y1 = Math.min(img.height, Math.ceil(box.y + box.h));
  const ink = (x, y) => {
    const o = (y * img.width + x) * 4;
    const d = Math.abs(img.pixels[o] - ground[0]) + Math.abs(img.pixels[o + 1] - ground[1]) + Math.abs(img.pixels[o + 2] - ground[2]);
    return d > tolerance;
  };
  let bx0 = x1, bx1 = -1, by0 = y1, by1 = -1;
  for (let y = y0; y < y1; y++)
    for (let x = x0; x < x1; x++)
      if (ink(x, y)) {
        bx0 = Math.min(bx0, x); bx1 = Math.max(bx1, x);
        by0 = Math.min(by0, y); by1 = Math.max(by1, y);
      }
  const w = bx1 - bx0 + 1, h = by1 - by0 + 1;
  if (bx1 < 0 || w < 5 || h < 5) return `ink ${Math.max(w, 0)}×${Math.max(h, 0)} px`;
  const count = (xa, xb, ya, yb) => {
    let n = 0;
    for (let y = ya; y <= yb; y++) for (let x = xa; x <= xb; x++) if (ink(x, y)) n++;
    return n;
  };
  // The fullest row and column: each a stroke across the ink, near its middle.
  let row = by0, col = bx0;
  for (let y = by0; y <= by1; y++) if (count(bx0, bx1, y, y) > count(bx0, bx1, row, row)) row = y;
  for (let x = bx0; x <= bx1; x++) if (count(x, x, by0, by1) > count(col, col, by0, by1)) col = x;
  if (count(bx0, bx1, row, row) < 0.8 * w || Math.abs(row - (by0 + by1) / 2) > h / 4) return `no bar across the middle of ${w}×${h} px`;
  if (count(col, col, by0, by1) < 0.8 * h || Math.abs(col - (bx0 + bx1) / 2) > w / 4) return `no upright through the middle of ${w}×${h} px`;
  const cw = Math.floor(w * 0.3), ch = Math.floor(h * 0.3);
  const corners = [
    [bx0, bx0 + cw - 1, by0, by0 + ch - 1], [bx1 - cw + 1, bx1, by0, by0 + ch - 1],
    [bx0, bx0 + cw - 1, by1 - ch + 1, by1], [bx1 - cw + 1, bx1, by1 - ch + 1, by1],
  ].map(([xa, xb, ya, yb]) => count(xa, xb, ya, yb) / Math.max(1, (xb - xa + 1) * (yb - ya + 1)));
  if (corners.some((c) => c > 0.1)) return `inked corners ${corners.map((c) => c.toFixed(2)).join(' ')}`;
  return null;
}

const startScreens = [
  {
    lang: null,
    name: 'Vietnamese by default',
    texts: ['Vui lòng tạo album để bắt đầu thiết kế.', '＋ Tạo album mới', 'Mở album', 'Từ mẫu'],
    absent: ['Create an album to start designing.', 'New album'],
  },
  {
    lang: 'en',
    name: 'English with pagemora2.lang "en"',
    texts: ['Create an album to start designing.', '＋ New album', 'Open album', 'From a template'],
    absent: ['Vui lòng', 'Tạo album mới', 'Mở album'],
  },
];

for (const c of startScreens) {
  test(`start screen: ${c.name}`, async (ctx) => {
    const app = newApp(ctx, ctx.binary);
    const s = await app.startSession();
    if (c.lang) {
      // The language is read once as the interface loads: set it, then reload.
      await s.execute((lang) => {
        localStorage.setItem('pagemora2.lang', lang);
        setTimeout(() => location.reload(), 0);
      }, c.lang);
      await sleep(300);
      await waitFor('the reloaded page', () =>
        s.execute(() => document.readyState === 'complete' && localStorage.getItem('pagemora2.lang') !== null && !window.__E2E__),
      );
    }
    await app.closeHub();
    const screen = await waitFor('the start screen', () =>
      s.execute(() => {
        const el = document.querySelector('.empty-canvas');
        const logo = el?.querySelector('img');
        if (!el || !logo || !logo.complete || logo.naturalWidth === 0) return null;
        return {
          text: el.innerText,
          buttons: Array.from(el.querySelectorAll('button'), (b) => b.textContent),
          primary: el.querySelector('button.primary')?.textContent ?? null,
          logo: new URL(logo.src).pathname,
          logoWidth: logo.getBoundingClientRect().width,
          font: getComputedStyle(document.documentElement).fontSize,
        };
      }),
    );
    for (const t of c.texts) assert(screen.text.includes(t), `missing "${t}" in ${JSON.stringify(screen.text)}`);
    for (const t of c.absent) assert(!screen.text.includes(t), `"${t}" shown in ${JSON.stringify(screen.text)}`);
    assertEqual(screen.buttons, c.texts.slice(1), 'buttons');
    assertEqual(screen.primary, c.texts[1], 'primary button');
    assertEqual(screen.logo, '/logo.png', 'logo');
    // The style sheet is in force: 13 px text and a 72 px logo.
    assertEqual([screen.font, screen.logoWidth], ['13px', 72], 'styled');

    let img, stats;
    await waitFor(
      'a drawn screenshot',
      async () => {
        img = decodePng(await s.screenshot());
        stats = nonBackgroundShare(img);
        return stats.colours >= 64 && stats.share > 0.01;
      },
      15000,
      300,
    ).catch((e) => {
      throw new Error(`${e.message}; last: ${stats?.colours} colours, ${((stats?.share ?? 0) * 100).toFixed(2)} % drawn`);
    });
    const dir = shotDir(ctx.binary);
    fs.mkdirSync(dir, { recursive: true });
    fs.writeFileSync(path.join(dir, `start-${c.lang ?? 'vi'}.png`), await s.screenshot());
    // The work zone's dark ground fills most of the window and the primary
    // button shows the accent colour.
    assert(colourShare(img, [0x1c, 0x1c, 0x1c], 3) > 0.5, 'work zone background');
    const accent = colourShare(img, [0xd8, 0x90, 0x42], 10);
    assert(accent > 0.0002, `accent colour share ${accent}`);
    // The full-width plus of the primary button is drawn as a plus, not as
    // the empty box of a character no font has.
    const plus = await glyphBox(s, '.empty-canvas button.primary', '＋');
    assert(plus && plus.w > 0 && plus.h > 0, `box of ＋: ${JSON.stringify(plus)}`);
    const why = notAPlus(img, plus, [0xd8, 0x90, 0x42]);
    assert(why === null, `＋ at ${JSON.stringify(plus)} is not drawn as a plus: ${why}`);
  });
}

test('a close request saves and closes within the page protocol', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  const s = await app.startSession();
  await app.waitRoot();
  const t0 = Date.now();
  // The window may be gone before the driver hears back.
  await s
    .execute(() => {
      setTimeout(() => window.__E2E__.invoke('plugin:window|close'), 0);
    })
    .catch(() => {});
  await app.waitLog('exit', 'exit', 10000);
  const ms = Date.now() - t0;
  const log = app.log();
  const count = (m) => log.filter((l) => l === m).length;
  // Held while the album is saved; the page then ends the window itself.
  assertEqual(count('close requested'), 1, 'close requests');
  assertEqual(log.filter((l) => l.startsWith('close watchdog')), [], 'watchdog lines');
  assertEqual(log.filter((l) => l.startsWith('js: close:')), [], 'save at close reported a problem');
  // Work the start set going (a store sync, say) may still log as the process ends.
  const runEvents = log.filter((l) => l === 'exit' || l.startsWith('exit requested'));
  assertEqual(runEvents.slice(-2), ['exit requested code=None', 'exit'], 'run events');
  assert(ms < 2500, `closed after ${ms} ms`);
});

// Photos of distinct sizes, so that each record shows which file it came from.
function makeShoot(root) {
  const dir = path.join(root, 'shoot ảnh');
  const photos = [];
  const put = (rel, w, h, colour) => {
    const file = path.join(dir, rel);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    execFileSync('convert', ['-size', `${w}x${h}`, `gradient:${colour}-white`, '-quality', '85', file]);
    photos.push({ name: path.basename(rel), path: file, width: w, height: h });
  };
  const colours = ['red', 'green', 'blue', 'orange', 'purple', 'teal', 'gray', 'navy', 'olive', 'maroon', 'black', 'pink'];
  colours.forEach((colour, i) => {
    const rel = i < 8 ? `p${String(i + 1).padStart(2, '0')}.jpg` : i < 11 ? `sub/q${i}.JPEG` : `.hidden/h${i}.jpg`;
    put(rel, 60 + 10 * i, 40 + 5 * i, colour);
  });
  fs.writeFileSync(path.join(dir, 'notes.txt'), 'not a photo');
  return { dir, photos };
}

test('importing a folder fills the album store with its photos in order, with progress', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  const s = await app.startSession();
  await app.waitRoot();
  const { dir, photos } = makeShoot(app.root);
  const probe = await s.execute(() => typeof window.__VELMAR_PROBE__);
  assertEqual(probe, 'object', 'the automation probe');
  const toasts = await s.executeAsync(async (folder) => {
    // What the import toast showed while the photos came in.
    const seen = [];
    const obs = new MutationObserver(() => {
      const t = document.querySelector('.import-toast')?.innerText ?? null;
      if (seen[seen.length - 1] !== t) seen.push(t);
    });
    obs.observe(document.body, { subtree: true, childList: true, characterData: true });
    await window.__VELMAR_PROBE__.importFolder(folder);
    await new Promise((r) => setTimeout(r, 50));
    obs.disconnect();
    return seen;
  }, dir);
  const { album, progress } = await s.execute(() => ({
    album: window.__VELMAR_PROBE__.album(),
    progress: window.__VELMAR_PROBE__.progress,
  }));
  const n = photos.length;
  assertEqual(album.images.length, n, 'photos in the album');
  assertEqual(album.importing, false, 'importing flag at the end');
  assertEqual(album.importProgress, null, 'progress at the end');
  const byName = new Map(photos.map((p) => [p.name, p]));
  for (const im of album.images) {
    const p = byName.get(im.name);
    assert(p, `unexpected record ${im.name}`);
    assertEqual([im.path, im.width, im.height], [p.path, p.width, p.height], `record of ${im.name}`);
    assert(/^img_[0-9a-f]{16}$/.test(im.id), `id ${im.id}`);
  }
  assertEqual(new Set(album.images.map((i) => i.id)).size, n, 'distinct ids');
  // Progress: read 0/0 at the start, 0/n once the walk is done, then one step
  // per photo with that photo already in the album, and none at the end.
  const steps = progress.map((e) => (e.progress ? `${e.progress.phase} ${e.progress.done}/${e.progress.total} @${e.photos}` : `none @${e.photos}`));
  const want = ['read 0/0 @0', `read 0/${n} @0`];
  for (let i = 1; i <= n; i++) want.push(`read ${i}/${n} @${i}`);
  want.push(`none @${n}`);
  assertEqual(steps, want, 'progress steps');
  // The toast showed the progress in the interface language.
  const shown = toasts.filter(Boolean);
  const counts = shown.map((t) => /^Đang nạp ảnh… (\d+)\/(\d+)\s*Huỷ$/.exec(t.trim()));
  assert(shown.length > 0 && counts.every(Boolean), `toast texts ${JSON.stringify(shown)}`);
  const done = counts.map((m) => Number(m[1]));
  assert(done.every((d, i) => i === 0 || d >= done[i - 1]), `toast counts go back: ${done}`);
  assertEqual(toasts[toasts.length - 1], null, 'toast gone at the end');
});

test('menu, zoom and keyboard commands reach the album view', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  const s = await app.startSession();
  await app.waitRoot();
  // The window's own keys wait while a dialog is open.
  await app.closeHub();
  const zoomAfter = async (ids) =>
    s.executeAsync(async (list) => {
      for (const id of list) await window.__E2E__.invoke('__test_menu', { id });
      await window.__E2E__.invoke('__test_echo', {});
      await new Promise((r) => setTimeout(r, 20));
      return window.__VELMAR_PROBE__.album().viewZoom;
    }, ids);
  const cases = [
    [['zoom_in'], 1.25],
    [['zoom_in'], 1.5625],
    [['zoom_out', 'zoom_out', 'zoom_out'], 1],
    [['zoom_in', 'zoom_fit'], 1],
  ];
  for (const [ids, want] of cases) assertEqual(await zoomAfter(ids), want, ids.join(' '));
  const actual = await s.executeAsync(async () => {
    let seen = 0;
    window.addEventListener('pagemora:zoom100', () => seen++);
    await window.__E2E__.invoke('__test_menu', { id: 'zoom_100' });
    await new Promise((r) => setTimeout(r, 20));
    return [seen, window.__VELMAR_PROBE__.album().viewZoom];
  });
  assertEqual(actual, [1, 1], 'actual size');
  // The shortcut dispatcher and the window guards listen to the page's keys;
  // the keys the window's menu accelerators take (Ctrl+=) are left to them
  // (menu.test.mjs presses those for real).
  const keys = await s.execute(() => {
    const press = (init) => {
      const e = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
      window.dispatchEvent(e);
      return e.defaultPrevented;
    };
    return {
      zoomIn: press({ key: '=', code: 'Equal', ctrlKey: true }),
      zoomInKeypad: press({ key: '+', code: 'NumpadAdd', ctrlKey: true }),
      zoom: window.__VELMAR_PROBE__.album().viewZoom,
      reload: press({ key: 'r', code: 'KeyR', ctrlKey: true }),
      plain: press({ key: 'k', code: 'KeyK' }),
    };
  });
  assertEqual(keys, { zoomIn: false, zoomInKeypad: true, zoom: 1.25, reload: true, plain: false }, 'keys');
});
