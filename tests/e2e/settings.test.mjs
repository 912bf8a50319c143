// The settings screen in the real window: the account typed into it
// reaches the store on the loopback vendor server while the token stays out
// of the log and of web storage; a shortcut rebound by capture and used;
// the cache measured and cleared; a font folder chosen in the system's
// folder dialog and its font in the picker. The screen opens from the top
// bar's settings button.
import fs from 'node:fs';
import path from 'node:path';
import { assert, assertEqual, test } from './lib/harness.mjs';
import { newApp, sleep, waitFor } from './lib/app.mjs';
import { renamedFont } from './lib/fonts.mjs';
import { encodePng } from './lib/png.mjs';
import { startVendor, writeKind } from './lib/vendor.mjs';
import { findWindow, placeWindow, xdo } from './lib/x11.mjs';

const CTRL = '\uE009';
const SHIFT = '\uE008';
const png = (w, h) => encodePng(w, h, Buffer.alloc(w * h * 4, 0x80));

function writeStore(folder) {
  const layout = JSON.stringify({ canvas: { ratioWH: 1.4 }, photoSlots: [{ x: 0, y: 0, w: 1, h: 1 }] });
  writeKind(folder, 'layout', {
    items: [{ cat: 'Cưới', id: 'L1', files: [['Cưới/L1.json', layout]] }],
    index: [
      ['Cưới/L1.json', layout],
      ['Cưới/L1.thumb.png', png(14, 10)],
    ],
  });
  const typo = { id: 'p1', texts: [{ content: 'Xuân', font: 'DejaVu Sans' }] };
  writeKind(folder, 'typo', {
    items: [{ cat: 'Tết', id: 'p1', files: [['Tết/p1.typo.json', JSON.stringify(typo)]] }],
    index: [['Tết/typos.json', JSON.stringify([typo])], ['Tết/p1.preview.png', png(20, 10)]],
  });
  writeKind(folder, 'element', {
    items: [{ cat: 'Hoa', id: 'rose', files: [['Hoa/rose.png', png(30, 20)]] }],
    index: [['Hoa/rose.thumb.png', png(15, 10)]],
  });
  writeKind(folder, 'design', { items: [], index: [] });
}

/** The top bar's gear button (its title becomes a tooltip once hovered). */
async function openSettings(s) {
  await s.click(await waitFor('the settings button', () => s.find('header button[title="Cài đặt"], header button[data-tip="Cài đặt"]')));
  await waitFor('the settings screen', () => s.execute(() => !!document.querySelector('.settings-dialog')));
}

const textOf = (s, css) => s.execute((c) => document.querySelector(c)?.textContent ?? null, css);
const waitText = (s, css, want, ms) =>
  waitFor(`${css} = ${want}`, async () => {
    const t = await textOf(s, css);
    return (typeof want === 'function' ? want(t) : t === want) ? t : null;
  }, ms);

/** Clicks the button whose text is `text` inside `css`. */
async function clickButton(s, css, text) {
  await waitFor(`the button ${text}`, () =>
    s.execute(
      (c, t) => {
        const b = [...document.querySelectorAll(`${c} button`)].find((x) => x.textContent === t && !x.disabled);
        document.querySelectorAll('[data-e2e-click]').forEach((x) => x.removeAttribute('data-e2e-click'));
        b?.setAttribute('data-e2e-click', '1');
        return !!b;
      },
      css,
      text,
    ),
  ).catch(async (e) => {
    const shown = await s.execute((c) => [...document.querySelectorAll(`${c} button`)].map((b) => `${b.textContent}${b.disabled ? ' (disabled)' : ''}`), css);
    throw new Error(`${e.message}; buttons: ${JSON.stringify(shown)}`);
  });
  await s.clickOn('[data-e2e-click="1"]');
}

/** Every file under `dir` whose bytes hold `needle`. */
function filesHolding(dir, needle) {
  const found = [];
  const walk = (d) => {
    for (const e of fs.readdirSync(d, { withFileTypes: true })) {
      const p = path.join(d, e.name);
      if (e.isDirectory()) walk(p);
      else if (e.isFile() && fs.readFileSync(p).includes(needle)) found.push(p);
    }
  };
  walk(dir);
  return found;
}

