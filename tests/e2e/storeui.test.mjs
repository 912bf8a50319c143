// The content store in the real window: a start without an account, the
// libraries filled from the loopback vendor server with its hub links, the
// store news announced once, and a pack downloaded with progress.
import fs from 'node:fs';
import path from 'node:path';
import { assert, assertEqual, test } from './lib/harness.mjs';
import { newApp, sleep, waitFor } from './lib/app.mjs';
import { encodePng } from './lib/png.mjs';
import { startVendor, writeKind, writePack } from './lib/vendor.mjs';

const png = (w, h) => encodePng(w, h, Buffer.alloc(w * h * 4, 0x80));
const layoutJson = (slots) => JSON.stringify({ canvas: { ratioWH: 1.4 }, photoSlots: Array.from({ length: slots }, (_, i) => ({ x: i * 0.5, y: 0, w: 0.5, h: 1 })) });

/** The store's four kinds; `more` adds a third layout and a second element. */
function writeStore(folder, { version = 'v1', more = false } = {}) {
  const layouts = [
    { cat: 'Cưới', id: 'L1' },
    { cat: 'Cưới', id: 'L2' },
    ...(more ? [{ cat: 'Phóng sự', id: 'L3' }] : []),
  ];
  writeKind(folder, 'layout', {
    version,
    items: layouts.map(({ cat, id }) => ({ cat, id, files: [[`${cat}/${id}.json`, layoutJson(2)]] })),
    index: layouts.flatMap(({ cat, id }) => [
      [`${cat}/${id}.json`, layoutJson(2)],
      [`${cat}/${id}.thumb.png`, png(14, 10)],
    ]),
  });
  writeKind(folder, 'typo', {
    version,
    items: [{ cat: 'Tết', id: 'p1', files: [['Tết/p1.typo.json', JSON.stringify({ id: 'p1', texts: [{ content: 'Xuân', font: 'DejaVu Sans' }] })]] }],
    index: [
      ['Tết/typos.json', JSON.stringify([{ id: 'p1', texts: [{ content: 'Xuân', font: 'DejaVu Sans' }] }])],
      ['Tết/p1.preview.png', png(20, 10)],
    ],
  });
  const elements = ['rose', ...(more ? ['tulip'] : [])];
  writeKind(folder, 'element', {
    version,
    items: elements.map((id) => ({ cat: 'Hoa', id, files: [[`Hoa/${id}.png`, png(30, 20)]] })),
    index: elements.map((id) => [`Hoa/${id}.thumb.png`, png(15, 10)]),
  });
  writeKind(folder, 'design', {
    version,
    items: [{ cat: 'Mẫu', id: 'd1', files: [['Mẫu/d1.vrmau', 'container']] }],
    index: [['Mẫu/d1.thumb.jpg', png(8, 8)]],
  });
  fs.writeFileSync(
    path.join(folder, 'hub.json'),
    JSON.stringify({ version: 1, tabs: { services: { title: 'Dịch vụ in album', primary: 'https://vendor.example/lien-he' } } }),
  );
}

/** The account the settings screen would write, pointing at the vendor server. */
const writeAccount = (app, vendor) =>
  fs.writeFileSync(path.join(app.dataDir, 'account.json'), JSON.stringify({ base: vendor.base, token: vendor.token }), { mode: 0o600 });

const storeState = (s) => s.execute(() => window.__VELMAR_STORE__?.state() ?? null);
const jsErrors = (app) => app.log().filter((l) => l.startsWith('js: '));

/** Clicks the first element matching `css` whose text is `text`. */
async function clickText(s, css, text) {
  await waitFor(`${css} "${text}"`, () =>
    s.execute(
      (c, t) => {
        const el = Array.from(document.querySelectorAll(c)).find((x) => x.textContent === t);
        if (!el) return false;
        document.querySelectorAll('[data-e2e-click]').forEach((x) => x.removeAttribute('data-e2e-click'));
        el.setAttribute('data-e2e-click', '1');
        return true;
      },
      css,
      text,
    ),
  );
  await s.clickOn('[data-e2e-click="1"]');
}

