// Fonts in the real window: the fonts the setup scripts install (DejaVu,
// Noto) are indexed from the system folders and listed by the font picker
// with their faces; picking one redraws the text; a font the album names
// that is not installed is marked missing and drawn in an installed
// substitute. The picker is the text panel's, opened on the text's layer row.
import fs from 'node:fs';
import path from 'node:path';
import { assert, assertEqual, test } from './lib/harness.mjs';
import { newApp, sleep, waitFor } from './lib/app.mjs';
import { renamedFont } from './lib/fonts.mjs';
import { stageDigest } from './lib/stage.mjs';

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
  await s.execute((text) => window.__VELMAR_PROBE__.showAlbum(text), album(font, content));
  await waitFor('the side panel', () => s.execute(() => !!document.querySelector('.props-tab[data-tab="layers"]')));
  await s.clickOn('.props-tab[data-tab="layers"]');
  await waitFor('the layers panel', () => s.execute(() => !!document.querySelector('.ly-row[data-key="atx1"]')));
  await s.clickOn('.ly-row[data-key="atx1"]');
  await s.clickOn('.props-tab[data-tab="layout"]');
  await waitFor('the font picker', () => s.execute(() => !!document.querySelector('.pn-text .fp-current')));
  return s;
}

/** The families of the faces in the document's font set that loaded. */
const loadedFaces = (s) => s.execute(() => [...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.family.replace(/^"|"$/g, '')));

/** The album's font of the text. */
const storedFont = (s) => s.execute(() => window.__VELMAR_PROBE__.spread().spread.addedTexts[0].font);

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
  await waitFor('the text in its font', async () => (await loadedFaces(s)).includes('DejaVu Sans Mono'), 20000);
  await waitFor('the stage', () => s.execute(() => !!document.querySelector('.cv-stage canvas')));
  await sleep(300);
  const before = await stageDigest(s);

  await s.clickOn('.fp-current');
  await search(s, 'dejavu');
  const dejavu = await waitFor('the DejaVu rows', async () => {
    const rows = await text(s, '.fp-row .fp-row-name');
    return rows.includes('DejaVu Serif') ? rows : null;
  });
  for (const family of ['DejaVu Sans', 'DejaVu Sans Mono', 'DejaVu Serif']) assert(dejavu.includes(family), `${family} is listed: ${dejavu}`);
  assert(dejavu.every((r) => r.toLowerCase().includes('dejavu')), `only matching rows: ${dejavu}`);
  // Rows in view load their own file, so each sample is drawn in its face.
  await waitFor('the visible rows loaded', async () => {
    const faces = await loadedFaces(s);
    return ['DejaVu Sans', 'DejaVu Serif'].every((f) => faces.includes(f));
  });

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
  assertEqual(await storedFont(s), 'DejaVu Serif', 'the album holds the picked font');
  await waitFor('the text redrawn', async () => (await stageDigest(s)) !== before);
  const serif = await stageDigest(s);

  // The faces of the family: the regular one first, then its styles.
  const faces = await text(s, '.pn-text .fp-styles option');
  assertEqual(faces[0], 'Regular', 'first face');
  for (const face of ['Bold', 'Italic', 'Bold Italic']) assert(faces.includes(face), `face ${face}: ${faces}`);
  await s.execute(() => {
    const sel = document.querySelector('.pn-text .fp-styles');
    const opt = [...sel.options].find((o) => o.textContent === 'Bold');
    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(sel, opt.value);
    sel.dispatchEvent(new Event('change', { bubbles: true }));
  });
  await waitFor('the bold face drawn', async () => {
    const d = await stageDigest(s);
    return d !== serif && (await storedFont(s)) === 'DejaVuSerif-Bold' && (await loadedFaces(s)).includes('DejaVuSerif-Bold');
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

  await waitFor('the substitute registered under the missing name', async () => (await loadedFaces(s)).includes('SVN-Athena'), 20000);
  assertEqual(await storedFont(s), 'SVN-Athena', 'the album keeps the font it names');

  // The picker lists it as missing among the album's fonts.
  await s.clickOn('.fp-current');
  const missing = await waitFor('the missing row', async () => (await text(s, '.fp-row.missing .fp-row-name'))[0]);
  assertEqual(missing, '⚠ [SVN-Athena]', 'missing row');
}, { timeout: 90000 });
