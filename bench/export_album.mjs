// Export figures in the real window (run by hand):
//   xvfb-run -a node bench/export_album.mjs [build-dir] [spread counts, default 100]
// (after ./scripts/build.sh, which builds the floor's bench_export_floor).
// Albums of two-page 30 × 30 cm spreads (four photos of 2400 × 1600 px, an
// added text and an element on each) exported through the export dialog at
// 300 DPI, as JPEG files and as one PDF. For each run it prints the seconds
// from "Export album" to the result, the peak resident memory of the
// application process and of its web process while the export ran (sampled
// from /proc every 100 ms) beside the memory before it, and for the JPEG run
// the web process's memory once the first 10 spreads were written (its peak
// up to then and its size at that moment) beside the same at the end, read
// from one export.
// The floor: libvips in one process (bench_export_floor) composing the same
// photos into the same frames of a white 7087 × 3543 spread and writing each
// as a 300 DPI JPEG, one spread after the other, over the album's first 20
// spreads (the same work for every spread); the ratio is our seconds a
// spread over its seconds a spread.
// Goals: JPEG export memory after the last spread within 200 MB of that
// after 10; the web process's PDF export growth under twice the PDF's size.
// With EXPORT_TRACE=<file> the web process's memory is also sampled every
// 20 ms through the JPEG export and written to that file as "ms MB files"
// lines (files: the JPEG files in the new folder so far), to see how it
// rises and falls within a spread.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { waitFor } from '../tests/e2e/lib/app.mjs';
import { albumProject } from '../tests/e2e/lib/album.mjs';
import { choose, openExport, runExport, typeDpi } from '../tests/e2e/lib/exportDialog.mjs';
import { paintPng as png } from '../tests/e2e/lib/png.mjs';
import { runWithApp } from './lib/app.mjs';

const counts = (process.argv[3] ?? '100').split(',').map(Number);
const DPI = 300;
const W = Math.round((DPI * 60) / 2.54);
const H = Math.round((DPI * 30) / 2.54);
const SLOTS = [
  { x: 0.03, y: 0.05, w: 0.44, h: 0.9 },
  { x: 0.53, y: 0.05, w: 0.2, h: 0.42 },
  { x: 0.77, y: 0.05, w: 0.2, h: 0.42 },
  { x: 0.53, y: 0.53, w: 0.44, h: 0.42 },
];

// ---------------------------------------------------------------- memory of the two processes

const status = (pid) => {
  try {
    return fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  } catch {
    return '';
  }
};
const rssMb = (pid) => Number(/VmRSS:\s+(\d+)/.exec(status(pid))?.[1] ?? 0) / 1024;

/** The application (started by the driver with our data folder) and its web process. */
function processesOf(dataDir) {
  let app = 0;
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const env = fs.readFileSync(`/proc/${d}/environ`, 'latin1');
      const exe = fs.readlinkSync(`/proc/${d}/exe`);
      if (exe.endsWith('velmar-design-album') && env.includes(`VELMAR_TEST_DATA_DIR=${dataDir}\0`)) app = Number(d);
    } catch {
      // another user's process, or gone
    }
  }
  let web = 0;
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    const st = status(d);
    if (/^Name:\s+WebKitWebProces/m.test(st) && Number(/PPid:\s+(\d+)/.exec(st)?.[1]) === app) web = Number(d);
  }
  return { app, web };
}

/** Samples both processes until the answer is called; `.peek()` reads the peaks so far. */
function sampler(pids) {
  const peak = { app: rssMb(pids.app), web: rssMb(pids.web) };
  const timer = setInterval(() => {
    peak.app = Math.max(peak.app, rssMb(pids.app));
    peak.web = Math.max(peak.web, rssMb(pids.web));
  }, 100);
  const stop = () => (clearInterval(timer), peak);
  stop.peek = () => ({ ...peak });
  return stop;
}

// ---------------------------------------------------------------- the album

function photos(dir) {
  fs.mkdirSync(dir, { recursive: true });
  return Array.from({ length: 8 }, (_, i) => {
    const p = path.join(dir, `p${i}.png`);
    fs.writeFileSync(p, png(2400, 1600, (x, y) => [(x + i * 40) & 255, (y + i * 90) & 255, ((x >> 3) ^ (y >> 3)) & 255, 255]));
    return p;
  });
}

function album(n, ids, deco) {
  const layout = { id: 'bench/4', size: '*', name: 'bench', ratioWH: 2, slotCount: 4, slots: SLOTS.map((s) => ({ ...s, ratioWH: (s.w / s.h) * 2 })), texts: [], source: 'velmar' };
  const spreads = Array.from({ length: n }, (_, i) => ({
    id: `sp${i}`,
    templateId: 'bench/4',
    imageIds: [0, 1, 2, 3].map((k) => ids[(i + k) % ids.length]),
    transforms: {},
    textEdits: {},
    addedTexts: [{ id: 't', content: `Kỷ niệm ${i + 1}`, font: 'DejaVu Serif', sizeFrac: 0.05, x: 0.55, y: 0.47, boxW: 0.4, color: '#222222' }],
    typos: [],
    elements: [{ id: 'd', elementId: '', srcPath: deco, ratioWH: 1, x: 0.45, y: 0.02, w: 0.08 }],
    elementsFrom: 'bench/4',
  }));
  return { project: albumProject(spreads), layouts: [layout] };
}

// ---------------------------------------------------------------- the floor