/** An application with an account on a vendor server that serves the store of `writeStore` (and `extra` of its folder). */
async function startWithStore(ctx, { delays = {}, extra = () => {} } = {}) {
  const app = newApp(ctx, ctx.binary);
  const folder = path.join(app.root, 'vendor');
  writeStore(folder);
  extra(folder);
  const vendor = await startVendor(ctx, path.dirname(ctx.binary), folder, 'e2e-token', delays);
  writeAccount(app, vendor);
  const s = await app.startSession();
  await app.waitRoot();
  return { app, folder, vendor, s };
}

async function restart(app) {
  await app.session.delete();
  await app.startSession();
  await app.waitRoot();
}

test('without an account the app starts offline on its own layouts, and the hub can stay closed at start', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  const s = await app.startSession();
  await app.waitRoot();
  const tabs = await waitFor('the hub', () =>
    s.execute(() => {
      const t = Array.from(document.querySelectorAll('.hub-tab'), (b) => b.textContent);
      return t.length ? t : null;
    }),
  );
  assertEqual(tabs, ['MỚI CẬP NHẬT', 'HƯỚNG DẪN', 'DỊCH VỤ'], 'built-in tabs');
  // Without an account the services tab has no contact button.
  await clickText(s, '.hub-tab', 'DỊCH VỤ');
  assertEqual(await s.execute(() => document.querySelectorAll('.hub-actions button').length), 0, 'no contact button');
  await s.clickOn('.hub-startup input');
  await app.closeHub();
  // Every store request answers at once without an account: give the sync a moment.
  await sleep(1500);
  const st = await storeState(s);
  assertEqual([st.khoEnabled, st.layouts, st.typos, st.elements, st.designs, st.libraryTemplates], [true, [], [], [], [], []], 'empty libraries');
  assertEqual(st.notice, null, 'no notice');
  assertEqual(await s.execute(() => !!document.querySelector('.import-toast-click, .news-toast, .upd')), false, 'nothing pops up');
  assertEqual(jsErrors(app), [], 'page errors in the log');
  assert(st.builtInLayouts >= 0, 'built-in layouts counted');

  await restart(app);
  await sleep(300);
  assertEqual(await app.session.execute(() => !!document.querySelector('.hub')), false, 'the hub stays closed at the next start');
});

test('with an account the libraries fill from the store and the hub shows the vendor links', async (ctx) => {
  const { app, vendor, s } = await startWithStore(ctx);

  // hub.json arrives while the hub is open and changes the services tab.
  await clickText(s, '.hub-tab', 'DỊCH VỤ');
  await waitFor('the vendor texts', () => s.execute(() => document.querySelector('.hub-banner h2')?.textContent === 'Dịch vụ in album'));
  await clickText(s, '.hub-actions button', 'Liên hệ');
  await waitFor('the opened link', () => app.opened().includes('https://vendor.example/lien-he'));
  await app.closeHub();

  const st = await waitFor('the store libraries', async () => {
    const v = await storeState(s);
    return v && v.layouts.length === 2 && v.typos.length === 1 && v.elements.length === 1 && v.designs.length === 1 ? v : null;
  });
  assertEqual([[...st.layouts].sort(), st.typos, st.elements, st.designs], [['Cưới/L1', 'Cưới/L2'], ['Tết/p1'], ['Hoa/rose'], ['Mẫu/d1']], 'store items');
  assertEqual([...st.libraryTemplates].sort(), ['Cưới/L1', 'Cưới/L2'], 'layouts registered as templates');
  assertEqual(st.notice, null, 'no notice');
  // The first start takes the store's items in without announcing them.
  await sleep(500);
  assertEqual(await s.execute(() => !!document.querySelector('.news-toast')), false, 'no news on a first start');
  const counts = await vendor.counts();
  assert(counts.catalog >= 4 && counts.hub === 1, `requests: ${JSON.stringify(counts)}`);
  assertEqual(jsErrors(app), [], 'page errors in the log');
});

