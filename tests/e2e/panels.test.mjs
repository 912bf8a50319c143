// The editor's side panels in the real window: every panel opened on its
// layer kind from the layers panel, one change through each kind of control
// (slider, number field, toggle, menu, colour) checked in the album store
// and, where it shows, in the canvas's pixels; a slider drag is one undo
// step; the layers panel reorders by drag; the album takes another size,
// built in or entered, after its question.
import fs from 'node:fs';
import path from 'node:path';
import { assert, assertEqual, test } from './lib/harness.mjs';
import { newApp, sleep, waitFor } from './lib/app.mjs';
import { albumProject } from './lib/album.mjs';
import { stageDigest } from './lib/stage.mjs';
import { paintPng } from './lib/png.mjs';
import { startEnglish } from './lib/english.mjs';
import { answerBox } from './lib/x11.mjs';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const CONTROL = '\uE009';

const spreadOf = (s) => s.execute(() => window.__VELMAR_PROBE__.spread());

/** Pixels of the drawn stage at fractions of its size. */
const pixels = (s, points) =>
  s.execute((pts) => {
    const c = document.querySelector('.cv-stage canvas');
    const g = c.getContext('2d');
    return pts.map(([fx, fy]) => Array.from(g.getImageData(Math.floor(fx * c.width), Math.floor(fy * c.height), 1, 1).data));
  }, points);

const near = (a, b, tol = 12) => [0, 1, 2].every((i) => Math.abs(a[i] - b[i]) <= tol);

async function waitPixel(s, what, at, want) {
  let got;
  await waitFor(what, async () => {
    got = (await pixels(s, [at]))[0];
    return near(got, want);
  }, 8000).catch(() => assert(false, `${what}: ${got} is not ${want}`));
}

/** A pointer gesture through WebDriver actions, optionally with Control held. */
async function pointer(s, el, steps, ctrl = false) {
  const origin = { [ELEMENT]: el };
  const moves = [{ type: 'pointerMove', origin, x: 0, y: 0, duration: 0 }, { type: 'pointerDown', button: 0 }];
  for (const [dx, dy] of steps) moves.push({ type: 'pointerMove', origin: 'pointer', x: dx, y: dy, duration: 60 });
  moves.push({ type: 'pointerUp', button: 0 });
  const actions = [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [{ type: 'pause', duration: 0 }, ...moves] }];
  if (ctrl) actions.push({ type: 'key', id: 'kb', actions: [{ type: 'keyDown', value: CONTROL }, ...moves.map(() => ({ type: 'pause', duration: 0 })), { type: 'keyUp', value: CONTROL }] });
  await s.cmd('POST', '/actions', { actions });
  await s.cmd('DELETE', '/actions');
}

const row = (s, key) => s.find(`.ly-row[data-key="${key}"]`);
const tab = async (s, id) => s.clickOn(`.props-tab[data-tab="${id}"]`);
const panelKind = (s) => s.execute(() => document.querySelector('.pn-props')?.getAttribute('data-panel'));

async function openOn(s, key, want, ctrl = false) {
  await tab(s, 'layers');
  await s.execute((k) => document.querySelector(`.ly-row[data-key="${k}"]`)?.scrollIntoView({ block: 'center' }), key);
  await sleep(200);
  const el = await row(s, key);
  if (ctrl) await pointer(s, el, [], true);
  else await s.click(el);
  await tab(s, 'layout');
  await waitFor(`the ${want} panel`, async () => (await panelKind(s)) === want);
}

/** Sets an input's value as typing or picking does, through the page's own setter. */
const setValue = (s, css, value, event = 'input') =>
  s.execute(
    (c, v, ev) => {
      const el = document.querySelector(c);
      const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
      Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, v);
      el.dispatchEvent(new Event(ev, { bubbles: true }));
      el.dispatchEvent(new Event('blur', { bubbles: true }));
      return !!el;
    },
    css,
    value,
    event,
  );

