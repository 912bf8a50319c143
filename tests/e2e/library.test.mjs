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
import { reloadPage, sleep, waitFor } from './lib/app.mjs';
import { newApp } from './lib/app.mjs';
import { albumProject } from './lib/album.mjs';
import { linkLibrary, makeLibrary } from './lib/library.mjs';
import { PAGE_CLIENT } from './lib/page-client.mjs';
import { answerBox as answerYes, findWindow, placeWindow, xdo as x } from './lib/x11.mjs';

const spread = (id, extra = {}) => ({ id, templateId: '', imageIds: [], transforms: {}, textEdits: {}, addedTexts: [], typos: [], elements: [], ...extra });
const ALBUM = albumProject([spread('s0'), spread('s1'), spread('s2')]);

/** Starts the app over the library, with the generated album shown; answers the session. */
async function start(app, lib, { album = true } = {}) {
  const s = await app.startSession();
  await app.waitRoot();
  if (lib) {
    await linkLibrary(s, lib);
    await reloadPage(s);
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

/**
 * Opens a tab and waits until the grid is drawn as it stays: the thumbnails
 * in, and every cell spanning the rows its height needs (the window off
 * screen may lay the grid out again later than a shown one would).
 */
async function openTab(s, i) {
  await s.clickOn(`.kho-tab:nth-child(${i})`);
  await waitFor('the grid settled', () =>
    s.execute(() =>
      [...document.querySelectorAll('.kho-grid img')].every((im) => im.complete) &&
      [...document.querySelectorAll('.kho-grid .kho-cell')].every(
        (c) => c.style.gridRowEnd === `span ${Math.max(1, Math.ceil((c.getBoundingClientRect().height + 6) / 4))}`,
      ),
    ),
  );
}
async function clickCell(s, id) {
  await s.clickOn(`.kho-grid [data-id="${id}"]`);
}
async function pickCategory(s, cat) {
  await s.clickOn(`.kho-cat[data-cat="${cat}"]`);
}
/** The page's own text for an English source text. */
const tr = (s, text) => s.execute((t) => window.__VELMAR_PROBE__.translate(t), text);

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
  await s.clickOn('.kho-actions .btn');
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

/** Today in the studio's time zone (UTC+7), as the pending-deletion folder is named. */
const todayVn = () => new Date(Date.now() + 7 * 3600_000).toISOString().slice(0, 10);

/** The screen point at the middle of an element of the page (the window sits at the screen's corner). */
async function screenPoint(s, css) {
  const r = await s.execute((c) => {
    const b = document.querySelector(c).getBoundingClientRect();
    return { x: Math.round(b.left + b.width / 2), y: Math.round(b.top + b.height / 2) };
  }, css);
  assert(r, `no ${css} on the page`);
  return r;
}

test('an element dragged onto the spread lands there, a deleted layout moves into pending deletion, a saved template applies again', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  app.env.VELMAR_TEST_OFFSCREEN = '0';
  const lib = makeLibrary(app.root);
  const s = await start(app, lib);
  await placeWindow(app);
  await findWindow(app.title);

  // Drag an ornament from the panel onto the middle of the spread, as a user does.
  await clickCell(s, 'layout-30x30/L0002');
  await waitFor('the layout applied', async () => (await current(s)).templateId === 'layout-30x30/L0002');
  await openTab(s, 3);
  // The drag goes by the page's own drag events, and onto a stage that has settled on the new layout.
  await waitFor('the stage settled', () => s.execute(() => window.__VELMAR_PROBE__.stage().settled));
  await s.execute(() => {
    // On the window: the stage's host may be drawn anew while the drag goes on.
    window.__drag = { start: 0, over: 0, elsewhere: 0, end: 0 };
    window.addEventListener('dragstart', () => window.__drag.start++, true);
    window.addEventListener('dragend', () => window.__drag.end++, true);
    window.addEventListener('dragover', (e) => (e.target.closest?.('.cv-host') ? window.__drag.over++ : window.__drag.elsewhere++), true);
  });
  const from = await screenPoint(s, '.kho-grid [data-id="hoa/e2"]');
  const to = await screenPoint(s, '.cv-host');
  // Under XTest's instant pointer jumps the toolkit now and then starts a
  // drag that no target ever sees (no dragover anywhere, and no drop at the
  // release); the user's answer is to drag again, and so is the test's.
  for (let tries = 1; ; tries++) {
    x('mousemove', '--sync', from.x, from.y);
    x('mousedown', '1');
    let step = 0;
    await waitFor('the drag started', async () => {
      step = Math.min(step + 1, 8);
      x('mousemove', '--sync', from.x + 3 * step, from.y + 3 * step);
      return s.execute((n) => window.__drag.start >= n, tries);
    });
    for (let i = 1; i <= 8; i++) x('mousemove', '--sync', Math.round(from.x + ((to.x - from.x) * i) / 8), Math.round(from.y + ((to.y - from.y) * i) / 8));
    let wiggle = 0;
    const over = await waitFor('the drag over the stage', async () => {
      x('mousemove', '--sync', to.x + (wiggle++ % 2), to.y);
      return s.execute(() => window.__drag.over > 0);
    }, 8000).catch(async (e) => {
      if (tries >= 3) throw new Error(`${e.message} (${tries} drags): ${JSON.stringify(await s.execute(() => window.__drag))}`);
      return false;
    });
    if (over) break;
    x('mouseup', '1');
    await waitFor('the unseen drag ended', () => s.execute((n) => window.__drag.end >= n, tries));
    assertEqual((await current(s)).elements.filter((e) => e.elementId === 'hoa/e2').length, 0, 'nothing dropped by a drag no target saw');
  }
  // The drop goes where the stage's host is now: a column that finished
  // loading during the drag may have moved it.
  const at = await screenPoint(s, '.cv-host');
  x('mousemove', '--sync', at.x, at.y);
  x('mousemove', '--sync', at.x + 1, at.y);
  x('mouseup', '1');
  const dropped = await waitFor('the element dropped', async () => (await current(s)).elements.find((e) => e.elementId === 'hoa/e2'));
  assertEqual((await current(s)).elements.filter((e) => e.elementId === 'hoa/e2').length, 1, 'one element for one drop');
  assert(Math.abs(dropped.x + 0.12 - 0.5) < 0.05, `dropped at the middle (x ${dropped.x})`);

  // Save the album as a template, then show another album and apply the template to it.
  await openTab(s, 4);
  await s.execute(() => document.querySelector('.kho-actions .btn').click());
  await waitFor('the save dialog', () => s.execute(() => !!document.querySelector('.modal.sdd input')));
  await s.execute(() => document.querySelector('.modal.sdd .btn.primary').click());
  const tpl = await waitFor('the template listed', async () => (await cellIds(s)).find((id) => id.startsWith('Templates/')));
  await s.execute((t) => window.__VELMAR_PROBE__.showAlbum(t, {}), albumProject([spread('n0')]));
  await s.execute((id) => document.querySelector(`[data-id="${id}"]`).dispatchEvent(new MouseEvent('dblclick', { bubbles: true })), tpl);
  // Two boxes of the same title: replace every page, then arrange the photos by capture time.
  await answerYes(await tr(s, 'Apply album template'));
  await sleep(400);
  await answerYes(await tr(s, 'Apply album template'));
  await waitFor('the template applied', async () => {
    const a = await s.execute(() => window.__VELMAR_PROBE__.album());
    return a.spreadCount === 3 && a.current.templateId === 'layout-30x30/L0002' && a.current.elements.some((e) => e.elementId === 'hoa/e2');
  });

  // Delete a layout: its files move into the pending-deletion folder beside the library.
  await openTab(s, 1);
  await s.execute(() => document.querySelector('[data-id="layout-30x30/L0003"] .item-del').click());
  await answerYes(await tr(s, 'Delete resource'));
  const moved = path.join(lib.layout, '..', '_CHO-XOA', todayVn(), 'layout-30x30');
  await waitFor('the layout moved', () => fs.existsSync(path.join(moved, 'L0003.json')));
  assert(fs.existsSync(path.join(moved, 'L0003.thumb.png')), 'its thumbnail moved with it');
  assert(!fs.existsSync(path.join(lib.layout, 'layout-30x30', 'L0003.json')), 'nothing left in the library');
  await waitFor('the cell gone', async () => !(await cellIds(s)).includes('layout-30x30/L0003'));
}, { timeout: 60000, serial: true });
