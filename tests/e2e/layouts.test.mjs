// Layouts and album templates in the real window: the New-album wizard makes
// an album of each preset kind; Auto Design lays 200 photos with capture
// times out into spreads, one moment per spread; a layout of a generated
// library is applied from the layout dock and drawn with its mask and text.
import fs from 'node:fs';
import path from 'node:path';
import { assert, assertEqual, test } from './lib/harness.mjs';
import { newApp, reloadPage, sleep, waitFor } from './lib/app.mjs';
import { paintPng } from './lib/png.mjs';
import { findWindow, placeWindow, xdo } from './lib/x11.mjs';

const CONTROL = '\uE009';

const probe = (s) => s.execute(() => window.__VELMAR_PROBE__.album());
const exists = (s, css) => s.execute((c) => !!document.querySelector(c), css);
const clickCss = async (s, css) => {
  await waitFor(css, () => exists(s, css));
  await s.clickOn(css);
};
/** The index of the first element matching css whose text includes `text`. */
const rowWith = (s, css, text) =>
  s.execute((c, t) => [...document.querySelectorAll(c)].findIndex((e) => e.textContent.includes(t)), css, text);

async function start(ctx, onScreen = false) {
  const app = newApp(ctx, ctx.binary);
  if (onScreen) app.env.VELMAR_TEST_OFFSCREEN = '0';
  const s = await app.startSession();
  await app.waitRoot(s);
  if (onScreen) await placeWindow(app);
  await app.closeHub(s);
  return { app, s };
}

/** Answers the system's save dialog with a whole path in its name field. */
async function saveAs(file) {
  const dialog = await findWindow('Save');
  xdo('windowfocus', '--sync', dialog);
  await sleep(300);
  xdo('key', '--clearmodifiers', 'ctrl+a');
  xdo('type', '--delay', '5', file);
  xdo('key', '--clearmodifiers', 'Return');
  await waitFor(file, () => fs.existsSync(file));
}

/** Goes through the wizard from the title bar's File › New: a name, the size row whose text has `sizeText`, both steps, the save dialog. */
async function newAlbum(app, s, name, sizeText) {
  await clickCss(s, '.cmenu-file');
  await clickCss(s, '.cmenu-drop [data-cmd="file_new"]');
  await s.sendKeys(await waitFor('the wizard', () => s.find('.modal.wz input[name="album-name"]')), name);
  await clickCss(s, '.modal.wz .sz-button');
  const i = await rowWith(s, '.sz-list .sz-row', sizeText);
  assert(i >= 0, `size row ${sizeText}`);
  await s.click((await s.findAll('.sz-list .sz-row'))[i]);
  await clickCss(s, '.modal.wz .wz-next');
  await clickCss(s, '.modal.wz .wz-create');
  const file = path.join(app.root, 'albums', `${name}.album`);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  await saveAs(file);
  await waitFor('the wizard closed', async () => !(await exists(s, '.modal.wz')));
  return file;
}

