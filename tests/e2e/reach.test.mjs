// Controls reached as a user reaches them, through the window's own
// buttons: the settings screen's pack download (shown while the libraries
// come from folders because the store cannot open), the studio logo strip
// and its dialog with the system's file dialog, the "Ps" badge of a Mine
// layout with its watch and rebuild, and the Save to Mine and album
// template dialogs.
import fs from 'node:fs';
import path from 'node:path';
import { assert, assertEqual, test } from './lib/harness.mjs';
import { newApp, reloadPage, waitFor } from './lib/app.mjs';
import { albumProject } from './lib/album.mjs';
import { linkLibrary, layoutJson, makeLibrary } from './lib/library.mjs';
import { PAGE_CLIENT } from './lib/page-client.mjs';
import { encodePng } from './lib/png.mjs';
import { startVendor, writePack } from './lib/vendor.mjs';
import { findWindow, xdo } from './lib/x11.mjs';

const png = (w, h) => encodePng(w, h, Buffer.alloc(w * h * 4, 0x80));
const textOf = (s, css) => s.execute((c) => document.querySelector(c)?.textContent ?? null, css);

/** The top bar's gear button. */
async function openSettings(s) {
  await s.click(await waitFor('the settings button', () => s.find('header button[title="Cài đặt"], header button[data-tip="Cài đặt"]')));
  await waitFor('the settings screen', () => s.execute(() => !!document.querySelector('.settings-dialog')));
}

test('the settings screen downloads a pack with its own button while the store cannot open, and the pack becomes the layout library', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  const folder = path.join(app.root, 'vendor');
  writePack(folder, 'layout', {
    version: 'p7',
    files: ['P1', 'P2', 'P3'].map((id, i) => [`Gói/${id}.json`, layoutJson(i + 1), `b${i + 1}`]),
  });
  const vendor = await startVendor(ctx, path.dirname(ctx.binary), folder, 'e2e-token', { pack_bundle: 300 });
  fs.mkdirSync(app.dataDir, { recursive: true });
  fs.writeFileSync(path.join(app.dataDir, 'account.json'), JSON.stringify({ base: vendor.base, token: vendor.token }), { mode: 0o600 });
  // A file where the store keeps its folder: the store cannot open.
  fs.writeFileSync(path.join(app.dataDir, 'kho3'), 'not a folder');
  const s = await app.startSession();
  await app.waitRoot();
  await app.closeHub();
  await waitFor('folder mode', () => s.execute(() => window.__VELMAR_STORE__?.state().khoEnabled === false));

  await openSettings(s);
  const button = '.set-block[data-kind="layout"] .pack-row .btn';
  await waitFor('the layout pack button', () => s.execute((c) => !!document.querySelector(c), button));
  assertEqual(await textOf(s, button), '⟳ Tải / cập nhật từ kho Velmar', 'the button');
  // What the screen shows while it runs, as it changes.
  await s.execute(() => {
    window.__packSeen = [];
    const note = () => {
      const caption = document.querySelector('.set-block[data-kind="layout"] .pack-row .btn')?.textContent ?? null;
      const bar = document.querySelector('.settings-dialog .res-progress .fill') ? document.querySelector('.settings-dialog .res-progress span')?.textContent ?? 'bar' : null;
      const last = window.__packSeen.at(-1);
      const now = JSON.stringify([caption, bar]);
      if (last !== now) window.__packSeen.push(now);
    };
    new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  });
  await s.clickOn(button);
  await waitFor('the message', async () => (await textOf(s, '.ok-msg')) !== null, 30000);
  assertEqual(await textOf(s, '.ok-msg'), 'Đã cập nhật kho: 3 file mới, gỡ 0, giữ 0.', 'message');
  const seen = (await s.execute(() => window.__packSeen)).map((x) => JSON.parse(x));
  assert(seen.some(([caption]) => caption === 'Đang tải…'), `the button said it was downloading: ${JSON.stringify(seen)}`);
  for (const n of [1, 2, 3]) assert(seen.some(([, bar]) => bar === `${n}/3`), `progress ${n}/3 in ${JSON.stringify(seen)}`);
  assertEqual(await textOf(s, button), '⟳ Tải / cập nhật từ kho Velmar', 'the button after');
  const dest = path.join(app.dataDir, 'packs', 'layout');
  assertEqual(fs.readdirSync(path.join(dest, 'Gói')).sort(), ['P1.json', 'P2.json', 'P3.json'], 'pack files');
  await waitFor('the pack is the layout library', async () =>
    JSON.stringify([...(await s.execute(() => window.__VELMAR_STORE__.state().layouts))].sort()) === JSON.stringify(['Gói/P1', 'Gói/P2', 'Gói/P3']),
  );
  assertEqual(await s.execute(() => localStorage.getItem('pagemora2.layoutLibrary')), dest, 'remembered');
}, { timeout: 90000 });

