// Export in the real window: a generated ten-spread album with every layer
// kind exported through the export dialog to JPEG, PNG and one PDF, each
// into its own new folder under the user's Documents folder. Every file is
// read back with tools of its own (identify for pixel size and DPI, pdfinfo
// and qpdf for the PDF), chosen pixels of an exported spread are compared
// with the canvas's drawing of the same spread, and an export cancelled
// part-way leaves only whole files.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { assert, assertEqual, test } from './lib/harness.mjs';
import { newApp, sleep, waitFor } from './lib/app.mjs';
import { layerKindsAlbum, layerPhotos, MODES, readStagePixels, showLayerKindsAlbum } from './lib/layerAlbum.mjs';
import { decodePng } from './lib/png.mjs';
import { choose, openExport, runExport, typeDpi } from './lib/exportDialog.mjs';

const CONTROL = '\uE009';
const PAGE_DOWN = '\uE00F';

const DPI = 100;
// A 30 × 30 cm two-page spread at 100 DPI.
const W = Math.round((DPI * 60) / 2.54);
const H = Math.round((DPI * 30) / 2.54);

const names = (n) => Array.from({ length: n }, (_, i) => String(i + 1).padStart(2, '0'));

/** Width, height and resolution of an image file as ImageMagick reads it. */
function identify(file) {
  const [w, h, x, y, units] = execFileSync('identify', ['-units', 'PixelsPerInch', '-format', '%w %h %x %y %U', file], { encoding: 'utf8' }).trim().split(/\s+/);
  return { w: Number(w), h: Number(h), x: Math.round(Number(x)), y: Math.round(Number(y)), units };
}

const listed = (dir) => fs.readdirSync(dir).sort();

