// Fonts in the real window: the fonts the setup scripts install (DejaVu,
// Noto) are indexed from the system folders and listed by the font picker
// with their faces; picking one redraws the text; a font the album names
// that is not installed is marked missing and drawn in an installed
// substitute. The picker sits in the text panel's automation stand-in.
import fs from 'node:fs';
import path from 'node:path';
import { assert, assertEqual, test } from './lib/harness.mjs';
import { newApp, sleep, waitFor } from './lib/app.mjs';
import { renamedFont } from './lib/fonts.mjs';

const album = (font, content) =>
  JSON.stringify({
    version: 1,
    size: '25x35',
    currentIndex: 0,
    spreads: [{ id: 'sp1', templateId: '', imageIds: [], transforms: {}, textEdits: {}, addedTexts: [{ id: 'tx1', content, font, sizeFrac: 0.05, x: 0.1, y: 0.1 }] }],
  });

async function startWithAlbum(app, font, content) {
  const s = await app.startSession();
  await app.waitRoot(s);
  await app.closeHub(s);
  await waitFor('the font stand-in', () => s.execute(() => typeof window.__VELMAR_FONT_HARNESS__ === 'object'));
  await s.execute((text) => window.__VELMAR_FONT_HARNESS__.showAlbum(text), album(font, content));
  await waitFor('the font picker', () => s.execute(() => !!document.querySelector('.fp-current')));
  return s;
}

const text = (s, css) => s.execute((c) => [...document.querySelectorAll(c)].map((e) => e.textContent), css);
/** The font the picker's button shows: the text's font in the album. */
const albumFont = (s) => s.execute(() => document.querySelector('.fp-current-name')?.textContent);

async function search(s, words) {
  const input = await s.find('.fp-search');
  await s.execute(() => {
    const i = document.querySelector('.fp-search');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(i, '');
    i.dispatchEvent(new Event('input', { bubbles: true }));
  });
  await s.sendKeys(input, words);
}

test('fonts: the installed DejaVu and Noto families are in the picker with their faces; picking one redraws the text', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  const s = await startWithAlbum(app, 'DejaVu Sans Mono', 'Hạnh phúc');
  await waitFor('the font index', () => s.execute(() => document.querySelector('.fp-current-name')?.textContent === 'DejaVu Sans Mono'));
  await waitFor('the text in its font', () => s.execute(() => window.__VELMAR_FONT_HARNESS__.loadedFaces().includes('DejaVu Sans Mono')), 20000);
  const before = await s.execute(() => window.__VELMAR_FONT_HARNESS__.drawnDigest());

  await s.click(await s.find('.fp-current'));
  await search(s, 'dejavu');
  const dejavu = await waitFor('the DejaVu rows', async () => {
    const rows = await text(s, '.fp-row .fp-row-name');
    return rows.includes('DejaVu Serif') ? rows : null;
  });
  for (const family of ['DejaVu Sans', 'DejaVu Sans Mono', 'DejaVu Serif']) assert(dejavu.includes(family), `${family} is listed: ${dejavu}`);
  assert(dejavu.every((r) => r.toLowerCase().includes('dejavu')), `only matching rows: ${dejavu}`);
  // Rows in view load their own file, so each sample is drawn in its face.
  await waitFor('the visible rows loaded', () => s.execute(() => ['DejaVu Sans', 'DejaVu Serif'].every((f) => window.__VELMAR_FONT_HARNESS__.loadedFaces().includes(f))));

  await search(s, 'noto sans');
  const noto = await waitFor('the Noto rows', async () => {
    const rows = await text(s, '.fp-row .fp-row-name');
    return rows.includes('Noto Sans') ? rows : null;
  });
  assert(noto.length > 5, `the Noto Sans families: ${noto.length}`);

  await search(s, 'dejavu serif');
  const row = await waitFor('the DejaVu Serif row', async () => {
    const ids = await s.findAll('.fp-row[data-font="DejaVu Serif"]');
    return ids[0];
  });
  await s.click(row);
  await waitFor('the picked font', async () => (await albumFont(s)) === 'DejaVu Serif');
  await waitFor('the text redrawn', async () => (await s.execute(() => window.__VELMAR_FONT_HARNESS__.drawnDigest())) !== before);
  const serif = await s.execute(() => window.__VELMAR_FONT_HARNESS__.drawnDigest());
  assertEqual(serif, await s.execute(() => window.__VELMAR_FONT_HARNESS__.digestIn('DejaVu Serif')), 'drawn in DejaVu Serif');

  // The faces of the family: the regular one first, then its styles.
  const faces = await text(s, '.fp-styles option');
  assertEqual(faces[0], 'Regular', 'first face');
  for (const face of ['Bold', 'Italic', 'Bold Italic']) assert(faces.includes(face), `face ${face}: ${faces}`);
  await s.execute(() => {
    const sel = document.querySelector('.fp-styles');
    const opt = [...sel.options].find((o) => o.textContent === 'Bold');
    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(sel, opt.value);
    sel.dispatchEvent(new Event('change', { bubbles: true }));
  });
  await waitFor('the bold face drawn', async () => {
    const d = await s.execute(() => window.__VELMAR_FONT_HARNESS__.drawnDigest());
    return d !== serif && (await s.execute(() => window.__VELMAR_FONT_HARNESS__.loadedFaces().includes('DejaVuSerif-Bold')));
  }, 20000);
}, { timeout: 90000 });

test('fonts: a font the album names that is not installed is marked missing and drawn in an installed substitute', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  // A script font the machine lacks, installed for the user: the first
  // installed substitute of the missing SVN-Athena.
  const userFonts = path.join(app.home, '.local/share/fonts');
  fs.mkdirSync(userFonts, { recursive: true });
  fs.writeFileSync(path.join(userFonts, 'GreatVibes-Regular.ttf'), renamedFont('/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf', 'Great Vibes', 'GreatVibes-Regular'));

  const s = await startWithAlbum(app, 'SVN-Athena', 'Hạnh phúc');
  await waitFor('the missing mark', async () => (await albumFont(s)) === '⚠ [SVN-Athena]', 20000);
  assert(await s.execute(() => !!document.querySelector('.fp-missing')), 'the missing-font notes are shown');
  assertEqual((await text(s, '.fp-suggest b'))[0], 'Great Vibes', 'suggested replacement');

  await waitFor('the substitute registered under the missing name', () => s.execute(() => window.__VELMAR_FONT_HARNESS__.loadedFaces().includes('SVN-Athena')), 20000);
  await sleep(200);
  const drawn = await s.execute(() => window.__VELMAR_FONT_HARNESS__.drawnDigest());
  assertEqual(drawn, await s.execute(() => window.__VELMAR_FONT_HARNESS__.digestIn('Great Vibes')), 'drawn in the substitute');
  assert(drawn !== (await s.execute(() => window.__VELMAR_FONT_HARNESS__.digestIn('No Such Font Anywhere'))), 'not in the fallback');

  // The picker lists it as missing among the album's fonts.
  await s.click(await s.find('.fp-current'));
  const missing = await waitFor('the missing row', async () => (await text(s, '.fp-row.missing .fp-row-name'))[0]);
  assertEqual(missing, '⚠ [SVN-Athena]', 'missing row');
}, { timeout: 90000 });
