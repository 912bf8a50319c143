// Reopening and saving a big album in the real window (run by hand):
//   xvfb-run -a -s '-screen 0 1920x1080x24' node bench/album_reopen.mjs [build-dir] [runs, default 3]
// 2,000 generated photos (BENCH_PHOTOS) are imported once, so that the core
// knows them, and an album file of 100 spreads holding all of them is
// written. Each run opens a fresh copy of it from File › Open Recent and
// prints the time from the click until the album is on screen with every
// photo record and no import progress, and until the filmstrip's cards in
// view show their pictures; then File › Save (Ctrl+S's action) and the time until
// the album shows "saved", and the same for a real Ctrl+S typed into the
// window (xdotool; the window is placed on the screen). The floors, in the same run: the core's records of the same
// photos read through the bridge into the page (import_files on a bare
// channel, nothing stored), and the same project text written with one
// save_project call. Goals: open ≤ 2 s, save ≤ 200 ms.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { waitFor } from '../tests/e2e/lib/app.mjs';
import { albumProject } from '../tests/e2e/lib/album.mjs';
import { paintPng } from '../tests/e2e/lib/png.mjs';
import { placeWindow, xdo } from '../tests/e2e/lib/x11.mjs';
import { runWithApp } from './lib/app.mjs';

const PHOTOS = Number(process.env.BENCH_PHOTOS ?? 2000);
const SPREADS = 100;
const RUNS = Number(process.argv[3] ?? 3);

/** Runs a long async function in the page without holding a driver request open; answers its result. */
async function inPage(s, fn, ...args) {
  await s.execute(
    `window.__benchResult = undefined; Promise.resolve((${fn}).apply(null, arguments)).then((v) => (window.__benchResult = { v }), (e) => (window.__benchResult = { e: String(e) }));`,
    ...args,
  );
  let r;
  await waitFor('the page', async () => !!(r = await s.execute(() => window.__benchResult ?? null)), 1800000, 100);
  if (r.e) throw new Error(r.e);
  return r.v;
}

// The core's records of the paths through the bridge into the page; answers ms.
async function bareImport(paths) {
  const ch = window.__E2E__.channel();
  const t0 = performance.now();
  const run = window.__E2E__.invoke('import_files', { paths, onEvent: ch.arg });
  for (;;) {
    if (ch.recs.some((r) => r.kind === 'done')) break;
    await new Promise((r) => setTimeout(r, 1));
  }
  const ms = performance.now() - t0;
  await run;
  return { ms, images: ch.recs.filter((r) => r.kind === 'image').length };
}

// Clicks the recent album and waits until it is on screen with every record, then its filmstrip drawn.
async function openAndWait(file, n) {
  const item = document.querySelector(`.cmenu-recent[data-cmd="recent:${CSS.escape(file)}"]`) ?? [...document.querySelectorAll('.cmenu-recent')].find((e) => e.dataset.cmd === `recent:${file}`);
  if (!item) throw new Error('no recent item');
  const p = window.__VELMAR_PROBE__;
  const t0 = performance.now();
  item.click();
  let open = null;
  let drawn = null;
  for (;;) {
    const now = performance.now();
    if (open === null && p.project().path === file && !p.album().importProgress && p.album().images.length >= n) open = now - t0;
    if (open !== null && drawn === null) {
      const track = document.querySelector('.fs-track');
      const view = track?.getBoundingClientRect();
      const cards = track ? [...track.querySelectorAll('.fs-card')].filter((c) => c.getBoundingClientRect().left < view.right) : [];
      const imgs = cards.flatMap((c) => [...c.querySelectorAll('img')]);
      if (cards.length > 0 && imgs.length > 0 && imgs.every((i) => i.complete && i.naturalWidth > 0)) drawn = now - t0;
    }
    if (open !== null && (drawn !== null || now - t0 > open + 20000)) break;
    if (now - t0 > 600000) throw new Error('the album did not open');
    await new Promise((r) => setTimeout(r, 5));
  }
  return { open, drawn, images: p.album().images.length, spreads: p.album().spreadCount };
}