/** An album shown with the side panel open and the pages strip hidden (the stage keeps the room its pixels are read at). */
async function showAlbum(s, spreads, extras, photos = null) {
  await s.execute((text, x) => window.__VELMAR_PROBE__.showAlbum(text, x), albumProject(spreads), extras);
  if (photos)
    await s.executeAsync(async (d) => {
      await window.__VELMAR_PROBE__.importFolder(d);
    }, photos);
  await waitFor('the stage', () => s.execute(() => !!document.querySelector('.cv-stage canvas')));
  await s.pressKeys([[CONTROL, 'h']]);
  await waitFor('the side panel', () => s.execute(() => !!document.querySelector('.props-host')));
  await s.pressKeys(['a']);
  await waitFor('the pages strip hidden', () => s.execute(() => !document.querySelector('.filmstrip')));
}

test('panels: every panel on its layer kind; slider, number field, toggle, menu and colour write the album; a slide is one undo step; rows reorder by drag', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  const dir = path.join(app.root, 'photos');
  fs.mkdirSync(dir);
  // Red on the left 30 %, blue beyond: zooming in moves blue under a point near the left edge.
  const file = path.join(dir, 'stripe.png');
  fs.writeFileSync(file, paintPng(300, 300, (x) => (x < 90 ? [220, 0, 0, 255] : [0, 0, 220, 255])));
  const other = path.join(dir, 'green.png');
  fs.writeFileSync(other, paintPng(300, 300, () => [0, 180, 0, 255]));

  const s = await startEnglish(app);
  const [idA, idB] = (await app.invoke('path_ids', { paths: [file, other] })).value;
  const layout = {
    id: 'e2e/panels',
    size: '*',
    name: 'panels',
    ratioWH: 2,
    slotCount: 3,
    slots: [
      { x: 0.05, y: 0.2, w: 0.3, h: 0.6, ratioWH: 1 },
      { x: 0.4, y: 0.2, w: 0.15, h: 0.3, ratioWH: 1 },
      { x: 0.4, y: 0.55, w: 0.15, h: 0.3, ratioWH: 1 },
    ],
    texts: [{ x: 0.6, y: 0.05, w: 0.3, h: 0.1, content: 'Title', font: 'DejaVu Sans', fontSizeFrac: 0.05 }],
    source: 'velmar',
  };
  const spread = {
    id: 'sp1',
    templateId: 'e2e/panels',
    imageIds: [idA, idB, ''],
    transforms: {},
    textEdits: {},
    addedTexts: [{ id: 'tx_1', content: 'Hello', font: 'DejaVu Sans', sizeFrac: 0.05, x: 0.6, y: 0.3, color: '#222222' }],
    typos: [{ id: 'ty_1', typoId: 'T1', x: 0.6, y: 0.8, w: 0.1 }],
    elements: [{ id: 'el_1', elementId: '', ratioWH: 1, x: 0.75, y: 0.45, w: 0.15, vector: { shape: 'rect', fill: '#d9cbb8', stroke: null, strokeFrac: 0, radiusFrac: 0 } }],
  };
  const typos = [{ id: 'T1', category: 'Wedding', ratioWH: 2, texts: [{ content: 'Love' }] }];
  await showAlbum(s, [spread], { layouts: [layout], typos }, dir);

  // The layers panel lists every layer, top first.
  await tab(s, 'layers');
  const keys = await waitFor('the rows', async () => {
    const k = await s.execute(() => [...document.querySelectorAll('.ly-row[data-key]')].map((r) => r.getAttribute('data-key')));
    return k.length === 7 ? k : null;
  });
  for (const k of ['s0', 's1', 's2', 't0', 'atx_1', 'yty_1', 'eel_1']) assert(keys.includes(k), `row ${k}: ${keys}`);

  // Reorder: the bottom row dragged above the top one becomes top-most.
  const bottom = keys[keys.length - 1];
  const rowH = await s.execute(() => document.querySelector('.ly-row[data-key]').offsetHeight);
  await pointer(s, await row(s, bottom), [[0, -10], [0, -rowH * 3], [0, -rowH * 4]]);
  await waitFor('the new stacking order', async () => {
    const z = (await spreadOf(s)).spread.zOrder ?? [];
    return z[z.length - 1] === bottom;
  });
  const after = await s.execute(() => [...document.querySelectorAll('.ly-row[data-key]')].map((r) => r.getAttribute('data-key')));
  assertEqual(after[0], bottom, 'the dragged row lists first');

  // Photo panel: a drag of the Scale slider zooms in (the point near the frame's left turns blue) and is one undo step.
  await openOn(s, 's0', 'photo');
  const probe = [0.05 + 0.3 * 0.2, 0.5];
  await waitPixel(s, 'the photo drawn', probe, [220, 0, 0]);
  const scaleCss = '.pn-photo input[type=range][aria-label="Scale:"]';
  // The photo panel is taller than the column: bring the slider into view before the pointer takes it.
  await s.execute((q) => document.querySelector(q).scrollIntoView({ block: 'center' }), scaleCss);
  const scale = await s.find(scaleCss);
  await pointer(s, scale, [[10, 0], [30, 0], [60, 0]]);
  const zoom = (await spreadOf(s)).spread.transforms['0']?.zoom ?? 1;
  assert(zoom > 1.5, `zoomed in: ${zoom}`);
  await waitPixel(s, 'the photo zoomed', probe, [0, 0, 220]);
  // Undo as the Edit menu sends it (the window binds Ctrl+Z natively).
  await app.invoke('__test_menu', { id: 'app_undo' });
  await waitFor('one undo puts the zoom back', async () => ((await spreadOf(s)).spread.transforms['0']?.zoom ?? 1) === 1);
  await waitPixel(s, 'the photo back', probe, [220, 0, 0]);

  // Empty frame, then the frame panel of layout mode.
  await openOn(s, 's2', 'emptyFrame');
  await tab(s, 'layers');
  await s.clickOn('.ly-row.ly-bg');
  await waitFor('layout mode', async () => (await spreadOf(s)).selection.spreadSelected === true);
  await openOn(s, 's1', 'frame');

  // Layout text, and an added text: a number field and a toggle.
  await openOn(s, 't0', 'text');
  await openOn(s, 'atx_1', 'text');
  let drawn = await stageDigest(s);
  assert(await setValue(s, '.pn-text input[aria-label="Text opacity"]', '50'), 'the opacity field');
  await waitFor('the opacity written', async () => (await spreadOf(s)).spread.addedTexts[0].opacity === 0.5);
  await waitFor('the fainter text drawn', async () => (await stageDigest(s)) !== drawn);
  drawn = await stageDigest(s);
  await s.clickOn('.pn-text button[title="Bold"]');
  await waitFor('bold written', async () => (await spreadOf(s)).spread.addedTexts[0].bold === true);
  await waitFor('the bold text drawn', async () => (await stageDigest(s)) !== drawn);

  // Typo panel.
  await openOn(s, 'yty_1', 'typo');

  // Element panel: the fill colour shows on the canvas.
  await openOn(s, 'eel_1', 'element');
  const shape = [0.75 + 0.075, 0.45 + 0.15];
  await waitPixel(s, 'the shape drawn', shape, [0xd9, 0xcb, 0xb8]);
  assert(await setValue(s, '.pn-element input[type=color][aria-label="Fill colour"]', '#0080ff'), 'the fill swatch');
  await waitFor('the fill written', async () => (await spreadOf(s)).spread.elements[0].vector.fill === '#0080ff');
  await waitPixel(s, 'the shape recoloured', shape, [0, 0x80, 0xff]);

  // A menu: the blend mode of the selected element; Screen over the white page draws white.
  await tab(s, 'layers');
  assert(await setValue(s, '.ly-blend-select', 'screen', 'change'), 'the blend select');
  await waitFor('the blend written', async () => (await spreadOf(s)).spread.blend?.eel_1 === 'screen');
  await waitPixel(s, 'the shape screened on white', shape, [255, 255, 255]);

  // Group panel: a Control-click adds a second layer (still in layout mode, so the frame panel first).
  await openOn(s, 's0', 'frame');
  await openOn(s, 'atx_1', 'group', true);
  const sel = (await spreadOf(s)).selection.multiSel;
  assert(sel.includes('s0') && sel.includes('atx_1'), `both selected: ${sel}`);

  // Nothing selected: the layout panel.
  await s.execute(() => document.activeElement?.blur());
  await s.pressKeys(['\uE00C']);
  await tab(s, 'layout');
  await waitFor('the layout panel', async () => (await panelKind(s)) === 'layout');

  await sleep(50);
}, { timeout: 120000 });

