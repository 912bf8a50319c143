// Store files through the vrkho scheme in the real web view, beside the
// other ways a page gets bytes (run by hand):
//   xvfb-run -a node bench/vrkho_payload.mjs [build-dir]
// One 20 MB store index file fetched through vrkho (served from the index
// folder on disk, and from a loaded preview pack), the same bytes as a
// local file through the asset scheme, the largest embedded asset through
// the app scheme (it serves nothing larger), and a 20 MB answer of the
// bridge; each the median of 5 runs after one warm-up, timed inside the
// page.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { runWithApp } from './lib/app.mjs';
import { bundle, sha256 } from '../tests/e2e/lib/vendor.mjs';

const MB = 1024 * 1024;

async function main(app) {
  const bytes = crypto.randomBytes(20 * MB);
  // On disk in the layout index folder, and in a preview pack of the typo kind.
  const root = path.join(app.dataDir, 'kho3');
  const onDisk = path.join(root, 'layout', 'idx', 'big', 'item.bin');
  fs.mkdirSync(path.dirname(onDisk), { recursive: true });
  fs.writeFileSync(onDisk, bytes);
  const pack = bundle([['big/item.bin', bytes]]);
  const obj = 'abcdef0123456789abcdef01';
  fs.mkdirSync(path.join(root, 'typo', 'p'), { recursive: true });
  fs.writeFileSync(path.join(root, 'typo', 'p', `${obj}.vrp`), pack);
  fs.writeFileSync(
    path.join(root, 'typo', 'catalog.json'),
    JSON.stringify({ kind: 'typo', version: 'v', items: [], previews2: { big: { obj, size: pack.length, sha256: sha256(pack) } } }),
  );
  const inPack = path.join(root, 'typo', 'idx', 'big', 'item.bin');
  const asset = path.join(app.root, 'item.bin');
  fs.writeFileSync(asset, bytes);

  // The largest file the app scheme serves.
  const dist = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..', 'dist');
  const walk = (d) => fs.readdirSync(d, { withFileTypes: true }).flatMap((e) => (e.isDirectory() ? walk(path.join(d, e.name)) : [path.join(d, e.name)]));
  const largest = walk(dist).sort((a, b) => fs.statSync(b).size - fs.statSync(a).size)[0];
  const appPath = path.relative(dist, largest);
  const appSize = fs.statSync(largest).size;

  const s = await app.startSession();
  const measure = (kind, p) =>
    s.executeAsync(
      async (kind, p, n) => {
        const once = async () => {
          const t = performance.now();
          let len;
          if (kind === 'bridge') len = (await window.__E2E__.invoke('__test_text', { size: n })).length;
          else if (kind === 'app') len = (await (await fetch('app://localhost/' + p)).arrayBuffer()).byteLength;
          else len = (await (await fetch(`${kind}://localhost/` + encodeURIComponent(p))).arrayBuffer()).byteLength;
          const ms = performance.now() - t;
          if (len !== n) throw new Error(`${kind}: ${len} bytes`);
          return ms;
        };
        await once();
        const runs = [];
        for (let i = 0; i < 5; i++) runs.push(await once());
        return runs.sort((a, b) => a - b);
      },
      kind,
      p,
      kind === 'app' ? appSize : bytes.length,
    );
  for (const [label, kind, p] of [
    ['asset, local file', 'asset', asset],
    ['vrkho, index folder', 'vrkho', onDisk],
    ['vrkho, preview pack', 'vrkho', inPack],
    ['app scheme, largest asset', 'app', appPath],
    ['bridge answer', 'bridge', ''],
  ]) {
    const runs = await measure(kind, p);
    const med = runs[2];
    const mb = (kind === 'app' ? appSize : bytes.length) / MB;
    console.log(`${mb.toFixed(1).padStart(5)} MB ${label.padEnd(26)} median ${med.toFixed(1).padStart(6)} ms  ${Math.round(mb / (med / 1000))} MB/s  (runs ${runs.map((r) => r.toFixed(0)).join(', ')} ms)`);
  }
}

runWithApp(main);