// Watches the save state from now on; answers the ms from "saving" (or the start) to "saved".
function watchSave() {
  const p = window.__VELMAR_PROBE__;
  const w = (window.__benchSave = { start: performance.now(), saving: null, saved: null });
  const tick = () => {
    const st = p.project().saveState;
    if (st === 'saving' && w.saving === null) w.saving = performance.now();
    if (st === 'saved' && w.saving !== null) return (w.saved = performance.now());
    if (performance.now() - w.start > 60000) return;
    setTimeout(tick, 1);
  };
  tick();
}

async function floorSave(file) {
  const text = await window.__E2E__.invoke('open_project', { path: file });
  const t0 = performance.now();
  const again = JSON.stringify(JSON.parse(text));
  const t1 = performance.now();
  await window.__E2E__.invoke('save_project', { path: `${file}.floor`, content: again });
  return { serialise: t1 - t0, write: performance.now() - t1, bytes: again.length };
}

const stats = (xs) => {
  const t = [...xs].sort((a, b) => a - b);
  return `median ${t[Math.floor(t.length / 2)].toFixed(0)} ms (range ${t[0].toFixed(0)}–${t[t.length - 1].toFixed(0)})`;
};

async function main(app) {
  const load0 = os.loadavg();
  const dir = path.join(app.root, 'shoot');
  fs.mkdirSync(dir);
  const files = [];
  for (let i = 0; i < PHOTOS; i++) {
    const f = path.join(dir, `p${String(i).padStart(4, '0')}.png`);
    const portrait = i % 3 === 0;
    fs.writeFileSync(f, paintPng(portrait ? 200 : 300, portrait ? 300 : 200, (x, y) => [(x + i) & 255, (y * 2) & 255, (i * 7) & 255, 255]));
    files.push(f);
  }
  // On screen, so that a real Ctrl+S reaches the shell's accelerator.
  app.env.VELMAR_TEST_OFFSCREEN = '0';
  const s = await app.startSession();
  await app.waitRoot(s);
  await s.setTimeouts(600000);
  await app.closeHub(s);
  const wid = await placeWindow(app);

  const cold = await inPage(s, bareImport, files);
  console.log(`cold import of ${cold.images} photos through the bridge (fills the core's cache): ${cold.ms.toFixed(0)} ms`);
  const ids = (await app.invoke('path_ids', { paths: files })).value;
  const spreads = Array.from({ length: SPREADS }, (_, k) => ({ id: `b${k}`, templateId: '', imageIds: [ids[2 * k], ids[2 * k + 1]], transforms: {}, textEdits: {}, addedTexts: [], typos: [], elements: [] }));
  const text = JSON.stringify({ ...JSON.parse(albumProject(spreads)), imagePaths: files });
  const albums = Array.from({ length: RUNS }, (_, r) => path.join(app.root, 'albums', `Lớn ${r + 1}.album`));
  fs.mkdirSync(path.dirname(albums[0]), { recursive: true });
  for (const f of albums) fs.writeFileSync(f, text);
  await s.execute((list) => {
    const now = Date.now();
    localStorage.setItem('pagemora2.recents', JSON.stringify(list.map((p, i) => ({ path: p, name: p.split('/').pop().replace(/\.album$/, ''), size: '30x30', openedAt: now - i }))));
  }, albums);

  const rows = { floorOpen: [], open: [], drawn: [], floorSave: [], save: [], key: [] };
  for (const [r, file] of albums.entries()) {
    const floor = await inPage(s, bareImport, files);
    await waitFor('the File menu', async () => !!(await s.find('.cmenu-file')));
    await s.click(await s.find('.cmenu-file'));
    await s.hover(await waitFor('Open Recent', () => s.find('.cmenu-item-wrap')));
    await waitFor('the recent album', () => s.execute((f) => [...document.querySelectorAll('.cmenu-recent')].some((e) => e.dataset.cmd === `recent:${f}`), file));
    const o = await inPage(s, openAndWait, file, PHOTOS);
    if (o.images !== PHOTOS || o.spreads !== SPREADS) throw new Error(`opened ${o.images} photos, ${o.spreads} spreads`);
    // Autosave after the open settles first, so that Ctrl+S saves alone.
    await waitFor('settled', async () => (await s.execute(() => window.__VELMAR_PROBE__.project().saveState)) === 'saved', 60000);
    // Save from the File menu: the same action as Ctrl+S, which the shell's
    // accelerator (not the page) takes in the real window.
    await s.click(await s.find('.cmenu-file'));
    await waitFor('File › Save', () => s.find('.cmenu-drop [data-cmd="file_save"]'));
    await s.execute(watchSave);
    await s.execute(() => {
      window.__benchSave.click = performance.now();
      document.querySelector('.cmenu-drop [data-cmd="file_save"]').click();
    });
    const w = await waitFor('saved', () => s.execute(() => (window.__benchSave.saved ? window.__benchSave : null)), 60000, 5);
    const wall = w.saved - w.click;
    const saveMs = w.saved - w.saving;
    // And Ctrl+S itself, typed into the window: from the key to "saved".
    // (A key the window took no notice of, before its focus came, is typed again.)
    await s.execute(() => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));
    let keyMs = null;
    for (let k = 0; k < 4 && keyMs === null; k++) {
      xdo('windowfocus', '--sync', wid);
      await s.execute(watchSave);
      const k0 = Date.now();
      xdo('key', '--clearmodifiers', 'ctrl+s');
      const w2 = await waitFor('saved by Ctrl+S', () => s.execute(() => (window.__benchSave.saved ? window.__benchSave.saved + performance.timeOrigin : null)), 3000, 5).catch(() => null);
      if (w2 !== null) keyMs = w2 - k0;
    }
    if (keyMs === null) throw new Error('Ctrl+S did not save');
    const fs0 = await inPage(s, floorSave, file);
    const bytes = fs.statSync(file).size;
    rows.floorOpen.push(floor.ms);
    rows.open.push(o.open);
    if (o.drawn !== null) rows.drawn.push(o.drawn);
    rows.floorSave.push(fs0.serialise + fs0.write);
    rows.save.push(saveMs);
    rows.key.push(keyMs);
    console.log(
      `run ${r + 1}: open ${o.open.toFixed(0)} ms (filmstrip in view drawn ${o.drawn === null ? 'not within 20 s' : `${o.drawn.toFixed(0)} ms`}); ` +
        `floor: the core's ${floor.images} records into the page ${floor.ms.toFixed(0)} ms, ratio ${(o.open / floor.ms).toFixed(1)}; ` +
        `File › Save "saving" → "saved" ${saveMs.toFixed(0)} ms (click → "saved" ${wall.toFixed(0)} ms; Ctrl+S key → "saved" ${keyMs.toFixed(0)} ms) for ${(bytes / 1024).toFixed(0)} KB; ` +
        `floor: parse+serialise ${fs0.serialise.toFixed(0)} ms + one save_project ${fs0.write.toFixed(0)} ms, ratio ${(saveMs / (fs0.serialise + fs0.write)).toFixed(1)}`,
    );
  }
  console.log(`${PHOTOS} photos, ${SPREADS} spreads, ${RUNS} runs; load average at start ${load0.map((x) => x.toFixed(1)).join(' ')}, at end ${os.loadavg().map((x) => x.toFixed(1)).join(' ')}, ${os.cpus().length} CPUs`);
  console.log(`open: ${stats(rows.open)}; floor ${stats(rows.floorOpen)}; goal ≤ 2000 ms ${Math.max(...rows.open) <= 2000 ? 'met' : 'missed'}`);
  if (rows.drawn.length) console.log(`filmstrip in view drawn: ${stats(rows.drawn)}`);
  console.log(`save: ${stats(rows.save)}; floor ${stats(rows.floorSave)}; goal ≤ 200 ms ${Math.max(...rows.save) <= 200 ? 'met' : 'missed'}`);
  console.log(`Ctrl+S key → "saved": ${stats(rows.key)}; goal ≤ 200 ms ${Math.max(...rows.key) <= 200 ? 'met' : 'missed'}`);
}

runWithApp(main);
