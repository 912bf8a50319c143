// Albums as a user keeps them, end to end in the real window: created,
// saved, closed and opened again through the title bar's File menu, several
// open in tabs, saved by themselves 1.5 s after a change, never left broken
// by a process killed while it saves, and packaged with their photos so that
// they open from another folder.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { assert, assertEqual, test } from './lib/harness.mjs';
import { albumProject } from './lib/album.mjs';
import { clickWhenThere, newApp, seedRecents, sleep, waitFor } from './lib/app.mjs';
import { findWindow, placeWindow, xdo } from './lib/x11.mjs';

const BACKUPS = 'Sao lưu Velmar';

/** An album file of `spreads` empty spreads (or the given spreads), with other fields as given. */
function writeAlbum(file, spreads = 1, extra = {}) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const list = Array.isArray(spreads) ? spreads : Array.from({ length: spreads }, (_, i) => ({ id: `sp_${i}`, templateId: '', imageIds: [] }));
  fs.writeFileSync(file, JSON.stringify({ ...JSON.parse(albumProject(list)), ...extra }));
}
const readAlbum = (file) => JSON.parse(fs.readFileSync(file, 'utf8'));
const spreadsOf = (file) => readAlbum(file).spreads.length;

const probe = (s) =>
  s.execute(() => {
    const p = window.__VELMAR_PROBE__;
    return { album: p.album(), project: p.project(), tabs: p.tabs(), health: p.health() };
  });

/** Runs an entry of the title bar's File menu. */
async function fileMenu(s, cmd) {
  await clickWhenThere(s, '.cmenu-file');
  await clickWhenThere(s, `.cmenu-drop [data-cmd="${cmd}"]`);
}

/** Opens an album from File › Open Recent and waits until it is on screen with its photos. */
async function openRecent(s, file) {
  await clickWhenThere(s, '.cmenu-file');
  await s.hover(await waitFor('Open Recent', () => s.find('.cmenu-item-wrap')));
  await clickWhenThere(s, `.cmenu-recent[data-cmd="recent:${file}"]`);
  return waitFor(`${file} on screen`, async () => {
    const v = await probe(s);
    return v.project.path === file && !v.album.importProgress ? v : null;
  });
}

const statusText = (s) => s.execute(() => document.querySelector('.tb-status')?.textContent ?? '');

test('three albums in tabs keep their edits while switching', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  const s = await app.startSession();
  await app.waitRoot();
  await app.closeHub(s);
  const files = ['An', 'Bình', 'Chi'].map((n) => path.join(app.root, 'albums', `${n}.album`));
  for (const f of files) writeAlbum(f, 1);
  await seedRecents(s, files);
  // Album i gets i + 1 more spreads.
  for (const [i, f] of files.entries()) {
    await openRecent(s, f);
    for (let k = 0; k <= i; k++) await s.press('ctrl+shift+p');
    await waitFor(`the edits of ${f}`, async () => (await probe(s)).album.spreads.length === 2 + i);
  }
  const want = [2, 3, 4];
  assertEqual((await probe(s)).tabs.map((t) => [t.name, t.active]), [['An', false], ['Bình', false], ['Chi', true]], 'tabs');
  for (const i of [0, 2, 1, 0]) {
    await s.clickOn(`.ptabs .ptab:nth-child(${i + 1})`);
    const v = await waitFor(`tab ${i}`, async () => {
      const p = await probe(s);
      return p.project.path === files[i] ? p : null;
    });
    assertEqual(v.album.spreads.length, want[i], `spreads of ${files[i]}`);
    assert((await statusText(s)).startsWith(`${want[i]} tờ`), `status line ${await statusText(s)}`);
    // The albums that were parked on the way were saved with their edits.
    for (const j of [0, 1, 2]) if (j !== i) assertEqual(spreadsOf(files[j]), want[j], `${files[j]} on disk`);
  }
});

test('an album saves itself 1.5 s after a change', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  const s = await app.startSession();
  await app.waitRoot();
  await app.closeHub(s);
  const file = path.join(app.root, 'albums', 'Tự lưu.album');
  writeAlbum(file, 1);
  await seedRecents(s, [file]);
  await openRecent(s, file);
  await sleep(300);
  const m0 = fs.statSync(file).mtimeMs;
  const t0 = Date.now();
  await s.press('ctrl+shift+p');
  const pressed = Date.now();
  await waitFor('the unsaved mark', async () => (await s.execute(() => document.querySelector('.ptab.active .ptab-name')?.textContent)).endsWith(' •'));
  const written = await waitFor('the autosave', () => {
    const m = fs.statSync(file).mtimeMs;
    return m !== m0 ? m : null;
  }, 6000, 10);
  assert(written - t0 >= 1490, `saved ${Math.round(written - t0)} ms after the change`);
  assert(written - pressed <= 2500, `saved ${Math.round(written - pressed)} ms after the key`);
  assertEqual(spreadsOf(file), 2, 'spreads saved');
  await waitFor('the saved mark', async () => (await probe(s)).project.saveState === 'saved');
});

