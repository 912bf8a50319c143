// Nothing is cut off at the window's default size and at a larger one: in
// the editor with its library tabs and top bar, the spread panel, the text
// panel with its font picker and the picker's open list, no visible
// control's text overflows its box, is cut by a box around it or reaches
// past the window.
import { assertEqual, test } from './lib/harness.mjs';
import { newApp, waitFor } from './lib/app.mjs';
import { showLayerKindsAlbum } from './lib/layerAlbum.mjs';
import { overflowingControls } from './lib/overflow.mjs';
import { findWindow, xdo } from './lib/x11.mjs';

/** Two frames, so that what a click changed has been laid out. */
const settle = (s) => s.executeAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 50)))));

for (const [w, h] of [
  [1280, 820],
  [1600, 1000],
]) {
  test(`nothing is cut off at ${w} × ${h}`, async (ctx) => {
    const app = newApp(ctx, ctx.binary);
    const s = await app.startSession();
    const wid = await findWindow(app.title);
    xdo('windowsize', '--sync', wid, w, h);
    await waitFor(`the page at ${w} × ${h}`, async () => (await s.execute(() => [window.innerWidth, window.innerHeight])).join() === `${w},${h}`);
    const cut = {};
    const look = async (screen) => {
      await settle(s);
      const found = await s.execute(overflowingControls);
      if (found.length) cut[screen] = found;
    };

    await showLayerKindsAlbum(app, s);
    await look('the editor');
    // The top bar's status keeps its gap before the buttons on its right.
    const gap = await s.execute(() => {
      const status = document.querySelector('.tb-status').getBoundingClientRect();
      const right = [...document.querySelectorAll('.topright button')].map((b) => b.getBoundingClientRect()).filter((r) => r.width > 0);
      return Math.round(Math.min(...right.map((r) => r.left)) - status.right);
    });
    if (gap < 12) cut['the top bar'] = [`the status ends ${gap}px before the buttons on its right`];
    await s.clickOn('.props-tab[data-tab="layout"]');
    await waitFor('the spread panel', () => s.execute(() => !!document.querySelector('.sz-button')));
    await look('the spread panel');

    // The text layer of the fourth spread, chosen in the layers tab.
    const cards = await s.findAll('.fs-card');
    await s.click(cards[3]);
    await s.clickOn('.props-tab[data-tab="layers"]');
    await waitFor('the text layer row', () => s.execute(() => !!document.querySelector('.ly-row[data-key="abig"]')));
    await s.clickOn('.ly-row[data-key="abig"]');
    await s.clickOn('.props-tab[data-tab="layout"]');
    await waitFor('the font picker', () => s.execute(() => !!document.querySelector('.fp-current')));
    await look('the text panel');
    await s.clickOn('.fp-current');
    await waitFor('the font list', () => s.execute(() => !!document.querySelector('.fp-drop .fp-row')));
    await look('the open font list');
    assertEqual(cut, {}, 'controls cut off');
  }, { timeout: 120000 });
}
