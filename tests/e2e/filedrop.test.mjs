// Files from outside the window end to end: photos dragged from another
// program (a small GTK drag source driven with xdotool) are imported from
// where they lie, and a photo opened in the external editor comes back
// refreshed when its file is saved.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { assert, assertEqual, test } from './lib/harness.mjs';
import { newApp, sleep, waitFor } from './lib/app.mjs';
import { findWindow, placeWindow, xdo as x } from './lib/x11.mjs';


function photo(file, w, h, colour) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  execFileSync('convert', ['-size', `${w}x${h}`, `xc:${colour}`, '-quality', '90', file]);
  return file;
}

test('photos dropped from the file manager are imported from their own paths', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  app.env.VELMAR_TEST_OFFSCREEN = '0';
  const s = await app.startSession();
  await app.waitRoot();
  const dir = path.join(app.root, 'Ảnh cưới');
  const photos = [photo(path.join(dir, 'p1.jpg'), 64, 48, 'red'), photo(path.join(dir, 'đêm 2.png'), 40, 60, 'blue')];
  const notes = path.join(dir, 'notes.txt');
  fs.writeFileSync(notes, 'not a photo');
  fs.mkdirSync(path.join(dir, 'sub'));

  await placeWindow(app);
  // The drag source: a small window to the right of the album window.
  const source = spawn(path.join(path.dirname(ctx.binary), 'velmar-e2e-dragsource'), ['velmar e2e source', ...photos, notes, path.join(dir, 'sub')], {
    env: app.env,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  ctx.cleanup(() => source.exitCode === null && source.kill('SIGKILL'));
  let said = '';
  source.stdout.on('data', (d) => (said += d));
  await waitFor('the drag source', () => said.includes('ready'));
  const sid = await findWindow('velmar e2e source');
  x('windowmove', '--sync', sid, '1500', '200');
  await sleep(200);

  const drag = async (route) => {
    const ends = said.split('end').length;
    x('mousemove', '--sync', '1580', '280');
    x('mousedown', '1');
    for (const [px, py] of route) {
      x('mousemove', '--sync', String(px), String(py));
      await sleep(60);
    }
    await sleep(200);
    x('mouseup', '1');
    await waitFor('the end of the drag', () => said.split('end').length > ends, 5000).catch((e) => {
      throw new Error(`${e.message}; the source said ${JSON.stringify(said)}`);
    });
  };
  const across = [[1560, 290], [1500, 320], [1300, 400], [1000, 450], [700, 450], [640, 420]];
  // A drag that only passes over the window and is let go elsewhere drops nothing.
  await drag([...across, [1000, 450], [1300, 400], [1560, 290], [1590, 300]]);
  // (a drag let go where nothing takes it slides back for a moment)
  await sleep(1000);
  assertEqual(await app.invoke('drag_paths'), { ok: true, value: [] }, 'after a hover');
  assertEqual((await s.execute(() => window.__VELMAR_PROBE__.album())).images.length, 0, 'nothing imported by a hover');

  // Press on the source, move across, release over the album.
  await drag(across);

  const album = await waitFor('the dropped photos', async () => {
    const a = await s.execute(() => window.__VELMAR_PROBE__.album());
    return a.images.length === 2 && a.importProgress === null ? a : null;
  });
  // From where they lie: no staged copies.
  assertEqual(album.images.map((i) => [i.path, i.width, i.height]).sort(), [
    [photos[0], 64, 48],
    [photos[1], 40, 60],
  ].sort(), 'photo records');
  assert(!fs.existsSync(path.join(app.dataDir, 'dropped-imports')), 'nothing was staged');
  // The progress started with the pictures of the drop only.
  const first = await s.execute(() => window.__VELMAR_PROBE__.progress.find((p) => p.progress)?.progress);
  assertEqual(first, { phase: 'stage', done: 0, total: 2 }, 'first progress');
}, { serial: true, timeout: 60000 });

test('a photo opened in the external editor is refreshed when its file is saved', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  // The editor of the settings: a stub that notes the file it was given.
  const noted = path.join(app.root, 'editor-args.txt');
  const stub = path.join(app.root, 'editor.sh');
  fs.writeFileSync(stub, `#!/bin/sh\nprintf '%s\\n' "$@" >> '${noted}'\n`, { mode: 0o755 });
  fs.writeFileSync(path.join(app.dataDir, 'editor.json'), JSON.stringify({ program: stub, args: ['--new-window'] }));
  const s = await app.startSession();
  await app.waitRoot();
  const dir = path.join(app.root, 'shoot');
  const file = photo(path.join(dir, 'a.jpg'), 60, 40, 'green');
  await s.executeAsync((folder) => window.__VELMAR_PROBE__.importFolder(folder), dir);
  const before = (await s.execute(() => window.__VELMAR_PROBE__.album())).images[0];
  assertEqual([before.path, before.width, before.height, before.version], [file, 60, 40, 0], 'imported');

  const opened = await s.executeAsync((p) => window.__VELMAR_PROBE__.editPhoto(p).then(() => 'ok', (e) => `failed: ${e}`), file);
  assertEqual(opened, 'ok', 'open in the editor');
  await waitFor('the editor', () => fs.existsSync(noted) && fs.readFileSync(noted, 'utf8').includes(file));
  assertEqual(fs.readFileSync(noted, 'utf8'), `--new-window\n${file}\n`, 'editor arguments');

  // The "editor" saves the photo at another size.
  await sleep(50);
  photo(file, 90, 30, 'yellow');
  const after = await waitFor('the refreshed record', async () => {
    const im = (await s.execute(() => window.__VELMAR_PROBE__.album())).images[0];
    return im.width === 90 ? im : null;
  }, 10000);
  assertEqual([after.id, after.path, after.width, after.height, after.version], [before.id, file, 90, 30, 1], 'refreshed');
  assert(after.stamp !== before.stamp, 'a new stamp');

  // A photo inside a layer-files folder is refused with the fixed text.
  const lop = photo(path.join(app.root, 'Album - Ảnh', 'Lop', 'b.jpg'), 10, 10, 'red');
  const refused = await s.executeAsync((p) => window.__VELMAR_PROBE__.editPhoto(p).then(() => 'ok', (e) => String(e)), lop);
  assertEqual(refused, 'Bản này không mở tài nguyên trong Photoshop được.', 'refusal');
});