test('the store news shows new items once', async (ctx) => {
  const { app, folder, s: s1 } = await startWithStore(ctx);
  await waitFor('the store libraries', async () => (await storeState(s1))?.layouts.length === 2);
  // The snapshot grows as each kind arrives; a restart before the last one
  // would leave that kind out, and its items would be news at the next start.
  await waitFor('the first snapshot of every kind', () =>
    s1.execute(() => {
      const seen = JSON.parse(localStorage.getItem('pagemora2.khoSeen') ?? 'null');
      return !!seen && ['layout', 'typo', 'element', 'design'].every((k) => (seen[k]?.length ?? 0) > 0);
    }),
  );

  // The vendor publishes a layout and an element.
  fs.rmSync(folder, { recursive: true });
  writeStore(folder, { version: 'v2', more: true });
  writeAccount(app, await startVendor(ctx, path.dirname(ctx.binary), folder));
  await restart(app);
  const s2 = app.session;
  // The banner counts each kind as it arrives, so it is read once it names both.
  const expected = 'Kho Velmar vừa thêm 1 layout · 1 hoạ tiết.';
  let banner = null;
  await waitFor(
    'the news banner',
    async () => (banner = await s2.execute(() => document.querySelector('.news-toast')?.innerText ?? null))?.includes(expected),
    20000,
  ).catch(() => {
    throw new Error(`banner: ${JSON.stringify(banner)}`);
  });
  // The library panel is in the window, so the news can be viewed there.
  assertEqual(await s2.execute(() => Array.from(document.querySelectorAll('.news-toast button'), (b) => b.textContent)), ['Xem', 'Đóng'], 'buttons');
  await app.closeHub();
  await clickText(s2, '.news-toast button', 'Đóng');
  const seen = await s2.execute(() => JSON.parse(localStorage.getItem('pagemora2.khoSeen')));
  assert(seen.layout.includes('Phóng sự/L3') && seen.element.includes('Hoa/tulip'), `snapshot: ${JSON.stringify(seen)}`);

  await restart(app);
  await waitFor('the store libraries', async () => (await storeState(app.session))?.layouts.length === 3);
  await sleep(1500);
  assertEqual(await app.session.execute(() => !!document.querySelector('.news-toast')), false, 'no news the next time');
}, { timeout: 90000 });

test('a pack downloads with progress and becomes the layout library', async (ctx) => {
  const pack = (folder) =>
    writePack(folder, 'layout', {
      version: 'p7',
      files: ['P1', 'P2', 'P3'].map((id, i) => [`Gói/${id}.json`, layoutJson(i + 1), `b${i + 1}`]),
    });
  const { app, s } = await startWithStore(ctx, { delays: { pack_bundle: 300 }, extra: pack });
  await app.closeHub();
  await waitFor('the store libraries', async () => (await storeState(s))?.layouts.length === 2);

  const r = await s.executeAsync(async () => {
    const toasts = [];
    const obs = new MutationObserver(() => {
      for (const t of document.querySelectorAll('.import-toast')) {
        const text = t.innerText.trim();
        if (text && toasts[toasts.length - 1] !== text) toasts.push(text);
      }
    });
    obs.observe(document.body, { subtree: true, childList: true, characterData: true });
    const seen = await window.__VELMAR_STORE__.packUpdate('layout');
    await new Promise((res) => setTimeout(res, 50));
    obs.disconnect();
    return { ...seen, toasts, toastLeft: !!document.querySelector('.import-toast') };
  });
  assertEqual(r.message, 'Đã cập nhật kho: 3 file mới, gỡ 0, giữ 0.', 'message');
  assertEqual(r.busy, ['sync-layout', null], 'busy marker');
  assertEqual(r.progress, [{ done: 0, total: 0 }, { done: 0, total: 3 }, { done: 1, total: 3 }, { done: 2, total: 3 }, { done: 3, total: 3 }, null], 'settings progress');
  for (const n of [1, 2, 3]) assert(r.toasts.includes(`Đang tải kho layout… ${n}/3`), `toast ${n}/3 in ${JSON.stringify(r.toasts)}`);
  assertEqual(r.toastLeft, false, 'the toast goes away');
  const dest = path.join(app.dataDir, 'packs', 'layout');
  assertEqual(fs.readdirSync(path.join(dest, 'Gói')).sort(), ['P1.json', 'P2.json', 'P3.json'], 'pack files');
  const st = await storeState(s);
  assertEqual([...st.layouts].sort(), ['Gói/P1', 'Gói/P2', 'Gói/P3'], 'the pack is the layout library');
  assertEqual(await s.execute(() => localStorage.getItem('pagemora2.layoutLibrary')), dest, 'remembered');
});
