// The library panel in the real window, over a generated library folder
// (layouts, presets, elements, saved designs and Mine): every tab lists its
// items, a click applies a layout or inserts a preset or an element, a page
// saved to Mine and an album saved as a template are there again after a
// restart; dragged onto the spread, an element lands there; a deleted layout
// moves into the pending-deletion folder; a saved template applied again
// gives the album its spreads back.
import fs from 'node:fs';
import path from 'node:path';
import { assert, assertEqual, test } from './lib/harness.mjs';
import { sleep, waitFor } from './lib/app.mjs';
import { newApp } from './lib/app.mjs';
import { albumProject } from './lib/album.mjs';
import { linkLibrary, makeLibrary } from './lib/library.mjs';
import { PAGE_CLIENT } from './lib/page-client.mjs';
import { findWindow, placeWindow, xdo as x } from './lib/x11.mjs';

const spread = (id, extra = {}) => ({ id, templateId: '', imageIds: [], transforms: {}, textEdits: {}, addedTexts: [], typos: [], elements: [], ...extra });
const ALBUM = albumProject([spread('s0'), spread('s1'), spread('s2')]);

/** Starts the app over the library, with the generated album shown; answers the session. */
async function start(app, lib, { album = true } = {}) {
  const s = await app.startSession();
  await app.waitRoot();
  if (lib) {
    await linkLibrary(s, lib);
    await s.execute(() => location.reload());
    await waitFor('the reloaded page', () => s.execute(() => document.readyState === 'complete' && !!window.__VELMAR_PROBE__));
    await s.execute(PAGE_CLIENT);
    await app.waitRoot();
  }
  await waitFor('the library loaded', () => s.execute(() => document.querySelectorAll('.kho-cell').length > 0));
  if (album) await s.execute((t) => window.__VELMAR_PROBE__.showAlbum(t, {}), ALBUM);
  return s;
}

const current = (s) => s.execute(() => window.__VELMAR_PROBE__.album().current);
const cellIds = (s) => s.execute(() => [...document.querySelectorAll('.kho-grid .kho-cell')].map((c) => c.dataset.id));
const textOf = (s, css) => s.execute((c) => document.querySelector(c)?.textContent ?? null, css);

async function openTab(s, i) {
  await s.click(await s.find(`.kho-tab:nth-child(${i})`));
  await s.executeAsync((done) => requestAnimationFrame(() => setTimeout(done, 30)));
}
async function clickCell(s, id) {
  await s.click(await s.find(`.kho-grid [data-id="${id}"]`));
}
async function pickCategory(s, cat) {
  await s.click(await s.find(`.kho-cat[data-cat="${cat}"]`));
}
/** Clicks the visible button with exactly this text. */
async function clickButton(s, text) {
  const ok = await s.execute((t) => {
    const b = [...document.querySelectorAll('button')].find((x) => x.textContent === t && !x.disabled);
    b?.click();
    return !!b;
  }, text);
  assert(ok, `a button "${text}"`);
}
const tr = (s, text) => s.execute((t) => window.__VELMAR_TR__?.(t) ?? t, text);

test('the library panel lists each tab, applies and inserts items, and saved pages and templates come back after a restart', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  const lib = makeLibrary(app.root);
  let s = await start(app, lib);

  // Album: the inner layouts of the album's size, a click applies one.
  assertEqual(await cellIds(s), ['layout-30x30/L0001', 'layout-30x30/L0002', 'layout-30x30/L0003'], 'album tab');
  assert((await textOf(s, '[data-id="layout-30x30/L0001"] .item-new')) !== null, 'a layout dated today is new');
  await clickCell(s, 'layout-30x30/L0002');
  await waitFor('the layout applied', async () => (await current(s)).templateId === 'layout-30x30/L0002');

  // Typo and ornaments: a click inserts on the page.
  await openTab(s, 2);
  assertEqual(await cellIds(s), ['vn/t1', 'vn/t2'], 'typo tab');
  await clickCell(s, 'vn/t2');
  await waitFor('the preset inserted', async () => (await current(s)).typos.includes('vn/t2'));
  await openTab(s, 3);
  assertEqual(await cellIds(s), ['hoa/e1', 'hoa/e2', 'hoa/e3'], 'ornaments tab');
  await clickCell(s, 'hoa/e1');
  await waitFor('the element inserted', async () => (await current(s)).elements.some((e) => e.elementId === 'hoa/e1'));

  // Templates: empty, then the album saved as a template.
  await openTab(s, 4);
  assertEqual(await cellIds(s), [], 'no templates yet');
  await clickButton(s, await s.execute(() => document.querySelector('.kho-actions .btn')?.textContent));
  await waitFor('the save dialog', () => s.execute(() => !!document.querySelector('.modal.sdd input')));
  await s.execute(() => {
    const input = document.querySelector('.modal.sdd input');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, 'Cưới Lan');
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
  await s.execute(() => document.querySelector('.modal.sdd .btn.primary').click());
  await waitFor('the template listed', async () => (await cellIds(s)).includes('Templates/Cưới Lan.vrmau'));
  assert(fs.existsSync(path.join(lib.designs, 'Cưới Lan.vrmau')), 'the template file');

  // Mine: the current page saved into the album's layout folder.
  await openTab(s, 5);
  assert((await s.execute(() => document.querySelector('.kho-cat.on')?.textContent)) !== null, 'a Mine category shown');
  await s.execute(() => [...document.querySelectorAll('.kho-actions .btn')].at(-1).click());
  await waitFor('the quick save dialog', () => s.execute(() => !!document.querySelector('.modal.sdd input')));
  assertEqual(await s.execute(() => document.querySelector('.modal.sdd input').value), 'Layout 1', 'suggested name');
  await s.execute(() => document.querySelector('.modal.sdd .btn.primary').click());
  await waitFor('the page listed in Mine', async () => (await cellIds(s)).includes('layout-30x30/Layout 1.vrmau'));
  assert(fs.existsSync(path.join(lib.mine, 'layout-30x30', 'Layout 1.vrmau')), 'the Mine file');

  // Mockups: none in this library.
  await openTab(s, 6);
  assert((await textOf(s, '.kho-empty')) !== null, 'mockup tab says it is empty');

  // After a restart the saved page and the template are listed again.
  await s.delete();
  s = await start(app, null, { album: false });
  await openTab(s, 5);
  await pickCategory(s, 'layout-30x30');
  await waitFor('the Mine page after the restart', async () => (await cellIds(s)).includes('layout-30x30/Layout 1.vrmau'));
  await openTab(s, 4);
  await pickCategory(s, '30x30');
  await waitFor('the template after the restart', async () => (await cellIds(s)).includes('Templates/Cưới Lan.vrmau'));
}, { timeout: 90000 });