test('settings: the account reaches the store and its token stays out of the log and web storage; a shortcut rebound and used; the cache cleared', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  const folder = path.join(app.root, 'vendor');
  writeStore(folder);
  const token = 'tok-settings-e2e-7f3a91';
  const vendor = await startVendor(ctx, path.dirname(ctx.binary), folder, token);
  const thumbs = path.join(app.dataDir, 'spread-thumbs');
  fs.mkdirSync(path.join(app.dataDir, 'photo-thumbs', 'ab'), { recursive: true });
  fs.mkdirSync(thumbs, { recursive: true });
  fs.writeFileSync(path.join(thumbs, 'a.jpg'), Buffer.alloc(2 * 1024 * 1024, 1));
  fs.writeFileSync(path.join(app.dataDir, 'photo-thumbs', 'ab', 'x.json'), '{}');

  const s = await app.startSession();
  await app.waitRoot();
  await app.closeHub();
  await openSettings(s);
  assertEqual(await textOf(s, '.set-tab.on'), 'Tài nguyên phần mềm – Tài nguyên của tôi', 'the libraries tab first');
  await waitText(s, '.account-state', 'Mã truy cập: chưa đặt');

  // The account, typed as a user does.
  await s.sendKeys(await s.find('.res-account input[type="text"]'), vendor.base);
  await s.sendKeys(await s.find('.res-account input[type="password"]'), token);
  await s.clickOn('.res-account .btn.primary');
  await waitText(s, '.account-state', 'Mã truy cập: đã đặt');
  assertEqual(await s.execute(() => document.querySelector('.res-account input[type="password"]').value), '', 'the token field empties');
  assertEqual((fs.statSync(path.join(app.dataDir, 'account.json')).mode & 0o777).toString(8), '600', 'account file mode');

  // The store, reached with it.
  await clickButton(s, '.res-software', '⟳ Kiểm tra mẫu mới');
  await waitText(s, '.modal-body > .ok-msg', 'Đã cập nhật kho mẫu.', 20000);
  await waitText(s, '.res-software .set-count', '1 layout · 1 typo · 1 hoạ tiết');

  // Neither the log nor web storage (nor anything else in the data folder but the account file) holds the token.
  const logged = app.log().filter((l) => l.includes(token));
  assertEqual(logged, [], 'token in the log');
  const stored = await s.execute(() => JSON.stringify([{ ...localStorage }, { ...sessionStorage }]));
  assert(!stored.includes(token), 'token in web storage');
  await s.execute(() => localStorage.setItem('pagemora2.e2e.flush', String(Date.now())));
  await sleep(300);
  assertEqual(filesHolding(app.dataDir, token).map((p) => path.relative(app.dataDir, p)), ['account.json'], 'files holding the token');

  // A shortcut rebound by capture: swapping the panels moves to Ctrl+Shift+Y.
  await s.clickOn('.set-tab[data-tab="keys"]');
  const swapCap = '.key-row[data-action="swapSides"] .key-cap';
  await s.clickOn(swapCap);
  await waitText(s, swapCap, 'Nhấn phím…');
  await s.pressKeys([[CTRL, SHIFT, 'y']]);
  await waitText(s, swapCap, 'Ctrl+Shift+Y');
  await clickButton(s, '.modal-foot', 'Xong');
  await waitFor('the screen closed', () => s.execute(() => !document.querySelector('.settings-dialog')));
  assertEqual(await s.execute(() => !!document.querySelector('.main.swap')), false, 'not swapped yet');
  await s.pressKeys([[CTRL, SHIFT, 'y']]);
  await waitFor('the panels swapped', () => s.execute(() => !!document.querySelector('.main.swap')));
  await s.pressKeys([[CTRL, SHIFT, 't']]);
  await sleep(300);
  assertEqual(await s.execute(() => !!document.querySelector('.main.swap')), true, 'the old keys no longer swap');

  // The cache: measured, cleared, measured again.
  await openSettings(s);
  await s.clickOn('.set-tab[data-tab="album"]');
  await waitText(s, '.res-cache .set-count', '2 MB ảnh xem trước và ảnh đệm');
  await clickButton(s, '.res-cache', 'Dọn bộ nhớ đệm');
  await waitText(s, '.res-cache .ok-msg', 'Đã giải phóng 2 MB.');
  await waitText(s, '.res-cache .set-count', '0 KB ảnh xem trước và ảnh đệm');
  assertEqual([fs.existsSync(path.join(thumbs, 'a.jpg')), fs.existsSync(thumbs), fs.existsSync(path.join(app.dataDir, 'photo-thumbs', 'ab'))], [false, true, false], 'what the clean-up removed');
  assertEqual(app.log().filter((l) => l.startsWith('js: ')), [], 'page errors in the log');
});

