// The application menu end to end: its accelerators on the real window
// (driven with xdotool), Open Recent rebuilt from the recent albums, and the
// About panel.
import { assertEqual, test } from './lib/harness.mjs';
import { newApp, sleep, waitFor } from './lib/app.mjs';
import { PAGE_CLIENT } from './lib/page-client.mjs';
import { placeWindow, xdo as x } from './lib/x11.mjs';

/** The app's window on screen and focused, with the web view holding the keyboard. */
async function focusWindow(app) {
  const wid = await placeWindow(app);
  x('windowfocus', '--sync', wid);
  await sleep(200);
  // A click on the empty work zone gives the web view the keyboard.
  x('mousemove', '--sync', '900', '700');
  x('click', '1');
  await sleep(200);
  return wid;
}

test('menu accelerators reach the page once, before its own keymap', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  app.env.VELMAR_TEST_OFFSCREEN = '0';
  const s = await app.startSession();
  await app.waitRoot();
  await s.execute(() => {
    // The page leaves the menu's commands to the test (Ctrl+O would open a file dialog).
    window.__E2E__.claim('menu-cmd');
    window.__seen = [];
    window.addEventListener('keydown', (e) => window.__seen.push(`key ${e.ctrlKey ? 'ctrl+' : ''}${e.key}`), true);
    window.__E2E__.on('menu-cmd', (id) => window.__seen.push(`menu-cmd ${id}`));
    window.__E2E__.on('zoom-cmd', (id) => window.__seen.push(`zoom-cmd ${id}`));
  });
  await focusWindow(app);
  for (const k of ['ctrl+o', 'ctrl+equal', 'ctrl+shift+s', 'ctrl+k']) {
    x('key', '--clearmodifiers', k);
    await sleep(150);
  }
  const seen = await waitFor('the keys', async () => {
    const v = await s.execute(() => window.__seen);
    return v.includes('key ctrl+k') ? v : null;
  });
  // The page sees the Control key going down, never the key the menu took;
  // a key the menu does not bind still reaches the page.
  assertEqual(
    seen.filter((l) => l !== 'key ctrl+Control' && l !== 'key ctrl+Shift'),
    ['menu-cmd file_open', 'zoom-cmd zoom_in', 'menu-cmd file_save_as', 'key ctrl+k'],
    'what the page saw',
  );
  // Zoomed in once, not by the menu and the keymap both.
  assertEqual(await s.execute(() => window.__VELMAR_PROBE__.album().viewZoom), 1.25, 'zoom');
}, { serial: true });

test('Open Recent is rebuilt whole from the recent albums', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  const s = await app.startSession();
  await app.waitRoot();
  const items = (item, extra = {}) =>
    s.executeAsync(async (i, e) => window.__E2E__.invoke('__test_menu', { item: i, activate: false, ...e }), item, extra);

  // At start the page sends its (empty) list.
  assertEqual(await items('recent_none'), [{ label: '(Empty)', enabled: false }], 'empty list');

  const odd = '/home/u/Ảnh cưới 2024/An & Bình.album';
  const recents = [
    [odd, 'An & Bình'],
    ['/x/a.album', 'a'],
    ['/x/a.album', 'a again'],
  ];
  assertEqual(await app.invoke('update_recent_menu', { recents }), { ok: true, value: null }, 'update');
  assertEqual(await items('recent_none'), [], 'no empty entry');
  assertEqual(await items(`recent:${odd}`), [{ label: 'An & Bình', enabled: true }], 'odd path');
  assertEqual(await items('recent:/x/a.album'), [{ label: 'a', enabled: true }, { label: 'a again', enabled: true }], 'duplicates');
  // A click sends the id unchanged; either duplicate sends the same payload
  // (the page does not open these albums here).
  const sent = await s.executeAsync(async (path) => {
    window.__E2E__.claim('menu-cmd');
    const got = [];
    window.__E2E__.on('menu-cmd', (id) => got.push(id));
    await window.__E2E__.invoke('__test_menu', { item: `recent:${path}` });
    await window.__E2E__.invoke('__test_menu', { item: 'recent:/x/a.album', index: 1 });
    await window.__E2E__.invoke('__test_echo', {});
    await new Promise((r) => setTimeout(r, 50));
    return got;
  }, odd);
  assertEqual(sent, [`recent:${odd}`, 'recent:/x/a.album'], 'payloads');

  // The page pushes its stored list when it starts.
  await s.execute((list) => {
    localStorage.setItem('pagemora2.recents', JSON.stringify(list));
    setTimeout(() => location.reload(), 0);
  }, [{ path: '/y/Trip.album', name: 'Trip', size: '25x35', openedAt: 1 }]);
  await sleep(300);
  await waitFor('the reloaded page', () =>
    s.execute(() => document.readyState === 'complete' && !window.__E2E__ && !!document.querySelector('.app')),
  );
  await s.execute(PAGE_CLIENT);
  await waitFor('the pushed list', async () => (await items('recent:/y/Trip.album')).length === 1);
  assertEqual(await items('recent:/y/Trip.album'), [{ label: 'Trip', enabled: true }], 'pushed at start');
});

test('About shows the display version', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  await app.startSession();
  const shown = await app.invoke('__test_menu', { role: 'about' });
  assertEqual(
    shown,
    { ok: true, value: { name: 'Velmar Design Album', version: '1.2 (bản dựng 0.169.56)', comments: null, website: null } },
    'about panel',
  );
});
