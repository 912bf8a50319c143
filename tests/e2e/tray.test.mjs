// The photo tray, the viewer and compare view, the filmstrip, the spread grid
// and the slide show in the real window: a folder of 300 generated photos is
// imported, rated, labelled and filtered with clicks and keys; spreads are
// reordered by dragging in the strip and in the grid; a photo rewritten on
// disk brings up the changed-photos banner and its update.
import fs from 'node:fs';
import path from 'node:path';
import { assert, assertEqual, test } from './lib/harness.mjs';
import { newApp, sleep, waitFor } from './lib/app.mjs';
import { albumProject } from './lib/album.mjs';
import { paintPng } from './lib/png.mjs';

const SHIFT = '\uE008';
const CONTROL = '\uE009';
const ESCAPE = '\uE00C';
const RIGHT = '\uE014';
const LEFT = '\uE012';
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const N = 300;

function makeShoot(root, n) {
  const dir = path.join(root, 'shoot');
  fs.mkdirSync(dir, { recursive: true });
  const files = [];
  for (let i = 0; i < n; i++) {
    const file = path.join(dir, `p${String(i + 1).padStart(3, '0')}.png`);
    fs.writeFileSync(file, paintPng(24, 16, (x, y) => [(i * 37) % 256, (x * 10) % 256, (y * 15) % 256, 255]));
    files.push(file);
  }
  return { dir, files };
}

const layout = { id: 'e2e/one', size: '*', name: 'one', ratioWH: 2, slotCount: 1, slots: [{ x: 0.1, y: 0.1, w: 0.3, h: 0.8, ratioWH: 0.75 }], texts: [], source: 'velmar' };
const spread = (id, photo) => ({ id, templateId: 'e2e/one', imageIds: [photo], transforms: {}, textEdits: {}, addedTexts: [], typos: [], elements: [] });

/** Pointer and key actions in one chain (ticks line up); `mods` are held through the clicks. */
async function act(s, pointer, mods = []) {
  const keys = [...mods.map((value) => ({ type: 'keyDown', value }))];
  const ptr = mods.map(() => ({ type: 'pause', duration: 0 }));
  ptr.push(...pointer);
  keys.push(...pointer.map(() => ({ type: 'pause', duration: 0 })), ...mods.map((value) => ({ type: 'keyUp', value })));
  ptr.push(...mods.map(() => ({ type: 'pause', duration: 0 })));
  const actions = [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: ptr }];
  if (mods.length) actions.push({ type: 'key', id: 'keyboard', actions: keys });
  await s.cmd('POST', '/actions', { actions });
  await s.cmd('DELETE', '/actions');
}
const on = (el, x = 0, y = 0) => ({ type: 'pointerMove', duration: 0, origin: { [ELEMENT]: el }, x, y });
const click = (el, mods = []) => async (s) => act(s, [on(el), { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }], mods);
const dblclick = (s, el) => act(s, [on(el), { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }, { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }]);
async function drag(s, from, to, toX = 0, toY = 0) {
  await act(s, [
    on(from),
    { type: 'pointerDown', button: 0 },
    on(from, 12, 0),
    { type: 'pointerMove', duration: 150, origin: { [ELEMENT]: to }, x: toX, y: toY },
    { type: 'pause', duration: 80 },
    { type: 'pointerUp', button: 0 },
  ]);
}

async function openAlbum(app, s, n) {
  const shoot = makeShoot(app.root, n);
  const ids = (await app.invoke('path_ids', { paths: shoot.files })).value;
  const spreads = [0, 1, 2, 3, 4].map((k) => spread(`sp${k}`, ids[k]));
  await s.execute((text, extras) => window.__VELMAR_PROBE__.showAlbum(text, extras), albumProject(spreads), { layouts: [layout] });
  await s.executeAsync((d) => window.__VELMAR_PROBE__.importFolder(d).then(() => null), shoot.dir);
  await waitFor('the photos in the album', async () => (await s.execute(() => window.__VELMAR_PROBE__.album().images.length)) === n, 60000);
  return { ...shoot, ids };
}
const order = (s) => s.execute(() => window.__VELMAR_PROBE__.album().spreads.map((p) => (Array.isArray(p) ? p : p.imageIds)[0]));
const cells = async (s) => (await s.execute(() => [...document.querySelectorAll('.ip-cell')].map((c) => c.dataset.photo))).sort();
const sorted = (a) => [...a].sort();

