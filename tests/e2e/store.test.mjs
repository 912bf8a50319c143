// The content store in the real application: an account set through its
// command, a catalogue synced from the loopback vendor server, and store
// index files shown by the page through the vrkho scheme.
import fs from 'node:fs';
import path from 'node:path';
import { assert, assertEqual, test } from './lib/harness.mjs';
import { newApp } from './lib/app.mjs';
import { encodePng } from './lib/png.mjs';
import { startVendor, writeKind } from './lib/vendor.mjs';

function redPng(w, h) {
  const px = Buffer.alloc(w * h * 4);
  for (let i = 0; i < w * h; i++) px.writeUInt32BE(0xff0000ff, i * 4);
  return encodePng(w, h, px);
}

test('store thumbnails reach the page through vrkho, from the vendor server to a readable canvas', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  const fixtures = path.join(app.root, 'vendor');
  const cat = 'Cưới 2024';
  writeKind(fixtures, 'layout', {
    items: [{ cat, id: 'ảnh #1', files: [[`${cat}/ảnh #1.json`, JSON.stringify({ canvas: { ratioWH: 1.5 }, full: true })]] }],
    index: [
      [`${cat}/ảnh #1.json`, JSON.stringify({ stub: true, canvas: { ratioWH: 1.5 } })],
      [`${cat}/ảnh #1.thumb.png`, redPng(6, 4)],
    ],
  });
  const vendor = await startVendor(ctx, path.dirname(ctx.binary), fixtures);
  await app.startSession();

  // Before an account exists everything is offline at once.
  assertEqual(await app.invoke('kho_sync', { kind: 'layout' }), { ok: false, value: 'OFFLINE' }, 'no account');
  const set = await app.invoke('account_set', { baseUrl: vendor.base, token: vendor.token });
  assertEqual(set, { ok: true, value: { baseUrl: vendor.base, hasToken: true } }, 'account_set');
  assertEqual((fs.statSync(path.join(app.dataDir, 'account.json')).mode & 0o777).toString(8), '600', 'account file mode');

  // The window's own start-up sync may have fetched the catalogue first, so
  // whether this sync changed it goes by who came first.
  const synced = await app.invoke('kho_sync', { kind: 'layout' });
  assert(synced.ok, `kho_sync: ${JSON.stringify(synced)}`);
  assertEqual([synced.value.version, synced.value.count], ['v1', 1], 'kho_sync');
  const rows = await app.invoke('kho_scan_layouts');
  assert(rows.ok && rows.value.length === 1, `one layout row: ${JSON.stringify(rows)}`);
  const row = rows.value[0];
  assertEqual([row.id, row.ratioWH], [`${cat}/ảnh #1`, 1.5], 'row');

  const r = await app.session.executeAsync(async (thumb, json) => {
    const url = (p) => 'vrkho://localhost/' + encodeURIComponent(p);
    const get = async (p) => {
      const res = await fetch(url(p));
      return { status: res.status, type: res.headers.get('content-type'), size: (await res.arrayBuffer()).byteLength };
    };
    const pixel = await new Promise((res) => {
      const im = new Image();
      im.crossOrigin = 'anonymous';
      im.onload = () => {
        const c = document.createElement('canvas');
        c.width = 6;
        c.height = 4;
        const g = c.getContext('2d');
        g.drawImage(im, 0, 0);
        try {
          res([im.naturalWidth, ...g.getImageData(2, 2, 1, 1).data]);
        } catch (e) {
          res(String(e));
        }
      };
      im.onerror = () => res('image failed');
      im.src = url(thumb);
    });
    const dir = thumb.slice(0, thumb.lastIndexOf('/'));
    return {
      thumb: await get(thumb),
      index: await get(json),
      dotdot: (await get(dir + '/../' + dir.slice(dir.lastIndexOf('/') + 1) + '/x.png')).status,
      outside: (await get('/etc/hostname')).status,
      pixel,
    };
  }, row.thumbPath, row.jsonPath);
  assertEqual(r.thumb.status, 200, 'thumbnail status');
  assertEqual(r.thumb.type, 'image/png', 'thumbnail type');
  assertEqual(r.index.type, 'application/json', 'index type');
  assertEqual([r.dotdot, r.outside], [404, 404], 'paths outside the index');
  assertEqual(r.pixel, [6, 255, 0, 0, 255], 'canvas drawn from the store stays readable');

  // The full layout replaces the stub, fetched once from the server.
  const full = await app.invoke('read_layout_json_full', { path: row.jsonPath });
  assert(full.ok && JSON.parse(full.value).full === true, `full layout: ${JSON.stringify(full)}`);
  // The start-up sync of the window may also ask for catalogues once the
  // account is set, and for the previews too when it runs beside this one.
  const counts = await vendor.counts();
  assert(counts.preview >= 1 && counts.preview <= 2, `preview requests: ${counts.preview}`);
  assertEqual(counts.item, 1, 'item requests');
  // The page never sees the token.
  const got = await app.invoke('account_get');
  assertEqual(got.value, { baseUrl: vendor.base, hasToken: true }, 'account_get');
  assert(!app.log().some((l) => l.includes(vendor.token)), 'token kept out of the log');
});