/** Seconds a spread of libvips in one process (bench_export_floor, built with the benchmarks) over `n` spreads. */
function floor(n, files, out) {
  fs.mkdirSync(out, { recursive: true });
  const tool = path.resolve(process.argv[2] ?? 'build', 'bench_export_floor');
  const frames = SLOTS.map((s) => `${s.x}:${s.y}:${s.w}:${s.h}`);
  const secs = Number(execFileSync(tool, [out, String(W), String(H), String(n), '100', ...frames, '--', ...files], { encoding: 'utf8' }).trim());
  fs.rmSync(out, { recursive: true, force: true });
  return secs;
}

// ---------------------------------------------------------------- the runs

async function main(app) {
  const files = photos(path.join(app.root, 'photos'));
  const deco = path.join(app.root, 'deco.png');
  fs.writeFileSync(deco, png(300, 300, (x, y) => ((x - 150) ** 2 + (y - 150) ** 2 < 140 ** 2 ? [200, 80, 40, 255] : [0, 0, 0, 0])));
  const s = await app.startSession();
  await app.waitRoot(s);
  await app.closeHub(s);
  const ids = (await app.invoke('path_ids', { paths: files })).value;
  const pids = processesOf(app.dataDir);
  if (!pids.app || !pids.web) throw new Error(`processes not found: ${JSON.stringify(pids)}`);
  console.log(`spreads of ${W} × ${H} px at ${DPI} DPI; application pid ${pids.app}, web process pid ${pids.web}`);
  for (const n of counts) {
    const { project, layouts } = album(n, ids, deco);
    await s.execute((text, extras) => window.__VELMAR_PROBE__.showAlbum(text, extras), project, { layouts });
    await s.executeAsync(async (d) => {
      await window.__VELMAR_PROBE__.importFolder(d);
    }, path.join(app.root, 'photos'));
    await waitFor('the stage', () => s.execute(() => !!document.querySelector('.cv-stage canvas')));
    const floorN = Math.min(n, 20);
    const floorS = floor(floorN, files, path.join(app.root, 'floor'));
    for (const format of ['JPG', 'PDF']) {
      await openExport(s);
      await typeDpi(s, DPI);
      await choose(s, 'format', format);
      await waitFor('the export folder', () => s.execute(() => !!document.querySelector('.ex-folder')?.value));
      const parent = await s.execute(() => document.querySelector('.ex-folder').value);
      const earlier = new Set(parent && fs.existsSync(parent) ? fs.readdirSync(parent) : []);
      const before = { app: rssMb(pids.app), web: rssMb(pids.web) };
      const stop = sampler(pids);
      // The web process once the first 10 spreads' files are in the new folder.
      let at10 = null;
      const watch = setInterval(() => {
        if (format !== 'JPG' || at10 || !parent) return;
        const made = fs.existsSync(parent) ? fs.readdirSync(parent).filter((d) => !earlier.has(d)) : [];
        const written = made.length === 1 ? fs.readdirSync(path.join(parent, made[0])).filter((f) => f.endsWith('.jpg')).length : 0;
        if (written >= Math.min(10, n)) at10 = { peak: stop.peek().web, now: rssMb(pids.web) };
      }, 100);
      const t0 = Date.now();
      const trace = [];
      const traceTimer =
        format === 'JPG' && process.env.EXPORT_TRACE && parent
          ? setInterval(() => {
              const made = fs.existsSync(parent) ? fs.readdirSync(parent).filter((d) => !earlier.has(d)) : [];
              const files = made.length === 1 ? fs.readdirSync(path.join(parent, made[0])).filter((f) => f.endsWith('.jpg')).length : 0;
              trace.push(`${Date.now() - t0} ${rssMb(pids.web).toFixed(0)} ${files}`);
            }, 20)
          : null;
      const dir = await runExport(s, 3600_000);
      const secs = (Date.now() - t0) / 1000;
      clearInterval(watch);
      if (traceTimer) {
        clearInterval(traceTimer);
        fs.writeFileSync(process.env.EXPORT_TRACE, trace.join('\n') + '\n');
      }
      const end = rssMb(pids.web);
      const peak = stop();
      const written = fs.readdirSync(dir).reduce((sum, f) => sum + fs.statSync(path.join(dir, f)).size, 0) / 2 ** 20;
      const mem =
        `peak memory: application ${peak.app.toFixed(0)} MB (before ${before.app.toFixed(0)}), ` +
        `web process ${peak.web.toFixed(0)} MB (before ${before.web.toFixed(0)}, +${(peak.web - before.web).toFixed(0)})`;
      if (format === 'JPG') {
        const flat = at10 ? `web process after 10 spreads: peak ${at10.peak.toFixed(0)} MB, then ${at10.now.toFixed(0)} MB; ` : '';
        console.log(
          `${n} spreads JPG: ${secs.toFixed(1)} s (${(secs / n).toFixed(2)} s a spread); floor (libvips, same frames) ${floorS.toFixed(2)} s a spread over ${floorN}, ratio ${(secs / n / floorS).toFixed(2)}; ` +
            `written ${written.toFixed(0)} MB; ${mem}; ${flat}after ${n}: peak ${peak.web.toFixed(0)} MB, then ${end.toFixed(0)} MB` +
            (at10 ? `; growth from 10 to ${n} spreads ${(peak.web - at10.peak).toFixed(0)} MB (peak)` : ''),
        );
      } else {
        const grown = peak.web - before.web;
        console.log(
          `${n} spreads PDF: ${secs.toFixed(1)} s (${(secs / n).toFixed(2)} s a spread); written ${written.toFixed(0)} MB; ${mem}; ` +
            `web growth ${(grown / written).toFixed(2)} × the PDF`,
        );
      }
      fs.rmSync(dir, { recursive: true });
      await s.click(await s.find('.ex-close'));
    }
  }
}

runWithApp(main);
