// Photo tray and filmstrip figures in the real window (run by hand):
//   xvfb-run -a -s '-screen 0 1920x1080x24' node bench/tray_strip.mjs [build-dir]
// 2,000 generated photos are imported and the tray's grid is scrolled from
// top to bottom and back, a step every frame, once while its thumbnails
// load and once more with them loaded; the slowest frame and the frame
// times are printed beside a plain grid of the same 2,000 loaded thumbnails
// (every cell in the page, no windowing) scrolled alike in the same web
// view. The goal is no frame over 50 ms. Then an album of 100 spreads is
// shown with the filmstrip and the time until every card shows its picture
// is printed: the rendered thumbnail when a spread renderer is installed,
// else the card's own mock-up of photo thumbnails. Cards render once they
// come near the view, so the strip is scrolled on a card's width whenever
// the cards in view show theirs, as a user paging along would.
import fs from 'node:fs';
import path from 'node:path';
import { waitFor } from '../tests/e2e/lib/app.mjs';
import { albumProject } from '../tests/e2e/lib/album.mjs';
import { paintPng } from '../tests/e2e/lib/png.mjs';
import { runWithApp } from './lib/app.mjs';

/** Runs a long async function in the page without holding a driver request open; answers its result. */
async function inPage(s, fn, arg) {
  await s.execute(`window.__benchResult = undefined; Promise.resolve((${fn}).apply(null, arguments)).then((v) => (window.__benchResult = { v }), (e) => (window.__benchResult = { e: String(e) }));`, arg ?? null);
  let r;
  await waitFor('the page', async () => !!(r = await s.execute(() => window.__benchResult ?? null)), 1800000, 250);
  if (r.e) throw new Error(r.e);
  return r.v;
}

const PHOTOS = Number(process.env.BENCH_PHOTOS ?? 2000);
const SPREADS = 100;