test('the wizard makes an album of each preset kind; Auto Design fills the last from 200 photos, one moment per spread', async (ctx) => {
  const { app, s } = await start(ctx, true);
  const kinds = [
    ['Story / Reel / TikTok', '1080x1920px', 10],
    ['Standee · 80 × 160 cm', '80x160cm', 10],
    ['Album vuông · 30 × 30 cm', '30x30', 11],
  ];
  for (const [row, size, spreads] of kinds) {
    const file = await newAlbum(app, s, `Album ${size}`, row);
    const v = await waitFor(`the ${size} album`, async () => {
      const a = await probe(s);
      return a.size === size ? a : null;
    });
    // A two-page album starts with its cover in front of the 10 spreads.
    assertEqual(v.spreads.length, spreads, `${size} spreads`);
    assertEqual(JSON.parse(fs.readFileSync(file, 'utf8')).size, size, `${size} saved`);
    await waitFor(`the ${size} canvas`, () => exists(s, '.cv-host'));
  }
  assertEqual(await s.execute(() => document.querySelectorAll('.ptab').length), 3, 'one tab per album');

  const dir = path.join(app.root, 'shoot');
  fs.mkdirSync(dir);
  // Four moments two hours apart, 50 photos each 20 s apart; every third one portrait.
  const t0 = Date.UTC(2026, 4, 2, 8, 0, 0) / 1000;
  const moment = new Map();
  for (let i = 0; i < 200; i++) {
    const name = `IMG_${String(i).padStart(4, '0')}.png`;
    const file = path.join(dir, name);
    const [w, h] = i % 3 === 0 ? [40, 60] : [60, 40];
    fs.writeFileSync(file, paintPng(w, h, () => [(i * 37) % 255, (i * 91) % 255, 120, 255]));
    const m = Math.floor(i / 50);
    const t = t0 + m * 7200 + (i % 50) * 20;
    fs.utimesSync(file, t, t);
    moment.set(name, m);
  }
  await s.executeAsync(async (d) => {
    await window.__VELMAR_PROBE__.importFolder(d);
  }, dir);
  await waitFor('200 photos', async () => (await probe(s)).images.length === 200, 60000);

  // The tool bar's Auto Design button.
  const auto = await waitFor('the Auto Design button', async () => {
    const i = await rowWith(s, '.topleft .tq .btn:not([disabled])', 'Auto Design');
    return i >= 0 ? i + 1 : null;
  });
  await s.click((await s.findAll('.topleft .tq .btn:not([disabled])'))[auto - 1]);
  await waitFor('the Auto Design dialog', () => exists(s, '.ad-dialog'));
  await waitFor('the counts settled', () => s.execute(() => !document.querySelector('.ad-run').disabled));
  const planned = Number(await s.execute(() => document.querySelector('[data-testid="ad-spreads"]').textContent));
  assertEqual(planned, 57, 'spreads offered for 200 photos');
  await clickCss(s, '.ad-run');
  const v = await waitFor('the designed album', async () => {
    const a = await probe(s);
    return a.spreads.length === planned + 1 ? a : null;
  });
  assert(!(await exists(s, '.ad-dialog')), 'dialog closed');
  const nameOf = new Map(v.images.map((im) => [im.id, im.name]));
  const photosOf = v.spreads.slice(1).map((sp) => sp.imageIds ?? []);
  const placed = photosOf.flatMap((ids) => ids.filter(Boolean));
  assertEqual(placed.length, 200, 'photos placed');
  assertEqual(new Set(placed).size, 200, 'each photo once');
  const mixed = photosOf.filter((ids) => new Set(ids.filter(Boolean).map((id) => moment.get(nameOf.get(id)))).size > 1);
  assertEqual(mixed.length, 0, 'spreads mixing two moments');
  assert(photosOf.every((ids) => ids.filter(Boolean).length <= 8), 'at most 8 photos a spread');
  // The first new spread is on screen, drawn from its layout.
  await waitFor('the designed spread drawn', () => exists(s, '.cv-stage canvas'));
}, { serial: true, timeout: 120000 });