const spread = (id) => ({ id, templateId: 'tpl-2', imageIds: [], transforms: {}, textEdits: {}, addedTexts: [], typos: [], elements: [] });

/** Picks a file in the system's open dialog by typing its path. */
async function pickInOpenDialog(file) {
  const dialog = await findWindow('Open');
  xdo('windowfocus', '--sync', dialog);
  await new Promise((r) => setTimeout(r, 300));
  xdo('key', '--clearmodifiers', 'ctrl+l');
  xdo('type', '--delay', '5', file);
  await new Promise((r) => setTimeout(r, 500));
  xdo('key', '--clearmodifiers', 'Return');
}

test('the studio logo strip opens its dialog, a logo chosen in the file dialog shows in the strip, and a click puts it on the spread', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  const logo = path.join(app.root, 'Logo studio.png');
  fs.writeFileSync(logo, png(40, 20));
  app.env.VELMAR_TEST_OFFSCREEN = '0';
  const s = await app.startSession();
  await app.waitRoot();
  xdo('windowmove', '--sync', await findWindow(app.title), 0, 0);
  await app.closeHub();
  await s.execute((t) => window.__VELMAR_PROBE__.showAlbum(t, {}), albumProject([spread('s0'), spread('s1')]));
  await waitFor('the album', () => s.execute(() => document.querySelectorAll('.fs-card').length === 2));

  // The Mine tab's strip: no logo yet.
  await s.clickOn('.kho-tab:nth-child(5)');
  const stripButton = '.slogo-strip-head .btn';
  await waitFor('the strip', () => s.execute((c) => !!document.querySelector(c), stripButton));
  assertEqual(await textOf(s, stripButton), '＋ Thêm logo', 'the strip button without a logo');
  await s.clickOn(stripButton);
  await waitFor('the logo dialog', () => s.execute(() => !!document.querySelector('.slogo-dialog .slogo-row[data-kind="dark"]')));
  assertEqual(await textOf(s, '.slogo-row[data-kind="dark"] .btn'), 'Tải lên', 'the upload button');

  await s.clickOn('.slogo-row[data-kind="dark"] .btn');
  await pickInOpenDialog(logo);
  await waitFor('the dark logo shown', () => s.execute(() => !!document.querySelector('.slogo-row[data-kind="dark"] img')), 20000);
  assertEqual(await s.execute(() => [...document.querySelectorAll('.slogo-row[data-kind="dark"] .btn')].map((b) => b.textContent)), ['Đổi', 'Gỡ'], 'change and remove');
  const index = JSON.parse(fs.readFileSync(path.join(app.dataDir, 'studio-logo', 'logos.json'), 'utf8'));
  assert(/^logo-dark-\d+\.png$/.test(index.dark) && index.light === null, `the index: ${JSON.stringify(index)}`);

  await s.clickOn('.slogo-dialog .modal-foot .btn');
  await waitFor('the dialog closed', () => s.execute(() => !document.querySelector('.slogo-dialog')));
  await waitFor('one cell in the strip', () => s.execute(() => document.querySelectorAll('.slogo-cell').length === 1 && !!document.querySelector('.slogo-cell.dark img')));
  assertEqual(await textOf(s, stripButton), 'Đổi', 'the strip button with a logo');

  const elements = () => s.execute(() => window.__VELMAR_PROBE__.spread().spread?.elements ?? []);
  const before = (await elements()).length;
  await s.clickOn('.slogo-cell.dark');
  await waitFor('the logo on the spread', async () => (await elements()).length === before + 1);
  const added = (await elements()).at(-1);
  assert(JSON.stringify(added).includes('logo-dark-'), `the element is the logo: ${JSON.stringify(added)}`);
}, { serial: true, timeout: 90000 });