test('an album is created, saved, closed and opened again through the title bar', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  app.env.VELMAR_TEST_OFFSCREEN = '0';
  const s = await app.startSession();
  await app.waitRoot();
  await app.closeHub(s);
  await placeWindow(app);
  const file = path.join(app.root, 'albums', 'Wedding.album');
  fs.mkdirSync(path.dirname(file), { recursive: true });

  await fileMenu(s, 'file_new');
  await s.sendKeys(await waitFor('the wizard', () => s.find('.modal.wz input[type="text"]')), 'Cưới An & Bình');
  // The wizard's two steps: the size (its default), then the decoration.
  await s.clickOn('.modal.wz .wz-next');
  await s.click(await waitFor('the second step', () => s.find('.modal.wz .wz-create')));
  // The save dialog is the system's: its name field takes a whole path.
  const dialog = await findWindow('Save');
  xdo('windowfocus', '--sync', dialog);
  await sleep(300);
  xdo('key', '--clearmodifiers', 'ctrl+a');
  xdo('type', '--delay', '5', file);
  xdo('key', '--clearmodifiers', 'Return');
  await waitFor('the new album file', () => fs.existsSync(file));
  let v = await waitFor('the new album', async () => {
    const p = await probe(s);
    return p.project.path === file ? p : null;
  });
  assertEqual([v.project.name, v.album.size, spreadsOf(file)], ['Cưới An & Bình', '25x35', 11], 'created');
  assertEqual(await s.execute(() => document.querySelector('.modal.wz')), null, 'wizard closed');

  await s.press('ctrl+shift+p');
  await waitFor('the edit', async () => (await probe(s)).album.spreads.length === 12);
  const clicked = Date.now();
  await fileMenu(s, 'file_save');
  await waitFor('the saved edit', () => spreadsOf(file) === 12, 5000, 20);
  assert(Date.now() - clicked < 1400, 'saved by the menu, not by the autosave');

  await clickWhenThere(s, '[data-cmd="app_home"]');
  await waitFor('the start screen', () => s.execute(() => !!document.querySelector('.empty-canvas') && !document.querySelector('.ptab')));
  v = await openRecent(s, file);
  assertEqual([v.album.spreads.length, v.album.size, v.tabs.length], [12, '25x35', 1], 'opened again');
}, { serial: true, timeout: 60000 });

test('a packaged album opens from another folder with none of its photos missing', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  const s = await app.startSession();
  await app.waitRoot();
  await app.closeHub(s);
  const shoot = path.join(app.root, 'shoot');
  const photos = ['a.jpg', 'sub/a.jpg', 'b.jpg'].map((rel, i) => {
    const p = path.join(shoot, rel);
    fs.mkdirSync(path.dirname(p), { recursive: true });
    execFileSync('convert', ['-size', `${40 + 10 * i}x30`, 'xc:teal', p]);
    return p;
  });
  const albums = path.join(app.root, 'albums');
  const file = path.join(albums, 'Pkg.album');
  const folder = path.join(albums, 'Pkg - Ảnh');
  // Another photo of the same name already lies in the photo folder.
  fs.mkdirSync(folder, { recursive: true });
  execFileSync('convert', ['-size', '11x11', 'xc:red', path.join(folder, 'b.jpg')]);
  const theirs = fs.readFileSync(path.join(folder, 'b.jpg'));
  const ids = (await app.invoke('path_ids', { paths: photos })).value;
  writeAlbum(file, [{ id: 'sp_0', templateId: '', imageIds: ids }], { imagePaths: photos });
  await seedRecents(s, [file]);
  let v = await openRecent(s, file);
  assertEqual(v.album.images.length, 3, 'photos loaded');

  await fileMenu(s, 'file_package');
  const box = await findWindow('Đóng gói dự án');
  // The two a.jpg under two names (which one keeps the name goes by the
  // order the photos came in), b.jpg under a new one.
  const names = fs.readdirSync(folder).sort();
  const oneOf = [ids[0], ids[1]].map((id) => `a_${id.slice(-6)}.jpg`);
  assert(names.length === 4 && names.includes('a.jpg') && oneOf.some((n) => names.includes(n)), `photo folder ${names}`);
  assert(names.includes(`b_${ids[2].slice(-6)}.jpg`), `photo folder ${names}`);
  assert(fs.readFileSync(path.join(folder, 'b.jpg')).equals(theirs), 'the other b.jpg is left as it was');
  xdo('windowfocus', '--sync', box);
  xdo('key', '--clearmodifiers', 'Return');
  await waitFor('the packaged album saved', () => readAlbum(file).imagePaths.every((p) => p.startsWith(folder + '/')));

  // Close it, move it with its photo folder elsewhere and take the originals away.
  await clickWhenThere(s, '[data-cmd="app_home"]');
  await waitFor('the start screen', () => s.execute(() => !!document.querySelector('.empty-canvas')));
  const other = path.join(app.root, 'elsewhere', 'studio');
  fs.mkdirSync(other, { recursive: true });
  fs.renameSync(file, path.join(other, 'Pkg.album'));
  fs.renameSync(folder, path.join(other, 'Pkg - Ảnh'));
  fs.rmSync(shoot, { recursive: true });
  const moved = path.join(other, 'Pkg.album');
  await seedRecents(s, [moved]);
  v = await openRecent(s, moved);
  v = await waitFor('the photos relinked', async () => {
    const p = await probe(s);
    return p.health.missingPhotos.length === 0 && p.album.images.length === 3 ? p : null;
  });
  const inside = path.join(other, 'Pkg - Ảnh') + '/';
  assert(v.album.images.every((im) => im.path.startsWith(inside)), `photo paths ${JSON.stringify(v.album.images.map((i) => i.path))}`);
  const placedIds = v.album.spreads[0].imageIds;
  assertEqual([...placedIds].sort(), v.album.images.map((i) => i.id).sort(), 'frames show the packaged photos');
  assertEqual(v.health, { missingPhotos: [], unloadedPhotos: [] }, 'health');
  assertEqual(await s.execute(() => document.querySelector('.health-banner')), null, 'no health banner');
}, { serial: true, timeout: 60000 });

