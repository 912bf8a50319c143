// The album project file end to end: a document written by the interface's
// serialiser goes through save_project and open_project of the real
// executable and reads back, through the page's own reader, as the same
// document, byte for byte.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { assert, assertEqual, test } from './lib/harness.mjs';
import { newApp, waitFor } from './lib/app.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const fixture = path.resolve(here, '../fixtures/roundtrip.album');

test('an album saved and opened through the core reads back unchanged', async (ctx) => {
  const text = fs.readFileSync(fixture, 'utf8');
  const app = newApp(ctx, ctx.binary);
  const s = await app.startSession();
  await waitFor('the automation probe', () => s.execute(() => typeof window.__VELMAR_PROBE__ === 'object'));
  const target = path.join(app.dataDir, 'Album cưới', 'Nguyễn & Trần.album');
  fs.mkdirSync(path.dirname(target), { recursive: true });

  const r = await s.executeAsync(async (file, content) => {
    const probe = window.__VELMAR_PROBE__;
    const before = probe.parseProject(content);
    await window.__E2E__.invoke('save_project', { path: file, content });
    await window.__E2E__.invoke('save_project', { path: file, content });
    const back = await window.__E2E__.invoke('open_project', { path: file });
    return { same: back === content, before, after: probe.parseProject(back) };
  }, target, text);

  assert(r.same, 'open_project returns the saved text byte for byte');
  assertEqual(r.after, r.before, 'parsed document');
  assert(r.before.spreads.length > 0, 'the fixture holds spreads');
  assertEqual(fs.readFileSync(target, 'utf8'), text, 'file on disk');
  const leftovers = fs.readdirSync(path.dirname(target)).filter((n) => n.endsWith('.tmp'));
  assertEqual(leftovers, [], 'temporary files left beside the album');
});
