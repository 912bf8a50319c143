// One album is edited in one window: a second window opening it is refused
// with the system's box and may open a copy instead; once the first window
// is gone (killed), the album opens again. A file changed behind the
// window's back stops the save, and each answer of the question that comes
// up does what it says.
import fs from 'node:fs';
import path from 'node:path';
import { assert, assertEqual, test } from './lib/harness.mjs';
import { albumProject } from './lib/album.mjs';
import { clickWhenThere, newApp, seedRecents, sleep, waitFor } from './lib/app.mjs';
import { answerBox, findWindow, placeWindow, xdo } from './lib/x11.mjs';

const BACKUPS = 'Sao lưu Velmar';
const IN_USE_TITLE = 'Album đang mở ở cửa sổ khác';

function writeAlbum(file, spreads) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const list = Array.from({ length: spreads }, (_, i) => ({ id: `sp_${i}`, templateId: '', imageIds: [] }));
  fs.writeFileSync(file, albumProject(list));
}
const spreadsOf = (file) => JSON.parse(fs.readFileSync(file, 'utf8')).spreads.length;

const probe = (s) =>
  s.execute(() => {
    const p = window.__VELMAR_PROBE__;
    return { album: p.album(), project: p.project(), tabs: p.tabs() };
  });

/** Asks File › Open Recent for the album (what follows is the caller's to wait for). */
async function askOpenRecent(s, file) {
  await clickWhenThere(s, '.cmenu-file');
  await s.hover(await waitFor('Open Recent', () => s.find('.cmenu-item-wrap')));
  await clickWhenThere(s, `.cmenu-recent[data-cmd="recent:${file}"]`);
}

const onScreen = (s, file) =>
  waitFor(`${file} on screen`, async () => {
    const v = await probe(s);
    return v.project.path === file && !v.album.importProgress ? v : null;
  });

/** Starts a window and closes its hub; `data` shares another window's data folder, as a user's windows do. */
async function startWindow(ctx, data) {
  const app = newApp(ctx, ctx.binary);
  app.env.VELMAR_TEST_OFFSCREEN = '0';
  if (data) {
    app.env.VELMAR_TEST_DATA_DIR = data.dataDir;
    app.dataDir = data.dataDir;
    app.logFile = data.logFile;
  }
  const s = await app.startSession();
  await app.waitRoot();
  await app.closeHub(s);
  await placeWindow(app);
  return { app, s };
}

/** The process id of the window whose start line came `nth` in the shared log. */
function pidOfWindow(logFile, nth) {
  const starts = fs
    .readFileSync(logFile, 'utf8')
    .split('\n')
    .map((l) => /^\S+ \S+ \[(\d+)\] start v/.exec(l))
    .filter(Boolean);
  return Number(starts[nth][1]);
}

test('a second window is refused an album the first edits, may open a copy, and gets it once the first is gone', async (ctx) => {
  const first = await startWindow(ctx);
  const file = path.join(first.app.root, 'albums', 'Cưới An.album');
  writeAlbum(file, 1);
  await seedRecents(first.s, [file]);
  await askOpenRecent(first.s, file);
  await onScreen(first.s, file);

  const second = await startWindow(ctx, first.app);
  await seedRecents(second.s, [file]);

  // Declined: nothing opens in the second window.
  const refusals = () => first.app.log().filter((l) => l === `album in use by another window: ${file}`).length;
  await askOpenRecent(second.s, file);
  await waitFor('the refusal', () => refusals() === 1, 30000);
  await findWindow(IN_USE_TITLE);
  await answerBox(IN_USE_TITLE, 'Escape');
  await waitFor('the box gone', () => {
    try {
      xdo('search', '--onlyvisible', '--name', `^${IN_USE_TITLE}$`);
      return false;
    } catch {
      return true;
    }
  });
  assertEqual((await probe(second.s)).project.path, null, 'the second window opened nothing');

  // Open a copy: the second window edits the copy; the album stays the first window's.
  await askOpenRecent(second.s, file);
  await waitFor('the second refusal', () => refusals() === 2, 30000);
  await answerBox(IN_USE_TITLE, 'Return');
  const copy = path.join(path.dirname(file), 'Cưới An copy.album');
  await onScreen(second.s, copy);
  await second.s.press('ctrl+shift+p');
  await waitFor('the copy saved with its edit', () => fs.existsSync(copy) && spreadsOf(copy) === 2, 8000);
  await first.s.press('ctrl+shift+p');
  await first.s.press('ctrl+shift+p');
  await waitFor('the album saved by the first window', () => spreadsOf(file) === 3, 8000);
  await sleep(2000);  // past another autosave of the second window
  assertEqual([spreadsOf(file), spreadsOf(copy)], [3, 2], 'each window wrote only its own file');

  // The first window dies without closing anything: the kernel lets its lock go.
  process.kill(pidOfWindow(first.app.logFile, 0), 'SIGKILL');
  await askOpenRecent(second.s, file);
  const v = await onScreen(second.s, file);
  assertEqual(v.album.spreads.length, 3, 'the album as the first window left it');
}, { serial: true, timeout: 120000 });

