// Export figures in the real window (run by hand):
//   xvfb-run -a node bench/export_album.mjs [build-dir] [spread counts, default 40,100]
// Albums of 40 and 100 two-page 30 × 30 cm spreads (four photos of
// 2400 × 1600 px, an added text and an element on each) exported through the
// export dialog at 300 DPI, as JPEG files and as one PDF. For each run it
// prints the seconds from "Export album" to the result, and the peak resident
// memory of the application process and of its web process while the export
// ran (sampled from /proc every 100 ms), beside the memory before it.
// The peer: ImageMagick composing the same photos into the same frames of a
// white 7087 × 3543 spread and writing each as a 300 DPI JPEG, one spread
// after the other; the ratio is our seconds over its seconds.
// Goals: 40 spreads under 60 s; JPEG export memory flat in the album's
// length; the web process's PDF export memory under twice the PDF's size.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { waitFor } from '../tests/e2e/lib/app.mjs';
import { albumProject } from '../tests/e2e/lib/album.mjs';
import { choose, openExport, runExport, typeDpi } from '../tests/e2e/lib/exportDialog.mjs';
import { paintPng as png } from '../tests/e2e/lib/png.mjs';
import { runWithApp } from './lib/app.mjs';

const counts = (process.argv[3] ?? '40,100').split(',').map(Number);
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

function sampler(pids) {
  const peak = { app: rssMb(pids.app), web: rssMb(pids.web) };
  const timer = setInterval(() => {
    peak.app = Math.max(peak.app, rssMb(pids.app));
    peak.web = Math.max(peak.web, rssMb(pids.web));
  }, 100);
  return () => (clearInterval(timer), peak);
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

// ---------------------------------------------------------------- the peer

function peer(n, files, out) {
  fs.mkdirSync(out, { recursive: true });
  const t0 = process.hrtime.bigint();
  for (let i = 0; i < n; i++) {
    const args = ['-size', `${W}x${H}`, 'xc:white'];
    SLOTS.forEach((s, k) => {
      const w = Math.round(s.w * W);
      const h = Math.round(s.h * H);
      args.push('(', files[(i + k) % files.length], '-resize', `${w}x${h}^`, '-gravity', 'center', '-extent', `${w}x${h}`, ')');
      args.push('-gravity', 'northwest', '-geometry', `+${Math.round(s.x * W)}+${Math.round(s.y * H)}`, '-composite');
    });
    args.push('-units', 'PixelsPerInch', '-density', String(DPI), '-quality', '100', path.join(out, `${i}.jpg`));
    execFileSync('convert', args, { stdio: 'ignore' });
    fs.rmSync(path.join(out, `${i}.jpg`));
  }
  return Number(process.hrtime.bigint() - t0) / 1e9;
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
    const peerS = peer(n, files, path.join(app.root, 'peer'));
    for (const format of ['JPG', 'PDF']) {
      await openExport(s);
      await typeDpi(s, DPI);
      await choose(s, 'format', format);
      const before = { app: rssMb(pids.app), web: rssMb(pids.web) };
      const stop = sampler(pids);
      const t0 = Date.now();
      const dir = await runExport(s, 3600_000);
      const secs = (Date.now() - t0) / 1000;
      const peak = stop();
      const written = fs.readdirSync(dir).reduce((sum, f) => sum + fs.statSync(path.join(dir, f)).size, 0) / 2 ** 20;
      const ratio = format === 'JPG' ? `; peer (ImageMagick, same frames) ${peerS.toFixed(1)} s, ratio ${(secs / peerS).toFixed(2)}` : '';
      console.log(
        `${n} spreads ${format}: ${secs.toFixed(1)} s (${(secs / n).toFixed(2)} s a spread)${ratio}; ` +
          `written ${written.toFixed(0)} MB; peak memory: application ${peak.app.toFixed(0)} MB (before ${before.app.toFixed(0)}), ` +
          `web process ${peak.web.toFixed(0)} MB (before ${before.web.toFixed(0)}, +${(peak.web - before.web).toFixed(0)})`,
      );
      fs.rmSync(dir, { recursive: true });
      await s.click(await s.find('.ex-close'));
    }
  }
}

runWithApp(main);