/** Starts the app over the generated library with an album of three spreads shown. */
async function startOverLibrary(app, lib) {
  const s = await app.startSession();
  await app.waitRoot();
  await linkLibrary(s, lib);
  await reloadPage(s);
  await s.execute(PAGE_CLIENT);
  await app.waitRoot();
  await waitFor('the library loaded', () => s.execute(() => document.querySelectorAll('.kho-cell').length > 0));
  await s.execute((t) => window.__VELMAR_PROBE__.showAlbum(t, {}), albumProject([spread('s0'), spread('s1'), spread('s2')]));
  await waitFor('the album', () => s.execute(() => document.querySelectorAll('.fs-card').length === 3));
  return s;
}

const cellIds = (s) => s.execute(() => [...document.querySelectorAll('.kho-grid .kho-cell')].map((c) => c.dataset.id));
/** Clears a text field and types into it, as the keyboard does. */
async function typeInto(s, css, text) {
  const el = await s.find(css);
  await s.cmd('POST', `/element/${el}/clear`, {});
  await s.sendKeys(el, text);
}

test('the album template and Save to Mine dialogs, opened from their buttons and the canvas menu, save through their own controls', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  const lib = makeLibrary(app.root);
  const s = await startOverLibrary(app, lib);

  // Templates tab: its button opens the album template dialog.
  await s.clickOn('.kho-tab:nth-child(4)');
  await s.click(await waitFor('the save template button', () => s.find('.kho-actions .btn')));
  await waitFor('the album template dialog', () => s.execute(() => document.querySelector('.modal.sdd .modal-head')?.textContent === 'Lưu mẫu album'));
  assertEqual(await textOf(s, '.modal.sdd .modal-body > .hint-sm'), 'Cả album · 3 tờ', 'the hint');
  assertEqual(await s.execute(() => document.querySelectorAll('.modal.sdd .sdd-cover').length), 3, 'one cover button per spread');
  const covers = await s.findAll('.modal.sdd .sdd-cover');
  await s.click(covers[2]);
  await waitFor('the third cover chosen', () => s.execute(() => document.querySelectorAll('.modal.sdd .sdd-cover')[2].classList.contains('on')));
  await typeInto(s, '.modal.sdd input[type="text"], .modal.sdd input:not([type])', 'Cưới: Lan/Minh');
  await s.clickOn('.modal.sdd .btn.primary');
  await waitFor('the dialog closed', () => s.execute(() => !document.querySelector('.modal.sdd')));
  assert(fs.existsSync(path.join(lib.designs, 'Cưới_ Lan_Minh.vrmau')), `the template file: ${fs.readdirSync(lib.designs)}`);
  await waitFor('the template listed', async () => (await cellIds(s)).some((id) => id.endsWith('Cưới_ Lan_Minh.vrmau')));

  // Mine tab: the quick form saves the page as a layout with Enter.
  await s.clickOn('.kho-tab:nth-child(5)');
  const saveLayout = await waitFor('the save layout button', async () => {
    const ids = await s.findAll('.kho-actions .btn');
    for (const id of ids) if ((await s.cmd('GET', `/element/${id}/text`)) === 'Lưu layout') return id;
    return null;
  });
  await s.click(saveLayout);
  await waitFor('the quick form', () => s.execute(() => /^Lưu vào Sáng tạo › /.test(document.querySelector('.modal.sdd .modal-head')?.textContent ?? '')));
  const name = '.modal.sdd input[type="text"], .modal.sdd input:not([type])';
  assertEqual(await s.execute((c) => document.querySelector(c).value, name), 'Layout 1', 'suggested name');
  await typeInto(s, name, 'Trang cưới\uE007');
  await waitFor('the quick form closed', () => s.execute(() => !document.querySelector('.modal.sdd')));
  assert(fs.existsSync(path.join(lib.mine, 'layout-30x30', 'Trang cưới.vrmau')), `the Mine file: ${fs.readdirSync(lib.mine, { recursive: true })}`);
  await waitFor('the Mine category shown with it', async () => (await cellIds(s)).includes('layout-30x30/Trang cưới.vrmau'));

  // The canvas menu opens the full form: the page as a layout, the other
  // kinds waiting for a selection.
  const stage = await waitFor('the canvas', async () => (await s.findAll('.cv-stage canvas'))[0]);
  await s.cmd('POST', '/actions', {
    actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [
      { type: 'pointerMove', origin: { 'element-6066-11e4-a52e-4f735466cecf': stage }, x: 0, y: 0, duration: 0 },
      { type: 'pointerDown', button: 2 },
      { type: 'pointerUp', button: 2 },
    ] }],
  });
  await s.cmd('DELETE', '/actions');
  const item = await waitFor('the Save to Mine entry', async () => {
    for (const id of await s.findAll('.ctx-item')) {
      if ((await s.cmd('GET', `/element/${id}/text`)).includes('Lưu vào Sáng tạo')) return id;
    }
    return null;
  });
  await s.click(item);
  await waitFor('the full form', () => s.execute(() => document.querySelector('.modal.sdd .modal-head')?.textContent === 'Lưu vào Sáng tạo'));
  assertEqual(
    await s.execute(() => [...document.querySelectorAll('.modal.sdd .sdd-kinds button')].map((b) => [b.classList.contains('on'), b.disabled])),
    [[true, false], [false, true], [false, true]],
    'layout chosen, typo and element wait for a selection',
  );
  await typeInto(s, name, 'trang hai');
  await s.clickOn('.modal.sdd .btn.primary');
  await waitFor('the full form closed', () => s.execute(() => !document.querySelector('.modal.sdd')));
  assert(fs.existsSync(path.join(lib.mine, 'layout-30x30', 'trang hai.vrmau')), `the second Mine file: ${fs.readdirSync(lib.mine, { recursive: true })}`);
}, { timeout: 120000 });