test('killed 50 times while it saves, the album always opens and its backups rotate', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  app.env.VELMAR_TEST_OFFSCREEN = '0';
  const file = path.join(app.root, 'albums', 'Kill.album');
  const backups = path.join(app.root, 'albums', BACKUPS);
  writeAlbum(file, 1);
  // A backup every 250 ms instead of every five minutes (test mode only).
  let s = await app.startSession();
  await app.waitRoot();
  await s.execute(() => {
    localStorage.setItem('pagemora2.test.backupMs', '250');
    // The runs below start the window without a driver: no hub over it.
    localStorage.setItem('pagemora2.hub.showOnStartup', '0');
  });
  await s.delete();
  await app.waitLog('the first run to end', 'exit');

  const started = Date.now();
  let saved = 0;
  let changes = 0;
  for (let i = 0; i < 50; i++) {
    const before = spreadsOf(file);
    const child = app.startDirect([file]);
    const gone = new Promise((r) => child.once('exit', r));
    const wid = await findWindow(app.title).catch((e) => {
      throw new Error(`run ${i}: ${e.message}; exit ${child.exitCode} ${child.signalCode}; stderr ${app.stderr.slice(-300)}; log ${app.log().slice(-4).join(' | ')}`);
    });
    await sleep(700); // the page opens the album
    xdo('windowfocus', '--sync', wid);
    // A spread added; a change the page took shows as a backup within 250 ms.
    // A key that came before the album was open is pressed again.
    const backedUpSince = (t) => fs.existsSync(backups) && fs.readdirSync(backups).some((n) => fs.statSync(path.join(backups, n)).mtimeMs >= t);
    let presses = 0;
    let pressed;
    let seen = false;
    while (!seen && presses < 4) {
      pressed = Date.now();
      xdo('key', '--clearmodifiers', 'ctrl+shift+p');
      presses++;
      seen = await waitFor('the change', () => backedUpSince(pressed), 450, 25).catch(() => false);
    }
    // Half the runs are killed as soon as the change is taken (before its save), half the moment the save has
    // landed (backups and the next writes under way): by the album's state, as a loaded machine delays the save.
    if (i % 2) await waitFor('the save', () => spreadsOf(file) > before, 8000, 10).catch(() => {});
    child.kill('SIGKILL');
    await gone;
    let after;
    try {
      after = spreadsOf(file);
    } catch (e) {
      throw new Error(`run ${i}: the album does not parse after the kill: ${e.message}`);
    }
    assert(after >= before && after <= before + presses, `run ${i}: ${before} spreads became ${after} after ${presses} key presses`);
    if (after > before) saved++;
    if (seen) changes++;
  }
  assert(changes >= 45, `only ${changes} of 50 runs took the change`);
  assert(saved >= 5 && changes - saved >= 5, `kills after the save ${saved}, before it ${changes - saved}`);
  // Five backups, each an album, all written during the runs.
  const slots = [1, 2, 3, 4, 5].map((n) => path.join(backups, `Kill.album.backup-${n}`));
  for (const b of slots) {
    assert(fs.statSync(b).mtimeMs > started, `${path.basename(b)} rewritten during the runs`);
    assert(Array.isArray(readAlbum(b).spreads), `${path.basename(b)} is an album`);
  }
  // The album opens in the window, as it is on disk.
  s = await app.startSession({ args: [file] });
  await app.waitRoot();
  const v = await waitFor('the album on screen', async () => {
    const p = await probe(s);
    return p.project.path === file ? p : null;
  });
  assertEqual(v.album.spreads.length, spreadsOf(file), 'spreads shown');
}, { serial: true, timeout: 300000 });
