// The library panel over a large library, in the real window (run by hand):
//   xvfb-run -a -s '-screen 0 1920x1080x24' node bench/library_panel.mjs [build-dir]
// A generated layout library of 5,000 layouts with thumbnails in one
// category. Prints the slowest frame (the longest gap between two animation
// frames) while the panel opens that category (from another tab until every
// cell is in the grid) and while its grid scrolls from top to bottom and
// back, beside the same thumbnails in a plain CSS grid of <img> elements
// (no components, no masonry) scrolled alike in the same web view. The goal
// is no frame over 50 ms.
import { waitFor } from '../tests/e2e/lib/app.mjs';
import { linkLibrary, makeLibrary } from '../tests/e2e/lib/library.mjs';
import { PAGE_CLIENT } from '../tests/e2e/lib/page-client.mjs';
import { runWithApp } from './lib/app.mjs';

const N = 5000;

async function main(app) {
  const lib = makeLibrary(app.root, { layouts: N });
  const s = await app.startSession();
  await app.waitRoot(s);
  await linkLibrary(s, lib);
  await s.execute(() => location.reload());
  await waitFor('the reloaded page', () => s.execute(() => document.readyState === 'complete' && !!window.__VELMAR_PROBE__));
  await s.execute(PAGE_CLIENT);
  await app.waitRoot(s);
  const t0 = Date.now();
  await waitFor('the library listed', () => s.execute(() => document.querySelectorAll('.kho-cell').length > 0), 60000, 200);
  const listed = Date.now() - t0;
  await s.execute(() => document.querySelector('.kho-cat[data-cat="layout-30x30"]').click());
  await waitFor('every cell', () => s.execute((n) => document.querySelectorAll('.kho-grid .kho-cell').length === n, N), 60000, 200);

  const r = await s.executeAsync(async (n) => {
    const frame = () => new Promise((res) => requestAnimationFrame(res));
    const sleep = (ms) => new Promise((res) => setTimeout(res, ms));
    /** Frame gaps while `work` runs (resolves when it is done). */
    const gaps = async (work) => {
      const out = [];
      let last = performance.now();
      let on = true;
      const tick = (t) => {
        out.push(t - last);
        last = t;
        if (on) requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
      const t = performance.now();
      await work();
      const ms = performance.now() - t;
      on = false;
      await frame();
      return { worst: Math.max(...out.slice(1)), frames: out.length, ms };
    };
    const scrollThrough = (el) => async () => {
      const max = el.scrollHeight - el.clientHeight;
      const t0 = performance.now();
      for (;;) {
        const f = (performance.now() - t0) / 4000;
        if (f >= 1) break;
        el.scrollTop = (f < 0.5 ? f * 2 : 2 - f * 2) * max;
        await frame();
      }
    };
    const tabs = document.querySelectorAll('.kho-tab');
    tabs[1].click();
    await sleep(500);
    const open = await gaps(async () => {
      tabs[0].click();
      await frame();
      document.querySelector('.kho-cat[data-cat="layout-30x30"]').click();
      while (document.querySelectorAll('.kho-grid .kho-cell').length < n) await frame();
    });
    await sleep(1500);
    const grid = document.querySelector('.kho-grid');
    const scroll = await gaps(scrollThrough(grid));
    const cols = getComputedStyle(grid).getPropertyValue('--kho-cols');

    // The peer: the same thumbnails in a plain grid in the same place.
    const box = grid.getBoundingClientRect();
    const urls = [...grid.querySelectorAll('img')].map((i) => i.src);
    const peer = document.createElement('div');
    Object.assign(peer.style, {
      position: 'fixed', left: `${box.left}px`, top: `${box.top}px`, width: `${box.width}px`, height: `${box.height}px`,
      overflow: 'auto', zIndex: 99999, background: '#2e2e2e', display: 'grid', gap: '6px', alignContent: 'start',
      gridTemplateColumns: `repeat(${cols || 2}, minmax(0, 1fr))`,
    });
    const peerOpen = await gaps(async () => {
      for (const u of urls) {
        const img = document.createElement('img');
        img.src = u;
        img.loading = 'lazy';
        img.style.width = '100%';
        img.style.aspectRatio = '2';
        peer.appendChild(img);
      }
      document.body.appendChild(peer);
      await frame();
    });
    await sleep(1500);
    const peerScroll = await gaps(scrollThrough(peer));
    peer.remove();
    return { open, scroll, peerOpen, peerScroll, cells: urls.length };
  }, N);
  const f = (x) => `${x.toFixed(1)} ms`;
  console.log(`${N} layouts listed ${listed} ms after the page was up; ${r.cells} thumbnails in the grid`);
  console.log(`opening the category: slowest frame ${f(r.open.worst)} over ${r.open.frames} frames (${f(r.open.ms)})   (plain grid of the same images: ${f(r.peerOpen.worst)}; ratio ${(r.open.worst / r.peerOpen.worst).toFixed(2)})`);
  console.log(`scrolling it through: slowest frame ${f(r.scroll.worst)} over ${r.scroll.frames} frames   (plain grid: ${f(r.peerScroll.worst)}; ratio ${(r.scroll.worst / r.peerScroll.worst).toFixed(2)})`);
  const worst = Math.max(r.open.worst, r.scroll.worst);
  console.log(worst <= 50 ? `goal met: no frame over 50 ms (slowest ${f(worst)})` : `goal missed: a frame of ${f(worst)}`);
}

runWithApp(main);