const album = (font) =>
  JSON.stringify({
    version: 1,
    size: '25x35',
    currentIndex: 0,
    spreads: [{ id: 'sp1', templateId: '', imageIds: [], transforms: {}, textEdits: {}, addedTexts: [{ id: 'tx1', content: 'Hạnh phúc', font, sizeFrac: 0.05, x: 0.1, y: 0.1 }] }],
  });

test('settings: a font folder chosen in the folder dialog, its font in the picker', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  const fonts = path.join(app.root, 'studio fonts');
  fs.mkdirSync(fonts);
  fs.writeFileSync(path.join(fonts, 'Velmar Hand.ttf'), renamedFont('/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf', 'Velmar Hand', 'VelmarHand-Regular'));
  app.env.VELMAR_TEST_OFFSCREEN = '0';
  const s = await app.startSession();
  await app.waitRoot();
  await placeWindow(app);
  await app.closeHub();
  await openSettings(s);
  const before = await waitText(s, '.res-fonts .set-count', (t) => /^\d+ font trong kho$/.test(t ?? ''));

  await clickButton(s, '.res-fonts', '＋ Thêm thư mục font…');
  const dialog = await findWindow('Open');
  xdo('windowfocus', '--sync', dialog);
  await sleep(300);
  // From the home folder (not the recent files it opens on) a typed folder path is taken with Return.
  xdo('key', '--clearmodifiers', 'alt+Home');
  await sleep(500);
  xdo('key', '--clearmodifiers', 'ctrl+l');
  xdo('type', '--delay', '5', fonts);
  await sleep(500);
  xdo('key', '--clearmodifiers', 'Return');
  await waitText(s, '.font-folder .set-path', fonts, 20000).catch(async (e) => {
    throw new Error(`${e.message}; shown: ${await textOf(s, '.res-fonts')} ${await textOf(s, '.modal-body > .ok-msg')}`);
  });
  const after = await waitText(s, '.modal-body > .ok-msg', (t) => /^\d+ font trong kho$/.test(t ?? '') && t !== before, 20000);
  assertEqual(parseInt(after, 10), parseInt(before, 10) + 1, 'one more font');
  assertEqual(await s.execute(() => localStorage.getItem('pagemora2.fontFolders')), JSON.stringify([fonts]), 'the stored folders');
  await clickButton(s, '.modal-foot', 'Xong');

  // The text panel's font picker lists it.
  await s.execute((text) => window.__VELMAR_PROBE__.showAlbum(text), album('DejaVu Sans'));
  await s.click(await waitFor('the layers tab', () => s.find('.props-tab[data-tab="layers"]')));
  await s.click(await waitFor('the text layer', () => s.find('.ly-row[data-key="atx1"]')));
  await s.clickOn('.props-tab[data-tab="layout"]');
  await s.click(await waitFor('the font picker', () => s.find('.pn-text .fp-current')));
  await s.sendKeys(await s.find('.fp-search'), 'velmar hand');
  await waitFor('the folder font in the picker', () => s.execute(() => !!document.querySelector('.fp-row[data-font="Velmar Hand"]')));
}, { serial: true });