// The system's question box is answered through the X keyboard, so this runs alone.
test('panels: the album takes a built-in size, or an entered page, after its question; a page side under 10 cm is refused', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  const s = await startEnglish(app);
  const layout = { id: 'e2e/size', size: '*', name: 'size', ratioWH: 2, slotCount: 1, slots: [{ x: 0.1, y: 0.1, w: 0.3, h: 0.8, ratioWH: 1 }], texts: [], source: 'velmar' };
  const spread = { id: 'sp1', templateId: 'e2e/size', imageIds: [''], transforms: {}, textEdits: {}, addedTexts: [] };
  await showAlbum(s, [spread], { layouts: [layout] });
  await tab(s, 'layout');
  await waitFor('the layout panel', async () => (await panelKind(s)) === 'layout');
  let drawn;

  // A built-in size from the picker, answered Yes in the system's box.
  const albumSize = () => s.execute(() => window.__VELMAR_PROBE__.album().size);
  const pickSize = async (text) => {
    await s.execute(() => document.querySelector('.pn-album .sz-button').scrollIntoView({ block: 'center' }));
    // The scroll's event comes with the next frame, and a scroll closes an
    // open list: the click waits for it, as a user's click comes after the
    // panel has moved.
    await s.executeAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    await s.clickOn('.pn-album .sz-button');
    const at = await waitFor(`the size row ${text}`, () =>
      s.execute((w) => [...document.querySelectorAll('.sz-row')].find((r) => r.textContent.includes(w))?.getAttribute('data-row') ?? null, text),
    );
    await s.clickOn(`.sz-row[data-row="${at}"]`);
  };
  drawn = await stageDigest(s);
  await pickSize('25 × 35 cm');
  await answerBox('Album size');
  await waitFor('the album resized', async () => (await albumSize()) === '25x35');
  await waitFor('the stage redrawn at the new size', async () => (await stageDigest(s)) !== drawn);

  // A custom page: 9.5 cm wide is refused under the field with Apply off; 20 × 40 cm is applied.
  await pickSize('Custom (enter values)…');
  await waitFor('the custom entry', () => s.execute(() => !!document.querySelector('.pn-custom-size')));
  const applyOff = () => s.execute(() => [...document.querySelectorAll('.pn-custom-size button')].find((b) => b.textContent === 'Apply').disabled);
  assert(await setValue(s, '.pn-custom-size input[name="page-width"]', '9.5'), 'the width field');
  assert(await setValue(s, '.pn-custom-size input[name="page-height"]', '40'), 'the height field');
  const errors = await waitFor('the width error', () => s.execute(() => [...document.querySelectorAll('.pn-error')].map((e) => e.textContent).join() || null));
  assertEqual(errors, 'Page width 9.5 cm is below the minimum 10 cm.', 'the error under the fields');
  assert(await applyOff(), 'Apply is off for 9.5 cm');
  assert(await setValue(s, '.pn-custom-size input[name="page-width"]', '20'), 'the width field');
  await waitFor('Apply on', async () => !(await applyOff()));
  drawn = await stageDigest(s);
  await s.clickOn('.pn-custom-size button.primary');
  await answerBox('Album size');
  await waitFor('the custom size', async () => (await albumSize()) === '20x40');
  await waitFor('the stage redrawn at the custom size', async () => (await stageDigest(s)) !== drawn);
}, { timeout: 60000, serial: true });