test('the photo tray imports, rates, labels, filters and opens the viewer and compare view', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  const s = await app.startSession();
  await app.waitRoot();
  await app.closeHub();
  const { ids, files } = await openAlbum(app, s, N);
  await s.clickOn('.props-tab');
  await waitFor('the tray', async () => (await s.execute(() => document.querySelector('.ip-count')?.textContent ?? '')).startsWith(`${N}/${N}`));

  // Sorted by file name, the first photos are at the top of the grid.
  await s.clickOn('.ip-tools select option[value="name"]');
  await waitFor('name order', async () => (await s.execute(() => document.querySelector('.ip-cell')?.dataset.photo)) === ids[0]);

  // Click, Shift+click a range, then the keys rate and label all three.
  const cell = (id) => s.find(`.ip-cell[data-photo="${id}"]`);
  await click(await cell(ids[0]))(s);
  await click(await cell(ids[2]), [SHIFT])(s);
  assertEqual(await s.execute(() => document.querySelectorAll('.ip-cell.selected').length), 3, 'Shift-click selects a range');
  await s.pressKeys(['4', '7']);
  await waitFor('ratings shown', async () => (await s.execute(() => [...document.querySelectorAll('.ip-cell.selected .ip-stars')].map((e) => e.textContent))).join() === '★★★★,★★★★,★★★★');
  await s.clickOn('.ip-labelfilter[data-label="2"]');
  assertEqual(await cells(s), sorted(ids.slice(0, 3)), 'the label filter keeps the labelled photos');
  await s.clickOn('.ip-labelfilter[data-label="2"]');
  await s.clickOn('[data-filter="starred"]');
  assertEqual(await cells(s), sorted(ids.slice(0, 3)), 'the star filter');

  // X rejects the photo and clears the selection; it shows only under "Rejected".
  await click(await cell(ids[1]))(s);
  await s.pressKeys(['x']);
  assertEqual(await cells(s), sorted([ids[0], ids[2]]), 'a rejected photo leaves the starred list');
  await s.clickOn('[data-filter="rejected"]');
  assertEqual(await cells(s), [ids[1]], 'the rejected list');
  await s.clickOn('[data-filter="all"]');

  // The viewer at a double-clicked photo: the arrow moves on, a digit rates, Escape closes.
  await dblclick(s, await cell(ids[5]));
  await waitFor('the viewer', async () => !!(await s.execute(() => document.querySelector('.pv-pos'))));
  const pos = async () => (await s.execute(() => document.querySelector('.pv-pos').textContent)).split(' / ').map(Number);
  const [at, count] = await pos();
  assertEqual(count, N - 1, 'the viewer browses the visible photos');
  await s.pressKeys([RIGHT, '2']);
  assertEqual(await pos(), [at + 1, N - 1], 'the arrow moves on');
  assertEqual(await s.execute(() => document.querySelectorAll('.pv-star.on').length), 2, 'the digit rates the shown photo');
  await s.pressKeys([ESCAPE]);
  assertEqual(await s.execute(() => !!document.querySelector('.pv-overlay')), false, 'Escape closes the viewer');

  // Ctrl+click two photos and E compares them.
  await click(await cell(ids[3]))(s);
  await click(await cell(ids[4]), [CONTROL])(s);
  await s.pressKeys(['e']);
  await waitFor('the compare view', async () => (await s.execute(() => document.querySelectorAll('.pc-pane').length)) === 2);
  await s.pressKeys(['3', ESCAPE]);
  assertEqual(await s.execute(() => !!document.querySelector('.pc-overlay')), false, 'Escape closes the compare view');

  // A photo rewritten on disk: the window coming back finds it, Update reloads it.
  await sleep(2100);
  fs.writeFileSync(files[7], paintPng(32, 20, () => [250, 10, 10, 255]));
  await s.execute(() => window.dispatchEvent(new Event('focus')));
  await waitFor('the changed-photos banner', async () => (await s.execute(() => document.querySelector('.changed-banner button.primary')?.textContent ?? '')) !== '');
  await s.clickOn('.changed-banner button.primary');
  await waitFor('the update', async () => {
    const a = await s.execute((p) => window.__VELMAR_PROBE__.album().images.find((im) => im.path === p), files[7]);
    return a.version > 0 && a.width === 32;
  });
  assert(!(await s.execute(() => document.querySelector('.changed-banner button.primary'))), 'the banner no longer offers the update');
});

