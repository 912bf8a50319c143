// The window's own message boxes and a quiet start: the page's confirm and
// alert come up as the application's GTK message dialogs, titled with its
// name and answered through their buttons, and a start writes no GLib or
// GTK warning on its error output.
import { assert, assertEqual, test } from './lib/harness.mjs';
import { newApp, reloadPage, waitFor } from './lib/app.mjs';
import { albumProject } from './lib/album.mjs';
import { findWindow, xdo } from './lib/x11.mjs';

const PRODUCT = 'Velmar Design Album';

test('a start writes no GLib or GTK warning, nor does a menu rebuilt as the recent albums change', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  await app.startSession();
  await app.waitRoot();
  // The page installs the recent albums at start; each change builds the
  // menu anew, as these calls do.
  for (const recents of [[['/tmp/a.album', 'a']], [['/tmp/b.album', 'b'], ['/tmp/a.album', 'a']]]) {
    assertEqual(await app.invoke('update_recent_menu', { recents }), { ok: true, value: null }, 'recent albums');
  }
  const items = await app.invoke('__test_menu', { item: 'app_undo', activate: false });
  assert(items.ok && items.value.length === 1, `the menu is there: ${JSON.stringify(items)}`);
  const bad = app.stderr.split('\n').filter((l) => /(GLib|GLib-GObject|GLib-GIO|Gtk|Gdk)-(WARNING|CRITICAL)/.test(l));
  assertEqual(bad, [], 'warnings on the error output');
});

/** Three spreads with a photo each: deleting one asks first. */
function threeSpreads() {
  const spread = (id) => ({ id, templateId: 'tpl-2', imageIds: ['p1'], transforms: {}, texts: [], typos: [], elements: [] });
  return albumProject([spread('s1'), spread('s2'), spread('s3')]);
}

test("the page's confirm and alert are the window's own message boxes, answered by their buttons", async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  const s = await app.startSession();
  await app.waitRoot();
  await app.closeHub();
  await s.execute((t) => window.__VELMAR_PROBE__.showAlbum(t), threeSpreads());
  const cards = () => s.execute(() => document.querySelectorAll('.fs-card').length);
  await waitFor('the album', async () => (await cards()) === 3);

  const boxes = () => app.log().filter((l) => l.startsWith('message box: '));
  // The delete button of the last spread, shown while the pointer is on
  // its card, as a user presses it; the click may come back only once the
  // question is answered.
  const pressDelete = async () => {
    const all = await s.findAll('.fs-card');
    await s.hover(all[all.length - 1]);
    const del = await s.find('.fs-card:hover .fs-del');
    return s.click(del).catch(() => {});
  };
  const answer = async (n, key) => {
    await waitFor(`message box ${n}`, () => boxes().length >= n);
    const id = await findWindow(PRODUCT);
    xdo('windowfocus', '--sync', id);
    xdo('key', '--clearmodifiers', key);
    await waitFor('the box gone', () => {
      try {
        xdo('search', '--onlyvisible', '--name', `^${PRODUCT}$`);
        return false;
      } catch {
        return true;
      }
    });
  };

  let click = pressDelete();
  await answer(1, 'Escape');
  await click;
  assertEqual(boxes()[0], 'message box: confirm (Huỷ / Đồng ý)', "a question with the interface's buttons");
  assertEqual(await cards(), 3, 'Cancel keeps the spread');

  click = pressDelete();
  await answer(2, 'Return');
  await click;
  await waitFor('the spread deleted', async () => (await cards()) === 2);

  // An alert has the one button, and the page goes on once it is closed.
  await s.execute(() => setTimeout(() => {
    window.alert('Xin chào');
    window.__alertDone = true;
  }, 0));
  await answer(3, 'Return');
  assertEqual(boxes()[2], 'message box: alert (Đồng ý)', 'an alert');
  await waitFor('the page went on', () => s.execute(() => window.__alertDone === true));

  // In English the buttons are the English ones.
  await s.execute(() => localStorage.setItem('pagemora2.lang', 'en'));
  await reloadPage(s);
  await app.waitRoot();
  await s.execute(() => setTimeout(() => window.confirm('Go on?'), 0));
  await answer(4, 'Escape');
  assertEqual(boxes()[3], 'message box: confirm (Cancel / OK)', 'the English buttons');
}, { serial: true, timeout: 90000 });