// Scrolls an element top to bottom and back, one step per frame; answers the frame times.
const scrollFrames = async (selector) => {
  const el = document.querySelector(selector);
  const step = Math.max(40, Math.round(el.clientHeight / 3));
  const times = [];
  let last = performance.now();
  let dir = 1;
  await new Promise((done) => {
    const frame = (now) => {
      times.push(now - last);
      last = now;
      el.scrollTop += dir * step;
      if (dir === 1 && el.scrollTop + el.clientHeight >= el.scrollHeight - 1) dir = -1;
      else if (dir === -1 && el.scrollTop <= 0) return done();
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
  times.shift();
  const t = times.sort((a, b) => a - b);
  return { frames: t.length, median: t[Math.floor(t.length / 2)], p95: t[Math.floor(t.length * 0.95)], max: t[t.length - 1] };
};

const fmt = (x) => `${x.max.toFixed(1)} ms slowest, median ${x.median.toFixed(1)}, p95 ${x.p95.toFixed(1)} (${x.frames} frames)`;

async function main(app) {
  const dir = path.join(app.root, 'shoot');
  fs.mkdirSync(dir);
  const files = [];
  for (let i = 0; i < PHOTOS; i++) {
    const f = path.join(dir, `p${String(i).padStart(4, '0')}.png`);
    const portrait = i % 3 === 0;
    fs.writeFileSync(f, paintPng(portrait ? 200 : 300, portrait ? 300 : 200, (x, y) => [(x + i) & 255, (y * 2) & 255, (i * 7) & 255, 255]));
    files.push(f);
  }
  const s = await app.startSession();
  await app.waitRoot(s);
  await s.setTimeouts(600000);
  await app.closeHub(s);
  const ids = (await app.invoke('path_ids', { paths: files })).value;
  const layout = { id: 'bench/two', size: '*', name: 'two', ratioWH: 2, slotCount: 2, slots: [{ x: 0.05, y: 0.1, w: 0.4, h: 0.8, ratioWH: 1 }, { x: 0.55, y: 0.1, w: 0.4, h: 0.8, ratioWH: 1 }], texts: [], source: 'velmar' };
  const spreads = Array.from({ length: SPREADS }, (_, k) => ({ id: `b${k}`, templateId: 'bench/two', imageIds: [ids[2 * k], ids[2 * k + 1]], transforms: {}, textEdits: {}, addedTexts: [], typos: [], elements: [] }));
  await s.execute((text, extras) => window.__VELMAR_PROBE__.showAlbum(text, extras), albumProject(spreads), { layouts: [layout] });
  const t0 = Date.now();
  await s.execute((d) => {
    window.__benchImport = window.__VELMAR_PROBE__.importFolder(d).then(() => 'done', (e) => String(e));
    window.__benchImport.then((r) => (window.__benchImported = r));
  }, dir);
  await waitFor('the import', async () => !!(await s.execute(() => window.__benchImported ?? null)), 900000, 500);
  console.log(`import of ${PHOTOS} photos: ${((Date.now() - t0) / 1000).toFixed(1)} s`);

  // The filmstrip: every card showing its picture.
  const thumbs = await inPage(s, async (n) => {
    const start = performance.now();
    const ready = () => {
      const cards = [...document.querySelectorAll('.fs-card')];
      if (cards.length < n) return null;
      const rendered = cards.every((c) => c.querySelector('img.fs-thumb')?.complete);
      const mock = cards.every((c) => [...c.querySelectorAll('img.fs-mock-slot')].every((i) => i.complete && i.naturalWidth > 0) && c.querySelectorAll('img.fs-mock-slot').length > 0);
      return rendered ? 'rendered thumbnails' : mock ? 'mock-ups' : null;
    };
    // Without a renderer no rendered thumbnail ever comes: the mock-ups count once nothing rendered shows for 3 s.
    let mockAt = null;
    for (;;) {
      const r = ready();
      const now = performance.now();
      if (r === 'rendered thumbnails') return { what: r, ms: now - start };
      const track = document.querySelector('.fs-track');
      if (track && document.querySelector('img.fs-thumb')) {
        const view = track.getBoundingClientRect();
        const inView = [...track.querySelectorAll('.fs-card')].filter((c) => {
          const b = c.getBoundingClientRect();
          return b.right > view.left && b.left < view.right;
        });
        if (inView.every((c) => c.querySelector('img.fs-thumb')?.complete)) track.scrollLeft += Math.max(40, inView[0]?.getBoundingClientRect().width ?? 100);
      }
      if (r === 'mock-ups' && mockAt === null) mockAt = now;
      if (mockAt !== null && now - mockAt > 3000 && !document.querySelector('img.fs-thumb')) return { what: 'mock-ups', ms: mockAt - start };
      if (now - start > 120000) {
        const cards = [...document.querySelectorAll('.fs-card')];
        const shown = cards.filter((c) => c.querySelector('img.fs-thumb')?.complete).length;
        return { what: `timeout (${cards.length} cards, ${shown} with a rendered thumbnail)`, ms: now - start };
      }
      await new Promise((res) => setTimeout(res, 20));
    }
  }, SPREADS);
  console.log(`filmstrip of ${SPREADS} spreads: all ${thumbs.what} in ${(thumbs.ms / 1000).toFixed(2)} s after the import`);

  // The tray: the photos tab, the grid scrolled.
  await s.click(await s.find('.props-tab'));
  await waitFor('the tray', async () => (await s.execute(() => document.querySelector('.ip-count')?.textContent ?? '')).startsWith(`${PHOTOS}/`), 60000);
  const tray = await inPage(s, scrollFrames, '.ip-grid');

  // The plain grid: the same thumbnails, every cell in the page.
  // The thumbnails the tray showed, gathered on a slow pass (not timed).
  await inPage(s, async () => {
    const grid = document.querySelector('.ip-grid');
    const seen = new Map();
    for (grid.scrollTop = 0; ; grid.scrollTop += grid.clientHeight / 2) {
      await new Promise((r2) => requestAnimationFrame(() => setTimeout(r2, 0)));
      for (const c of grid.querySelectorAll('.ip-cell')) seen.set(c.dataset.photo, { src: c.querySelector('img')?.src ?? '', w: c.offsetWidth, h: c.offsetHeight });
      if (grid.scrollTop + grid.clientHeight >= grid.scrollHeight - 1) break;
    }
    grid.scrollTop = 0;
    window.__benchThumbs = [...seen.values()];
  });
  // The tray again, its thumbnails loaded as the plain grid's are.
  const warm = await inPage(s, scrollFrames, '.ip-grid');
  await inPage(s, async () => {
    const host = document.createElement('div');
    host.id = 'bench-plain';
    const r = document.querySelector('.ip-grid').getBoundingClientRect();
    Object.assign(host.style, { position: 'fixed', left: `${r.left}px`, top: `${r.top}px`, width: `${r.width}px`, height: `${r.height}px`, overflowY: 'auto', display: 'flex', flexWrap: 'wrap', alignContent: 'flex-start', gap: '6px', zIndex: 9999, background: '#222' });
    for (const im of window.__benchThumbs) {
      const cell = document.createElement('div');
      const img = document.createElement('img');
      img.src = im.src;
      img.loading = 'lazy';
      Object.assign(cell.style, { width: `${im.w}px`, height: `${im.h}px` });
      Object.assign(img.style, { width: '100%', height: '100%', objectFit: 'cover' });
      cell.append(img);
      host.append(cell);
    }
    document.body.append(host);
    await new Promise((r2) => setTimeout(r2, 500));
  });
  const plain = await inPage(s, scrollFrames, '#bench-plain');
  console.log(`tray of ${PHOTOS} photos, first scroll (thumbnails loading): ${fmt(tray)}`);
  console.log(`tray scrolled again (thumbnails loaded): ${fmt(warm)}`);
  console.log(`plain grid of the same loaded thumbnails:  ${fmt(plain)}`);
  console.log(`slowest frame ratio tray / plain, both loaded: ${(warm.max / plain.max).toFixed(2)}; goal ≤ 50 ms: first scroll ${tray.max <= 50 ? 'met' : 'missed'}, loaded ${warm.max <= 50 ? 'met' : 'missed'}`);
}

runWithApp(main);