test('a library layout applied from the dock draws its mask and its text', async (ctx) => {
  const { app, s } = await start(ctx, true);
  // A generated layout library: one 30 × 30 layout with a masked frame on
  // the left page and a text on the right one.
  const lib = path.join(app.root, 'layouts');
  const cat = path.join(lib, 'layout-30x30');
  fs.mkdirSync(cat, { recursive: true });
  const doc = {
    version: 1,
    canvas: { w: 3000, h: 1500, ratioWH: 2 },
    photoSlots: [{ x: 0.05, y: 0.1, w: 0.4, h: 0.8, ratioWH: 1, mask: 'heart.s0.mask.png' }],
    texts: [{ x: 0.55, y: 0.35, w: 0.4, h: 0.3, content: 'MM', font: 'DejaVu Sans', color: '#000000', fontSizeFrac: 0.25, align: 'center', valign: 'middle' }],
    elements: [],
  };
  fs.writeFileSync(path.join(cat, 'heart.json'), JSON.stringify(doc));
  // The mask keeps the frame's top half.
  fs.writeFileSync(path.join(cat, 'heart.s0.mask.png'), paintPng(40, 40, (x, y) => (y < 20 ? [255, 255, 255, 255] : [0, 0, 0, 0])));
  const shoot = path.join(app.root, 'shoot');
  fs.mkdirSync(shoot);
  fs.writeFileSync(path.join(shoot, 'red.png'), paintPng(300, 300, () => [220, 0, 0, 255]));

  await s.execute((d) => localStorage.setItem('pagemora2.layoutLibrary', d), lib);
  await reloadPage(s);
  await app.waitRoot(s);
  await app.closeHub(s);
  await waitFor('the layout library', () => s.execute(() => !!window.__VELMAR_PROBE__));
  await newAlbum(app, s, 'Library', 'Album vuông · 30 × 30 cm');
  await s.executeAsync(async (d) => {
    await window.__VELMAR_PROBE__.importFolder(d);
  }, shoot);
  await waitFor('the photo', async () => (await probe(s)).images.length === 1);
  // Auto Design puts the one photo on a spread of its own, after the cover.
  await s.pressKeys([[CONTROL, 'd']]);
  await waitFor('the counts settled', () => s.execute(() => !!document.querySelector('.ad-run') && !document.querySelector('.ad-run').disabled));
  await clickCss(s, '.ad-run');
  await waitFor('the designed spread', async () => (await probe(s)).spreads.length === 2);

  await clickCss(s, '.toolbar .tbtn');
  await waitFor('the dock', () => exists(s, '.layout-dock'));
  const libTab = await waitFor('the library tab', async () => {
    const i = await rowWith(s, '.dock-tabs .btn', 'Velmar (1)');
    return i >= 0 ? i + 1 : null;
  });
  await s.click((await s.findAll('.dock-tabs .btn'))[libTab - 1]);
  const thumb = await waitFor('the library thumbnail', () => s.find('[data-layout-id="layout-30x30/heart"]').catch(() => null));
  // Hovering loads the layout and previews it; clicking applies it.
  await s.hover(thumb);
  await waitFor('the loaded layout', async () => !(await exists(s, '.dock-busy')));
  await s.click(thumb);
  await waitFor('the layout applied', () => exists(s, '.dock-thumb.lib.on [data-layout-id="layout-30x30/heart"]'));
  await s.pressKeys(['\uE00C']);
  await waitFor('the dock closed', async () => !(await exists(s, '.layout-dock')));

  const read = (pts) =>
    s.execute((list) => {
      const c = document.querySelector('.cv-stage canvas');
      const g = c.getContext('2d');
      return list.map(([fx, fy]) => Array.from(g.getImageData(Math.floor(fx * c.width), Math.floor(fy * c.height), 1, 1).data));
    }, pts);
  const near = (p, c, tol = 12) => [0, 1, 2].every((i) => Math.abs(p[i] - c[i]) <= tol);
  // The frame's top half shows the photo, its masked-out bottom half the page.
  await waitFor('the masked frame', async () => {
    const [top, bottom] = await read([[0.25, 0.3], [0.25, 0.75]]);
    return near(top, [220, 0, 0]) && near(bottom, [255, 255, 255]) ? true : null;
  }, 10000);
  // The text's letters darken part of its box on the right page.
  const grid = [];
  for (let i = 0; i < 40; i++) for (let j = 0; j < 10; j++) grid.push([0.56 + i * 0.0095, 0.38 + j * 0.025]);
  const dark = await waitFor('the text drawn', async () => {
    const n = (await read(grid)).filter((p) => p[0] < 80 && p[1] < 80 && p[2] < 80).length;
    return n > 10 ? n : null;
  }, 10000);
  assert(dark < grid.length / 2, `text, not a filled box (${dark} dark samples)`);
}, { serial: true, timeout: 60000 });