test('spreads reorder in the filmstrip and the grid, and the slide show steps through them', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  const s = await app.startSession();
  await app.waitRoot();
  await app.closeHub();
  const { ids } = await openAlbum(app, s, 8);
  const tag = (list) => list.map((id) => ids.indexOf(id));
  await waitFor('the filmstrip', async () => (await s.execute(() => document.querySelectorAll('.fs-card').length)) === 5);

  // Drag the second card past the fourth.
  const card = (i) => s.find(`.fs-card[data-index="${i}"]`);
  const fourth = await card(3);
  const w = await s.execute((el) => el.getBoundingClientRect().width, { [ELEMENT]: fourth });
  await drag(s, await card(1), fourth, Math.ceil(w / 2) + 2, 0);
  assertEqual(tag(await order(s)), [0, 2, 3, 1, 4], 'the strip moved the spread');

  // The grid: drag the last card's name strip before the first card.
  await s.clickOn('.tvb button:nth-last-child(2)');
  await waitFor('the grid', async () => (await s.execute(() => document.querySelectorAll('.sg-card').length)) === 5);
  const caption = await s.find('.sg-card[data-index="4"] .sg-caption');
  const first = await s.find('.sg-card[data-index="0"]');
  const fw = await s.execute((el) => el.getBoundingClientRect().width, { [ELEMENT]: first });
  await drag(s, caption, first, -Math.floor(fw / 2) + 4, 0);
  assertEqual(tag(await order(s)), [4, 0, 2, 3, 1], 'the grid moved the spread');
  await s.pressKeys([ESCAPE]);
  assertEqual(await s.execute(() => !!document.querySelector('.sg-overlay')), false, 'Escape closes the grid');

  // The slide show opens at the current spread and steps with the arrow keys.
  const play = await s.execute(() => [...document.querySelectorAll('.topright > button')].find((b) => b.querySelector('svg') && b.textContent.trim() !== ''));
  await s.click(play[ELEMENT]);
  await waitFor('the slide show', async () => !!(await s.execute(() => document.querySelector('.ss-readout'))));
  const readout = () => s.execute(() => document.querySelector('.ss-readout').textContent);
  const [start, count] = (await readout()).split(' · ')[0].split(' / ').map(Number);
  assertEqual(count, 5, 'the readout counts the spreads');
  // The current spread followed the one moved last, to the front.
  assertEqual(start, 5, 'the show opens at the current spread');
  await s.pressKeys([LEFT]);
  assertEqual(Number((await readout()).split(' / ')[0]), 4, 'the arrow steps back');
  await waitFor('the shown card settles', async () => !(await s.execute(() => document.querySelector('.ss-card.shown')?.textContent ?? '')).includes('…'), 20000);
  await s.pressKeys([ESCAPE]);
  assertEqual(await s.execute(() => !!document.querySelector('.ss-overlay')), false, 'Escape closes the slide show');
});

test('a folder import names every file it left out, in a notice and in the log', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  app.env.VELMAR_TEST_OFFSCREEN = '0';
  const { execFileSync } = await import('node:child_process');
  const { findWindow, placeWindow, xdo } = await import('./lib/x11.mjs');
  // Six files: three photos, a JPEG cut off inside its header, a text file named like one and an empty one.
  const dir = path.join(app.root, 'shoot six');
  fs.mkdirSync(dir, { recursive: true });
  for (const n of ['a', 'b', 'c']) execFileSync('convert', ['-size', '64x48', 'plasma:', path.join(dir, `${n}.jpg`)]);
  const whole = fs.readFileSync(path.join(dir, 'a.jpg'));
  fs.writeFileSync(path.join(dir, 'cut.jpg'), whole.subarray(0, 120));
  fs.writeFileSync(path.join(dir, 'fake.jpg'), 'not a photo at all\n');
  fs.writeFileSync(path.join(dir, 'empty.jpg'), '');
  const bad = ['cut.jpg', 'empty.jpg', 'fake.jpg'];

  const s = await app.startSession();
  await app.waitRoot();
  await placeWindow(app);
  await app.closeHub();
  await s.execute((text) => window.__VELMAR_PROBE__.showAlbum(text), albumProject([{ id: 'sp0', templateId: '', imageIds: [] }]));
  await s.click(await waitFor('the photos tab', () => s.find('.props-tab[data-tab="photos"]')));
  await s.click(await waitFor('the folder button', () => s.find('.photo-tray .ip-head .btn:nth-child(2)')));
  const dialog = await findWindow('Open');
  xdo('windowfocus', '--sync', dialog);
  await sleep(300);
  xdo('key', '--clearmodifiers', 'alt+Home');
  await sleep(500);
  xdo('key', '--clearmodifiers', 'ctrl+l');
  xdo('type', '--delay', '5', dir);
  await sleep(500);
  xdo('key', '--clearmodifiers', 'Return');
  await waitFor('the three photos', async () => (await s.execute(() => window.__VELMAR_PROBE__.album().images.length)) === 3, 30000).catch(async (e) => {
    const got = await s.execute(() => ({ photos: window.__VELMAR_PROBE__.album().images.map((p) => p.name), notice: document.querySelector('.import-skipped')?.textContent ?? null }));
    throw new Error(`${e.message}: ${JSON.stringify(got)}; log ${app.log().slice(-5).join(' | ')}`);
  });
  const notice = await waitFor('the notice of the files left out', () =>
    s.execute(() => {
      const box = document.querySelector('.import-skipped');
      return box && { head: box.querySelector('.is-head').textContent, rows: [...box.querySelectorAll('.is-list li')].map((li) => [li.querySelector('.is-name').textContent, li.querySelector('.is-why').textContent, li.title]) };
    }),
  );
  assertEqual(notice.head, '3 file không nạp được', 'the count');
  assertEqual(notice.rows.map((r) => r[0]).sort(), bad, 'the files listed');
  for (const [name, why, title] of notice.rows) {
    assert(why.trim() !== '', `no reason for ${name}`);
    assertEqual(title, path.join(dir, name), `${name} names its path`);
  }
  for (const name of bad) await app.waitLog(`the log line of ${name}`, (l) => l.startsWith(`import: skipped ${path.join(dir, name)}: `));
  await s.clickOn('.import-skipped .is-close');
  await waitFor('the notice closed', () => s.execute(() => !document.querySelector('.import-skipped')));
}, { serial: true, timeout: 90000 });