test('the "Ps" badge of a Mine layout built from a PSD answers with the fixed refusal in the window\'s own message box and starts no watch', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  const lib = makeLibrary(app.root);
  const psd = path.join(app.root, 'psd', 'P1.psd');
  fs.mkdirSync(path.dirname(psd), { recursive: true });
  fs.writeFileSync(psd, Buffer.from('8BPS'));
  const mineLayouts = path.join(lib.mine, 'layout-30x30');
  fs.mkdirSync(mineLayouts, { recursive: true });
  fs.writeFileSync(path.join(mineLayouts, 'P1.json'), layoutJson(2, { source: psd }));
  fs.writeFileSync(path.join(mineLayouts, 'P1.thumb.png'), png(40, 20));
  const s = await startOverLibrary(app, lib);
  const refusal = await app.invoke('open_in_editor', { path: psd });
  assertEqual(refusal, { ok: false, value: 'Bản này không mở tài nguyên trong Photoshop được.' }, 'what the core answers a PSD');

  await s.clickOn('.kho-tab:nth-child(5)');
  await s.click(await waitFor('the Mine layout category', () => s.find('.kho-cat[data-cat="layout-30x30"]')));
  const badge = await waitFor('the Ps badge', async () => (await s.findAll('.kho-grid .kho-cell .item-ps'))[0]);
  assertEqual(await s.cmd('GET', `/element/${badge}/text`), 'Ps', 'the badge');
  assertEqual(await s.cmd('GET', `/element/${badge}/attribute/title`), 'Mở file PSD gốc trong Photoshop', 'its title');
  const click = s.click(badge).catch(() => {});
  await app.waitLog('the message box', 'message box: alert (Đồng ý)');
  const box = await findWindow('Velmar Design Album');
  xdo('windowfocus', '--sync', box);
  xdo('key', '--clearmodifiers', 'Return');
  await click;
  await waitFor('the box gone', () => {
    try {
      xdo('search', '--onlyvisible', '--name', '^Velmar Design Album$');
      return false;
    } catch {
      return true;
    }
  });
  // No watch began: the badge reads as before.
  assertEqual(await s.execute(() => [document.querySelector('.kho-grid .item-ps')?.textContent, document.querySelector('.kho-grid .item-ps')?.className]), ['Ps', 'item-ps'], 'the badge after');
}, { serial: true, timeout: 90000 });