/** Opens `file` (1 spread) in the window, changes it behind the window's back (3 spreads), then edits (2 spreads). */
async function changeBehindTheWindow(s, file) {
  writeAlbum(file, 1);
  await seedRecents(s, [file]);
  await askOpenRecent(s, file);
  await onScreen(s, file);
  writeAlbum(file, 3);
  await s.press('ctrl+shift+p');
  await waitFor('the question', () => s.find('.dcd [data-choice="mine"]'), 10000);
  assertEqual(spreadsOf(file), 3, 'the save stopped: their version is on disk');
}

test('a file changed behind the window stops the save; reload, keep mine and save as a copy each do what they say', async (ctx) => {
  const { app, s } = await startWindow(ctx);
  const folder = path.join(app.root, 'albums');

  // Reload theirs: the window shows the version on disk, which stays as it is.
  const a = path.join(folder, 'Reload.album');
  await changeBehindTheWindow(s, a);
  await s.clickOn('.dcd [data-choice="reload"]');
  await waitFor('their version on screen', async () => {
    const v = await probe(s);
    return v.project.path === a && v.album.spreads.length === 3 && v.project.saveState === 'saved';
  });
  assertEqual(spreadsOf(a), 3, 'their version kept');

  // Keep mine: theirs goes to the backups, then mine is saved.
  const b = path.join(folder, 'Mine.album');
  await changeBehindTheWindow(s, b);
  await s.clickOn('.dcd [data-choice="mine"]');
  await waitFor('my version saved', () => spreadsOf(b) === 2, 8000);
  const kept = fs.readdirSync(path.join(folder, BACKUPS)).filter((n) => /^Mine \d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d\.album$/.test(n));
  assertEqual(kept.length, 1, `their version in the backups (${fs.readdirSync(path.join(folder, BACKUPS))})`);
  assertEqual(spreadsOf(path.join(folder, BACKUPS, kept[0])), 3, 'the backup holds their version');

  // Save as a copy: mine goes to the file chosen in the system's dialog; theirs stays.
  const c = path.join(folder, 'Copy.album');
  const mineCopy = path.join(folder, 'Copy mine.album');
  await changeBehindTheWindow(s, c);
  await s.clickOn('.dcd [data-choice="copy"]');
  const dialog = await findWindow('Lưu thành bản sao');
  xdo('windowfocus', '--sync', dialog);
  await sleep(300);
  xdo('key', '--clearmodifiers', 'ctrl+a');
  xdo('type', '--delay', '5', mineCopy);
  xdo('key', '--clearmodifiers', 'Return');
  await waitFor('my version in the copy', () => fs.existsSync(mineCopy) && spreadsOf(mineCopy) === 2, 8000);
  await waitFor('the window goes on in the copy', async () => (await probe(s)).project.path === mineCopy);
  assertEqual(spreadsOf(c), 3, 'their version kept');
  assert(!(await s.execute(() => !!document.querySelector('.dcd'))), 'the question is gone');
}, { serial: true, timeout: 120000 });
