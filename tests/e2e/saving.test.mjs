// Saving an album when things go wrong, end to end in the real window: a
// save that fails on a full disk (a small tmpfs the test mounts) is shown
// with its reason in the tab, the title bar and a notice, tried again by
// itself, and every way of leaving asks first; a stop signal right after an
// edit saves the edit before the process ends.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { assert, assertEqual, test } from './lib/harness.mjs';
import { albumProject } from './lib/album.mjs';
import { clickWhenThere, newApp, sleep, waitFor } from './lib/app.mjs';
import { findWindow, placeWindow, xdo } from './lib/x11.mjs';

function writeAlbum(file, extra = {}) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, JSON.stringify({ ...JSON.parse(albumProject([{ id: 'sp_0', templateId: '', imageIds: [] }])), ...extra }));
}
const spreadsOf = (file) => JSON.parse(fs.readFileSync(file, 'utf8')).spreads.length;

const probe = (s) =>
  s.execute(() => {
    const p = window.__VELMAR_PROBE__;
    return { album: p.album(), project: p.project() };
  });

/** The process id the application writes into its log lines. */
function appPid(app) {
  const line = fs.readFileSync(app.logFile, 'utf8').split('\n').find((l) => /\[\d+\]/.test(l));
  return Number(/\[(\d+)\]/.exec(line)[1]);
}

const text = (s, css) => s.execute((c) => document.querySelector(c)?.textContent ?? null, css);

test('a save that fails on a full disk is shown with its reason, retried by itself, and leaving asks first', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  app.env.VELMAR_TEST_OFFSCREEN = '0';
  // The album on a 1 MB disk of its own; the photos elsewhere.
  const disk = path.join(app.root, 'disk');
  fs.mkdirSync(disk);
  try {
    execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=1m', 'velmar-e2e-disk', disk], { stdio: 'pipe' });
  } catch (e) {
    throw new Error(`this test mounts a small tmpfs and needs to run as root: ${e.message.split('\n')[0]}`);
  }
  ctx.cleanup(() => execFileSync('umount', ['-l', disk], { stdio: 'ignore' }));
  const photos = ['a.jpg', 'b.jpg'].map((n) => path.join(app.root, 'photos', n));
  fs.mkdirSync(path.dirname(photos[0]), { recursive: true });
  for (const p of photos) execFileSync('convert', ['-size', '40x30', 'xc:teal', p]);
  const file = path.join(disk, 'Đầy đĩa.album');
  writeAlbum(file, { imagePaths: photos });

  const s = await app.startSession({ args: [file] });
  await app.waitRoot();
  const wid = await placeWindow(app);
  await app.closeHub();
  // Opened and not changed: no unsaved mark once its photos are in.
  const opened = await waitFor('the album with its photos', async () => {
    const v = await probe(s);
    return v.project.path === file && v.album.images.length === 2 && !v.album.importProgress ? v : null;
  });
  assert(opened.project.saveState !== 'dirty', `save state after the open: ${opened.project.saveState}`);
  assert(!(await text(s, '.ptab.active .ptab-name')).endsWith(' •'), `tab after the open: ${await text(s, '.ptab.active .ptab-name')}`);

  // The disk fills up; an edit cannot be saved.
  const filler = path.join(disk, 'filler');
  try {
    fs.writeFileSync(filler, Buffer.alloc(2 * 1024 * 1024, 1));
  } catch (e) {
    assertEqual(e.code, 'ENOSPC', 'filling the disk');
  }
  await s.press('ctrl+shift+p');
  await waitFor('the failed save', async () => (await probe(s)).project.saveState === 'error', 10000);
  const noSpace = /No space left on device/;
  const why = await text(s, '.save-failed .sf-why');
  assert(noSpace.test(why), `the notice's reason: ${why}`);
  assert(await s.execute(() => !!document.querySelector('.save-failed .sf-retry') && !!document.querySelector('.save-failed .sf-save-as')), 'Retry and Save as… in the notice');
  assert(noSpace.test(await text(s, '.tb-save-error')), `the title bar: ${await text(s, '.tb-save-error')}`);
  assert(await s.execute(() => !!document.querySelector('.ptab.active .ptab-error')), 'the tab marks the failure');
  assert(noSpace.test(await s.execute(() => document.querySelector('.ptab.active').title)), 'the tab tells why');
  // Tried again by itself, without another edit.
  await app.waitLog('the second attempt', (l) => l.startsWith('js: save failed: ') && l.includes('(attempt 2,'), 10000);

  // Ctrl+Q asks; Cancel keeps the window, also past the core's 4 s watchdog.
  xdo('windowfocus', '--sync', wid);
  xdo('key', '--clearmodifiers', 'ctrl+q');
  await waitFor('the question after Ctrl+Q', () => s.execute(() => !!document.querySelector('.leave-question')));
  assert(noSpace.test(await text(s, '.leave-question .lq-why')), `the question's reason: ${await text(s, '.leave-question .lq-why')}`);
  await s.clickOn('.leave-question .lq-cancel');
  await app.waitLog('the watchdog leaving the window', 'close: the page asks before the window closes', 10000);
  assertEqual((await probe(s)).project.path, file, 'the album still open');

  // The title bar's close asks too.
  await s.clickOn('.tb-close');
  await waitFor('the question after the close button', () => s.execute(() => !!document.querySelector('.leave-question')));
  await s.clickOn('.leave-question .lq-cancel');
  await waitFor('the question gone', () => s.execute(() => !document.querySelector('.leave-question')));

  // Space again: Retry saves, and every mark goes.
  fs.unlinkSync(filler);
  await clickWhenThere(s, '.save-failed .sf-retry');
  await waitFor('the saved album', async () => (await probe(s)).project.saveState === 'saved', 10000);
  assertEqual(spreadsOf(file), 2, 'spreads on disk');
  assertEqual(await s.execute(() => [!!document.querySelector('.save-failed'), !!document.querySelector('.tb-save-error'), !!document.querySelector('.ptab-error')]), [false, false, false], 'marks after the save');

  // Saved: Ctrl+Q closes without a question.
  xdo('windowfocus', '--sync', wid);
  xdo('key', '--clearmodifiers', 'ctrl+q');
  await app.waitLog('the exit', 'exit', 10000);
}, { serial: true, timeout: 120000 });

test('a stop signal 0.5 s after an edit saves the edit, then the process ends', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  const file = path.join(app.root, 'albums', 'Tín hiệu.album');
  writeAlbum(file);
  const s = await app.startSession({ args: [file] });
  await app.waitRoot();
  await app.closeHub();
  await waitFor('the album', async () => (await probe(s)).project.path === file);
  const pid = appPid(app);
  await s.press('ctrl+shift+p');
  await waitFor('the edit', async () => (await probe(s)).album.spreads.length === 2);
  // The autosave would come 1.5 s after the edit.
  await sleep(500);
  process.kill(pid, 'SIGTERM');
  await app.waitLog('the exit', 'exit', 10000);
  assertEqual(spreadsOf(file), 2, 'spreads on disk');
  const log = app.log();
  assert(log.includes('stop signal: SIGTERM — closing'), `log: ${log.slice(-6).join(' | ')}`);
  assert(!log.some((l) => l.startsWith('stop signal: saves not finished')), 'the page closed the window within the wait');
}, { timeout: 60000 });
