// The self-update in the real window against the loopback update server: a
// newer version is offered after start, downloaded with progress,
// cancelled, downloaded again and handed to the installer.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { assert, assertEqual, test } from './lib/harness.mjs';
import { newApp, waitFor } from './lib/app.mjs';
import { startUpdateServer, writeRelease } from './lib/update.mjs';

/** Clicks the update dialog's button with this caption. */
async function press(s, caption) {
  const id = await waitFor(`the button ${caption}`, () =>
    s.execute((c) => {
      const b = Array.from(document.querySelectorAll('.upd button')).find((x) => x.textContent === c);
      if (!b) return null;
      b.setAttribute('data-e2e', c);
      return true;
    }, caption),
  );
  assert(id, caption);
  await s.clickOn(`.upd button[data-e2e="${caption}"]`);
}

const stage = (s) => s.execute(() => document.querySelector('.upd')?.getAttribute('data-stage') ?? null);

test('an update is offered, downloaded with progress, cancelled, downloaded again and installed', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  const release = path.join(app.root, 'release');
  const installer = crypto.randomBytes(3 * 1024 * 1024);
  writeRelease(release, { version: '0.170.0', name: 'velmar-design-album_0.170.0_amd64.deb', data: installer, notes: '• Nhanh hơn\nBản sửa lỗi.' });
  // 48 pieces of 64 KiB, 50 ms apart: about 2.4 s to watch and to cancel.
  const server = await startUpdateServer(ctx, path.dirname(ctx.binary), release, 50);
  app.env.VELMAR_TEST_UPDATE_BASE = server.base;
  const s = await app.startSession();
  await app.waitRoot();
  await app.closeHub();

  // The check runs 6 s after start and offers the version by its label.
  await waitFor('the update offer', () => s.execute(() => !!document.querySelector('.upd')), 15000);
  const offer = await s.execute(() => ({
    name: document.querySelector('.upd')?.getAttribute('aria-label'),
    title: document.querySelector('.upd-title')?.textContent,
    lead: document.querySelector('.upd-lead')?.textContent,
    bullets: document.querySelector('.upd-bullets')?.textContent,
    size: document.querySelector('.upd-size')?.textContent,
  }));
  assertEqual(offer, { name: 'Có bản mới', title: 'CÓ BẢN MỚI “1.2”', lead: 'Bản sửa lỗi.', bullets: 'Nhanh hơn', size: 'Dung lượng ≈ 3 MB  ·  cài đè khoảng 1 phút' }, 'offer');

  // What the progress line shows while the dialog downloads.
  await s.execute(() => {
    window.__updSeen = [];
    new MutationObserver(() => {
      const t = document.querySelector('.upd-pct')?.textContent;
      if (t && window.__updSeen[window.__updSeen.length - 1] !== t) window.__updSeen.push(t);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  await press(s, 'CẬP NHẬT NGAY');
  await waitFor('some progress', () => s.execute(() => window.__updSeen.some((t) => t !== '0%')), 10000, 20);
  await press(s, 'HUỶ TẢI');
  await waitFor('the offer again', async () => (await stage(s)) === 'offer', 10000);
  const afterCancel = await s.execute(() => ({ seen: window.__updSeen, error: document.querySelector('.upd-error')?.textContent ?? null }));
  assertEqual(afterCancel.error, null, 'no error after cancelling');
  const last = parseInt(afterCancel.seen[afterCancel.seen.length - 1], 10);
  assert(last > 0 && last < 100, `cancelled part way: ${JSON.stringify(afterCancel.seen)}`);
  const updates = path.join(app.dataDir, 'updates');
  assertEqual(fs.existsSync(updates) ? fs.readdirSync(updates) : [], [], 'the partial download is gone');

  await s.execute(() => (window.__updSeen = []));
  await press(s, 'CẬP NHẬT NGAY');
  await waitFor('the download', async () => (await stage(s)) === 'ready', 20000);
  const seen = await s.execute(() => window.__updSeen);
  const pcts = seen.map((t) => parseInt(t, 10));
  assert(pcts.length >= 4 && pcts.every((p, i) => i === 0 || p >= pcts[i - 1]), `progress rises: ${JSON.stringify(seen)}`);
  assertEqual(await s.execute(() => document.querySelector('.upd-ready')?.textContent), 'Đã tải xong bản 1.2.', 'ready');
  const file = path.join(updates, 'velmar-design-album_0.170.0_amd64.deb');
  assert(fs.readFileSync(file).equals(installer), 'the installer downloaded whole');
  const counts = await server.counts();
  assertEqual([counts['/latest.json'], counts['/linux/0.170.0']], [1, 2], 'requests');

  // Restart hands the checked installer over (test mode only logs it), then the window closes.
  await press(s, 'KHỞI ĐỘNG LẠI').catch(() => {});
  await app.waitLog('the installer hand-over', `update_install THỬ (không chạy bộ cài): ${file}`);
  await app.waitLog('exit', 'exit', 10000);
});