test(
  'export: ten spreads of every layer kind to JPEG, PNG and PDF, read back; the drawing matches the canvas; a cancel leaves whole files',
  async (ctx) => {
    const app = newApp(ctx, ctx.binary);
    const s = await app.startSession();
    // Ten spreads: each kind twice.
    await showLayerKindsAlbum(app, s, (spreads) => [...spreads, ...spreads.map((sp) => ({ ...sp, id: `${sp.id}-again` }))]);
    const documents = path.join(app.root, 'home', 'Documents');
    const today = new Date();
    const base = `Export_${today.getFullYear()}-${String(today.getMonth() + 1).padStart(2, '0')}-${String(today.getDate()).padStart(2, '0')}`;

    // 1. JPEG into the Documents folder, the default parent.
    await openExport(s);
    await waitFor('the Documents folder', () => s.execute(() => document.querySelector('.ex-folder').value !== ''));
    assertEqual(await s.execute(() => document.querySelector('.ex-folder').value), documents, 'default parent');
    await typeDpi(s, DPI);
    const jpgDir = await runExport(s);
    assertEqual(jpgDir, path.join(documents, base), 'first folder');
    assertEqual(listed(jpgDir), names(10).map((n) => `To_${n}.jpg`), 'JPEG files');
    for (const f of listed(jpgDir)) {
      const got = identify(path.join(jpgDir, f));
      assertEqual([got.w, got.h, got.x, got.y], [W, H, DPI, DPI], `${f} size and DPI`);
    }

    // 2. PNG into a second folder of the same day.
    await choose(s, 'format', 'PNG');
    const pngDir = await runExport(s);
    assertEqual(pngDir, path.join(documents, `${base} (2)`), 'second folder');
    assertEqual(listed(pngDir), names(10).map((n) => `To_${n}.png`), 'PNG files');
    for (const f of listed(pngDir)) {
      const got = identify(path.join(pngDir, f));
      assertEqual([got.w, got.h, got.x, got.y], [W, H, DPI, DPI], `${f} size and DPI`);
    }

    // 3. One PDF, one page per spread, each the render's size in points.
    await choose(s, 'format', 'PDF');
    const pdfDir = await runExport(s);
    assertEqual(listed(pdfDir), ['To_album.pdf'], 'PDF folder');
    const pdf = path.join(pdfDir, 'To_album.pdf');
    execFileSync('qpdf', ['--check', pdf], { stdio: 'pipe' });
    const info = execFileSync('pdfinfo', ['-f', '1', '-l', '10', pdf], { encoding: 'utf8' });
    assert(/^Pages:\s+10$/m.test(info), `pages: ${info}`);
    const sizes = [...info.matchAll(/^Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts/gm)].map((m) => [Number(m[1]), Number(m[2])]);
    assertEqual(sizes.length, 10, 'page sizes');
    for (const [pw, ph] of sizes) assert(Math.abs(pw - (W / DPI) * 72) < 0.05 && Math.abs(ph - (H / DPI) * 72) < 0.05, `page size ${pw} × ${ph}`);

    // 4. Cancelled part-way: only whole files stay. At 300 DPI a spread
    // takes long enough that a loaded machine cannot finish the other nine
    // between the first one and the cancel.
    const CUT_DPI = 300;
    await choose(s, 'format', 'JPG');
    await typeDpi(s, CUT_DPI);
    await s.clickOn('.ex-start');
    await waitFor('a spread done', () => s.execute(() => /^([1-9])\//.test(document.querySelector('.ex-progress-text')?.textContent ?? '')), 120000, 100);
    await s.clickOn('.ex-cancel');
    await waitFor('the export stopped', () => s.execute(() => !!document.querySelector('.ex-start') && !document.querySelector('.ex-progress')), 120000, 200);
    const cut = path.join(documents, `${base} (4)`);
    const left = listed(cut);
    assert(left.length >= 1 && left.length < 10, `a cancelled export keeps the spreads before it: ${left}`);
    assertEqual(left, names(left.length).map((n) => `To_${n}.jpg`), 'whole files only, in order');
    for (const f of left) {
      const got = identify(path.join(cut, f));
      assertEqual([got.w, got.h], [Math.round((CUT_DPI * 60) / 2.54), Math.round((CUT_DPI * 30) / 2.54)], `${f} is whole`);
      execFileSync('vipsheader', [path.join(cut, f)], { stdio: 'pipe' });
    }

    // 5. The exported drawing is the canvas's: pixels of two spreads, read at the same places.
    await s.clickOn('.ex-close');
    await s.pressKeys([[CONTROL, 'h']]);
    const cell = (i, fx, fy) => [0.02 + (i % 6) * 0.165 + fx * 0.15, 0.05 + Math.floor(i / 6) * 0.4 + fy * 0.3];
    const checks = [
      ['To_01.png', MODES.map((_, i) => [0.02 + i * 0.105 + 0.04, 0.38]).concat([[0.5, 0.9], [0.97, 0.05]])],
      ['To_03.png', [cell(0, 0.2, 0.5), cell(1, 0.5, 0.15), cell(3, 0.5, 0.5), cell(4, 0.5, 0.5), cell(5, 0.5, 0.5), cell(6, 0.5, 0.5), cell(9, 0.5, 0.5), cell(10, 0.3, 0.5), cell(11, 0.25, 0.5), cell(11, 0.75, 0.5)]],
    ];
    for (const [file, points] of checks) {
      if (file === 'To_03.png') await s.pressKeys([PAGE_DOWN, PAGE_DOWN]);
      const img = decodePng(fs.readFileSync(path.join(pngDir, file)));
      const exported = points.map(([fx, fy]) => {
        const o = (Math.floor(fy * img.height) * img.width + Math.floor(fx * img.width)) * 4;
        return [img.pixels[o], img.pixels[o + 1], img.pixels[o + 2]];
      });
      let drawn;
      const same = (i) => [0, 1, 2].every((c) => Math.abs(drawn[i][c] - exported[i][c]) <= 8);
      const close = () => points.every((_, i) => same(i));
      const t0 = Date.now();
      do {
        drawn = await readStagePixels(s, points);
        assert(Array.isArray(drawn), `the canvas cannot be read: ${drawn}`);
        if (close()) break;
        await sleep(150);
      } while (Date.now() - t0 < 8000);
      const bad = points.map((p, i) => (same(i) ? null : `${p.map((v) => v.toFixed(3))}: canvas ${drawn[i].slice(0, 3)} file ${exported[i]}`));
      assert(close(), `${file} differs from the canvas: ${bad.filter(Boolean).join('; ')}`);
    }
  },
  { timeout: 300000 },
);

test(
  'export: a file prefix with ".." names the files by the export rule; the shortcut does nothing without an album',
  async (ctx) => {
    const app = newApp(ctx, ctx.binary);
    const s = await app.startSession();
    await app.waitRoot(s);
    await app.closeHub(s);
    // The start screen: the top bar's export button is disabled, and so is its shortcut.
    assertEqual(await s.execute(() => document.querySelector('.topbar .btn.primary')?.disabled ?? null), true, 'export button without an album');
    await s.pressKeys([[CONTROL, '\uE00A', '\uE008', 'w']]);
    await s.executeAsync((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
    assertEqual(await s.execute(() => !!document.querySelector('.ex-dialog')), false, 'the export dialog opened without an album');

    const dir = path.join(app.root, 'photos');
    const files = layerPhotos(dir);
    const names2 = Object.keys(files);
    const idList = (await app.invoke('path_ids', { paths: names2.map((n) => files[n]) })).value;
    const { project, layouts, typos } = layerKindsAlbum(app.root, Object.fromEntries(names2.map((n, i) => [n, idList[i]])));
    const doc = JSON.parse(project);
    doc.spreads = doc.spreads.slice(0, 2);
    await s.execute((text, extras) => window.__VELMAR_PROBE__.showAlbum(text, extras), JSON.stringify(doc), { layouts, typos });
    await s.executeAsync(async (d) => {
      await window.__VELMAR_PROBE__.importFolder(d);
    }, dir);
    await waitFor('the stage', () => s.execute(() => !!document.querySelector('.cv-stage canvas')));

    await openExport(s);
    await typeDpi(s, 30);
    const field = await s.find('.ex-prefix');
    await s.click(field);
    await s.pressKeys([[CONTROL, 'a']]);
    await s.sendKeys(field, 'v2..final_');
    // The dialog shows the name the export gives before anything is written.
    await waitFor('the names shown', () => s.execute(() => document.querySelector('.ex-prefix-names')?.textContent.includes('v2_final_Bia.jpg')));
    assertEqual(await s.execute(() => document.querySelector('.ex-start').disabled), false, 'export button');
    const out = await runExport(s);
    assertEqual(listed(out), names(2).map((n) => `v2_final_${n}.jpg`), 'files of the export');
  },
  { timeout: 120000 },
);

/** Calls `cmd` through the bridge's binary path with `size` bytes counting 0, 1, …, 255, 0, … as the body. */
function bytesCall(s, cmd, args, size) {
  return s.executeAsync(
    (cmd, args, size) =>
      new Promise((resolve) => {
        const id = 3900000000 + Math.floor(Math.random() * 1e6);
        const before = window.__VELMAR_RESOLVE__;
        window.__VELMAR_RESOLVE__ = (i, ok, v) => {
          if (i !== id) return before(i, ok, v);
          window.__VELMAR_RESOLVE__ = before;
          resolve({ ok, value: v });
        };
        const body = new Uint8Array(size);
        for (let k = 0; k < size; k++) body[k] = k & 255;
        document.dispatchEvent(new CustomEvent('__velmar_invoke_bytes__', { detail: { text: JSON.stringify({ id, cmd, args }), body: new Blob([body]) } }));
      }),
    cmd,
    args,
    size,
  );
}

test(
  'export: bytes sent through the binary call land in the file unchanged; a part at the wrong offset or of another upload is refused',
  async (ctx) => {
    const app = newApp(ctx, ctx.binary);
    const s = await app.startSession();
    await app.waitRoot(s);
    const dir = path.join(app.root, 'out');
    const counting = (size) => Buffer.from(Uint8Array.from({ length: size }, (_, k) => k & 255));

    const w = await bytesCall(s, 'write_export_bytes', { dir, name: 'a.bin' }, 256);
    assertEqual(w, { ok: true, value: dir }, 'one file');
    assert(fs.readFileSync(path.join(dir, 'a.bin')).equals(counting(256)), 'the file holds every byte value in order');

    // A part larger than one slice of the reader, then a small one.
    const big = 9 * 1024 * 1024 + 3;
    const first = await bytesCall(s, 'export_upload_bytes', { dir, upload: null, offset: 0, file: 'To_album.pdf' }, big);
    assert(first.ok && first.value.startsWith('.velmar.'), `first part: ${JSON.stringify(first)}`);
    const up = first.value;
    const refused = [
      [{ dir, upload: up, offset: 5, file: 'To_album.pdf' }, `To_album.pdf: phần dữ liệu ở vị trí 5 không nối tiếp ${big} byte đã nhận`],
      [{ dir, upload: '.velmar.1-1.part', offset: big, file: 'To_album.pdf' }, 'Tên file không hợp lệ: .velmar.1-1.part'],
    ];
    for (const [args, text] of refused) assertEqual(await bytesCall(s, 'export_upload_bytes', args, 1), { ok: false, value: text }, JSON.stringify(args));
    assertEqual(await bytesCall(s, 'export_upload_bytes', { dir, upload: up, offset: big, file: 'To_album.pdf' }, 256), { ok: true, value: up }, 'second part');
    assertEqual(await app.invoke('export_upload_commit', { dir, upload: up, name: 'To_album.pdf' }), { ok: true, value: dir }, 'commit');
    assertEqual(listed(dir), ['To_album.pdf', 'a.bin'], 'files in the folder');
    assert(fs.readFileSync(path.join(dir, 'To_album.pdf')).equals(Buffer.concat([counting(big), counting(256)])), 'the upload holds both parts unchanged');
  },
  { timeout: 120000 },
);
