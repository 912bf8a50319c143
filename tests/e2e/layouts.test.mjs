// Layouts and album templates in the real window: the New-album wizard makes
// an album of each preset kind; Auto Design lays 200 photos with capture
// times out into spreads, one moment per spread; a layout of a generated
// library is applied and drawn with its mask and text.
import fs from 'node:fs';
import path from 'node:path';
import { assert, assertEqual, test } from './lib/harness.mjs';
import { newApp, sleep, waitFor } from './lib/app.mjs';
import { paintPng } from './lib/png.mjs';

const CONTROL = '\uE009';
const ELEMENT = 'element-6066-11e4-a52f-4f735466cecf';

/** The album as the probe shows it, each spread as its photo ids. */
const probe = async (s) => {
  const a = await s.execute(() => window.__VELMAR_PROBE__.album());
  return { ...a, spreads: a.spreads.map((sp) => sp.imageIds) };
};
const exists = (s, css) => s.execute((c) => !!document.querySelector(c), css);
const clickCss = async (s, css) => {
  await waitFor(css, () => exists(s, css));
  await s.click(await s.find(css));
};
/** The index of the first element matching css whose text includes `text`. */
const rowWith = (s, css, text) =>
  s.execute((c, t) => [...document.querySelectorAll(c)].findIndex((e) => e.textContent.includes(t)), css, text);
const hover = (s, id) =>
  s.cmd('POST', '/actions', {
    actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [{ type: 'pointerMove', duration: 0, origin: { [ELEMENT]: id }, x: 0, y: 0 }] }],
  });

async function start(ctx) {
  const app = newApp(ctx, ctx.binary);
  const s = await app.startSession();
  await app.waitRoot(s);
  await app.closeHub(s);
  return { app, s };
}

/** Goes through the wizard: a name, the size row whose text has `sizeText`, both steps. */
async function newAlbum(app, s, name, sizeText) {
  // From the start screen's button, else from File › New as the menu sends it.
  if (await exists(s, '.empty-actions .btn.primary')) await clickCss(s, '.empty-actions .btn.primary');
  else await app.invoke('__test_menu', { id: 'file_new' });
  await s.sendKeys(await waitFor('the wizard', () => s.find('.modal.wz input[name="album-name"]')), name);
  await clickCss(s, '.modal.wz .sz-button');
  const i = await rowWith(s, '.sz-list .sz-row', sizeText);
  assert(i >= 0, `size row ${sizeText}`);
  const rows = await s.findAll('.sz-list .sz-row');
  await s.click(rows[i]);
  await clickCss(s, '.modal.wz .wz-next');
  await clickCss(s, '.modal.wz .wz-create');
  await waitFor('the wizard closed', async () => !(await exists(s, '.modal.wz')));
}

test('the wizard makes an album of each preset kind', async (ctx) => {
  const { app, s } = await start(ctx);
  const kinds = [
    ['Album vuông · 30 × 30 cm', '30x30', 11],
    ['Story / Reel / TikTok', '1080x1920px', 10],
    ['Standee · 80 × 160 cm', '80x160cm', 10],
  ];
  for (const [row, size, spreads] of kinds) {
    await newAlbum(app, s, `Album ${size}`, row);
    const v = await waitFor(`the ${size} album`, async () => {
      const a = await probe(s);
      return a.size === size ? a : null;
    });
    // A two-page album starts with its cover in front of the 10 spreads.
    assertEqual(v.spreads.length, spreads, `${size} spreads`);
    await waitFor(`the ${size} canvas`, () => exists(s, '.cv-host'));
  }
}, { timeout: 60000 });

test('Auto Design lays 200 photos out, one moment per spread', async (ctx) => {
  const { app, s } = await start(ctx);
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
  await newAlbum(app, s, 'Cưới', 'Album vuông · 30 × 30 cm');
  await s.executeAsync(async (d) => {
    await window.__VELMAR_PROBE__.importFolder(d);
  }, dir);
  await waitFor('200 photos', async () => (await probe(s)).images.length === 200, 60000);

  await s.pressKeys([[CONTROL, 'd']]);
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
  const placed = v.spreads.slice(1).flatMap((ids) => ids.filter(Boolean));
  assertEqual(placed.length, 200, 'photos placed');
  assertEqual(new Set(placed).size, 200, 'each photo once');
  const mixed = v.spreads.slice(1).filter((ids) => new Set(ids.filter(Boolean).map((id) => moment.get(nameOf.get(id)))).size > 1);
  assertEqual(mixed.length, 0, 'spreads mixing two moments');
  assert(v.spreads.slice(1).every((ids) => ids.filter(Boolean).length <= 8), 'at most 8 photos a spread');
}, { timeout: 90000 });

test('a library layout applied from the library panel draws its mask and its text', async (ctx) => {
  const { app, s } = await start(ctx);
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
  await s.execute(() => location.reload());
  await sleep(500);
  await app.waitRoot(s);
  await app.closeHub(s);
  await newAlbum(app, s, 'Thư viện', 'Album vuông · 30 × 30 cm');
  await s.executeAsync(async (d) => {
    await window.__VELMAR_PROBE__.importFolder(d);
  }, shoot);
  await waitFor('the photo', async () => (await probe(s)).images.length === 1);
  // Auto Design puts the one photo on a spread of its own, after the cover.
  await s.pressKeys([[CONTROL, 'd']]);
  await waitFor('the counts settled', () => s.execute(() => !!document.querySelector('.ad-run') && !document.querySelector('.ad-run').disabled));
  await clickCss(s, '.ad-run');
  await waitFor('the designed spread', async () => (await probe(s)).spreads.length === 2);

  // The library panel lists the layout; a click loads it in full and applies it.
  await clickCss(s, '.kho-grid [data-id="layout-30x30/heart"]');
  await waitFor('the layout applied', async () => (await s.execute(() => window.__VELMAR_PROBE__.album().current)).templateId === 'layout-30x30/heart');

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
}, { timeout: 60000 });
