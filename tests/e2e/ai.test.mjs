// The AI panel in the real window against the loopback vendor server with
// scripted AI replies: an "Edit text" suggestion applied to the spread and
// undone in one step, a "Text ideas" suggestion added and undone in one
// step, and the failures of the call layer shown as their texts (no
// account, a time-out, the service's quota code).
import fs from 'node:fs';
import path from 'node:path';
import { assert, assertEqual, test } from './lib/harness.mjs';
import { newApp, waitFor } from './lib/app.mjs';
import { albumProject } from './lib/album.mjs';
import { paintPng } from './lib/png.mjs';
import { startEnglish } from './lib/english.mjs';
import { renamedFont } from './lib/fonts.mjs';
import { startVendor, writeKind } from './lib/vendor.mjs';

const spreadOf = (s) => s.execute(() => window.__VELMAR_PROBE__.spread());
const text = (s, css) => s.execute((c) => document.querySelector(c)?.textContent ?? null, css);
const click = async (s, css) => s.click(await s.find(css));

const LAYOUT = {
  id: 'e2e/ai',
  size: '*',
  name: 'ai',
  ratioWH: 2,
  slotCount: 1,
  slots: [{ x: 0.05, y: 0.1, w: 0.4, h: 0.8, ratioWH: 1 }],
  texts: [
    { x: 0.55, y: 0.1, w: 0.4, h: 0.12, content: 'Our Day', font: 'DejaVu Sans', fontSizeFrac: 0.08 },
    { x: 0.55, y: 0.3, w: 0.4, h: 0.08, content: 'Two hearts one story', font: 'DejaVu Sans', fontSizeFrac: 0.03 },
  ],
  source: 'velmar',
};

const FILL = {
  phan_tich: 'Ảnh cưới ngoài trời, ánh sáng ấm.',
  concept: 'Warm',
  concept_vi: 'Ấm áp',
  tieu_de_goi_y: ['Forever Begins'],
  phuong_an: [
    {
      ten: 'Warm light',
      khoi: [
        { id: 'b0', noi_dung: 'Sunlit Vows', nghia_vi: 'Lời thề nắng', chu_xen: [], loai_font: 'serif', net: 'regular' },
        { id: 'b1', noi_dung: 'Two souls one promise', chu_xen: [], loai_font: 'sans', net: 'light' },
      ],
    },
  ],
};

const SPACE = {
  phan_tich: 'Khoảng trống bên phải.',
  concept: 'Airy',
  concept_vi: 'Thoáng',
  tieu_de_goi_y: [],
  vung_cam: [],
  phuong_an: [
    {
      ten: 'Right column',
      khoi: [
        { vai_tro: 'tieu_de', box_2d: [480, 560, 600, 940], noi_dung: 'Hello Forever', canh: 'center', mau: '#333333', chu_xen: [], loai_font: 'serif', net: 'regular' },
        { vai_tro: 'hashtag', box_2d: [650, 600, 720, 900], noi_dung: '#ourday', canh: 'center', mau: '#333333', chu_xen: [], loai_font: 'sans', net: 'regular' },
      ],
    },
  ],
};

/** The window in English with one spread of the layout and its photo; the AI tab open. */
async function openAlbum(ctx, app) {
  const dir = path.join(app.root, 'photos');
  fs.mkdirSync(dir);
  const photo = path.join(dir, 'couple.png');
  fs.writeFileSync(photo, paintPng(240, 240, (x, y) => [120 + (x % 60), 90, 80 + (y % 50), 255]));
  const s = await startEnglish(app);
  const [id] = (await app.invoke('path_ids', { paths: [photo] })).value;
  const spread = { id: 'sp1', templateId: LAYOUT.id, imageIds: [id], transforms: {}, textEdits: {}, addedTexts: [] };
  await s.execute((t, extras) => window.__VELMAR_PROBE__.showAlbum(t, extras), albumProject([spread]), { layouts: [LAYOUT] });
  await s.executeAsync(async (d) => {
    await window.__VELMAR_PROBE__.importFolder(d);
  }, dir);
  await waitFor('the stage', () => s.execute(() => !!document.querySelector('.cv-stage canvas')));
  await waitFor('the AI tab', () => s.execute(() => !!document.querySelector('.props-tab[data-tab="ai"]')));
  await click(s, '.props-tab[data-tab="ai"]');
  await waitFor('the AI panel', () => s.execute(() => !!document.querySelector('.ai-panel .ai-suggest')));
  return s;
}

async function answerWith(ctx, vendor, app, name, json) {
  const file = path.join(app.root, `${name}.json`);
  fs.writeFileSync(file, JSON.stringify({ json, tokensIn: 10, tokensOut: 20, model: 'e2e' }));
  await vendor.tell(`answer ai_text ${file}`);
}

async function suggest(s) {
  await waitFor('the suggest button enabled', () => s.execute(() => !document.querySelector('.ai-suggest').disabled));
  await click(s, '.ai-suggest');
}

test('ai: an Edit text and a Text ideas suggestion applied to the spread, each undone in one step', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  const folder = path.join(app.root, 'vendor');
  fs.mkdirSync(folder);
  const vendor = await startVendor(ctx, path.dirname(ctx.binary), folder);
  const s = await openAlbum(ctx, app);
  assert((await app.invoke('account_set', { baseUrl: vendor.base, token: vendor.token })).ok, 'account_set');

  // Edit text: the option's texts go into the layout's text boxes.
  await answerWith(ctx, vendor, app, 'fill', FILL);
  await suggest(s);
  await waitFor('the option', () => s.execute(() => !!document.querySelector('.ai-option .ai-apply')));
  assertEqual(await text(s, '.ai-suggest'), 'Suggest again', 'the button once a suggestion is shown');
  await click(s, '.ai-option .ai-apply');
  await waitFor('the note', async () => (await text(s, '.ai-note'))?.startsWith('Applied 2 text boxes'));
  const edits = (await spreadOf(s)).spread.textEdits;
  assertEqual([edits['0']?.content, edits['1']?.content], ['Sunlit Vows', 'Two souls one promise'], 'rewritten texts');
  await app.invoke('__test_menu', { id: 'app_undo' });
  await waitFor('one undo restores both texts', async () => {
    const e = (await spreadOf(s)).spread.textEdits;
    return e['0']?.content === undefined && e['1']?.content === undefined;
  });

  // A chosen title goes into the title block.
  await click(s, '.ai-title');
  await click(s, '.ai-option .ai-apply');
  await waitFor('the title applied', async () => (await spreadOf(s)).spread.textEdits['0']?.content === 'Forever Begins');

  // Text ideas: the ticked lines become added texts, in one step.
  await click(s, '.ai-tab[data-mode="space"]');
  await answerWith(ctx, vendor, app, 'space', SPACE);
  await suggest(s);
  await waitFor('the idea option', () => s.execute(() => !!document.querySelector('.ai-option .ai-add')));
  await click(s, '.ai-option .ai-add');
  await waitFor('the added note', async () => (await text(s, '.ai-note'))?.startsWith('Added 2 text blocks.'));
  const added = (await spreadOf(s)).spread.addedTexts.map((t) => t.content);
  assertEqual(added, ['Hello Forever', '#ourday'], 'added texts');
  await click(s, '.ai-undo');
  await waitFor('one undo removes both', async () => (await spreadOf(s)).spread.addedTexts.length === 0);
  assertEqual(await text(s, '.ai-note'), 'Undone.', 'the note after undo');
  const counts = await vendor.counts();
  assertEqual(counts.ai_text, 2, 'one AI request per suggestion');
});

test('ai: no account, a time-out and the quota code are shown as their texts', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  app.env.VELMAR_TEST_AI_TIMEOUT_MS = '800';
  const folder = path.join(app.root, 'vendor');
  fs.mkdirSync(folder);
  const vendor = await startVendor(ctx, path.dirname(ctx.binary), folder);
  const s = await openAlbum(ctx, app);
  const NET = 'Cannot reach the Velmar server — check the network.';
  const shows = async (what, want, slow = false) => {
    await suggest(s);
    // A slow failure first shows the request running, so the earlier text cannot pass for it.
    if (slow) await waitFor(`${what}: running`, async () => (await text(s, '.ai-suggest')) === 'AI is writing…');
    await waitFor(what, async () => (await text(s, '.ai-error')) === want, 8000).catch(async () =>
      assert(false, `${what}: ${await text(s, '.ai-error')}`),
    );
  };

  await shows('offline without an account', NET);
  assert((await app.invoke('account_set', { baseUrl: vendor.base, token: vendor.token })).ok, 'account_set');
  await answerWith(ctx, vendor, app, 'fill', FILL);
  await vendor.tell('slow ai_text 3000');
  await shows('the time-out', NET, true);
  const quota = path.join(app.root, 'quota.json');
  fs.writeFileSync(quota, JSON.stringify({ error: 'RATE_LIMIT' }));
  await vendor.tell(`fault ai_text 429 ${quota}`);
  await shows('the quota code', 'Too many AI requests — wait a moment and try again.');
  const limit = path.join(app.root, 'limit.json');
  fs.writeFileSync(limit, JSON.stringify({ error: 'CALL_LIMIT' }));
  await vendor.tell(`fault ai_text 429 ${limit}`);
  await shows('the call limit', 'This action used up its AI calls — run it again.');
  // After the failures the next request goes through.
  await suggest(s);
  await waitFor('the option after the failures', () => s.execute(() => !!document.querySelector('.ai-option .ai-apply')));
  assertEqual(await text(s, '.ai-error'), null, 'no error line once it worked');
});

// ---------------------------------------------------------------- finding a font by name

const fontAlbum = (texts) =>
  JSON.stringify({
    version: 1,
    size: '25x35',
    currentIndex: 0,
    spreads: [
      {
        id: 'sp1',
        templateId: '',
        imageIds: [],
        transforms: {},
        textEdits: {},
        addedTexts: texts.map(([id, font, content], i) => ({ id, content, font, sizeFrac: 0.05, x: 0.1, y: 0.1 + 0.2 * i })),
      },
    ],
  });

/** Opens the "Find a font" dialog from the font picker of the text `id`. */
async function findFrom(s, id) {
  await click(s, '.props-tab[data-tab="layers"]');
  await waitFor('the layers panel', () => s.execute((k) => !!document.querySelector(`.ly-row[data-key="a${k}"]`), id));
  await click(s, `.ly-row[data-key="a${id}"]`);
  await click(s, '.props-tab[data-tab="layout"]');
  await waitFor('the search button of the missing font', () => s.execute(() => !!document.querySelector('.pn-text .fp-search-online')), 20000);
  await click(s, '.pn-text .fp-search-online');
  await waitFor('the dialog', () => s.execute(() => !!document.querySelector('.fs-dialog')));
}

test('ai: the Find a font dialog finds a font on this computer and one in the font store by name and puts each in place of the missing one', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  const userFonts = path.join(app.home, '.local/share/fonts');
  fs.mkdirSync(userFonts, { recursive: true });
  fs.writeFileSync(path.join(userFonts, 'Velvetine-Regular.ttf'), renamedFont('/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf', 'Velvetine', 'Velvetine-Regular'));
  // The store serves "Riesling" from one font file.
  const folder = path.join(app.root, 'vendor');
  fs.mkdirSync(folder);
  const riesling = renamedFont('/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf', 'Riesling', 'Riesling-Regular');
  writeKind(folder, 'font', { items: [{ cat: 'fonts', id: 'Riesling.ttf', files: [['Riesling.ttf', riesling]] }] });
  const catFile = path.join(folder, 'font', 'catalog.json');
  const cat = JSON.parse(fs.readFileSync(catFile, 'utf8'));
  fs.writeFileSync(catFile, JSON.stringify({ ...cat, names: { Riesling: { file: 'Riesling.ttf', status: 'ok' } }, lookup: {} }));
  const vendor = await startVendor(ctx, path.dirname(ctx.binary), folder);
  fs.writeFileSync(path.join(app.dataDir, 'account.json'), JSON.stringify({ base: vendor.base, token: vendor.token }), { mode: 0o600 });

  const s = await startEnglish(app);
  await s.execute((t) => window.__VELMAR_PROBE__.showAlbum(t), fontAlbum([['tx1', 'SVN-Velvetine', 'Hạnh phúc'], ['tx2', 'SVN-Riesling Regular', 'Mãi mãi']]));
  const fonts = async () => (await spreadOf(s)).spread.addedTexts.map((t) => t.font);

  // On this computer: the cleaned name's family, no AI request.
  await findFrom(s, 'tx1');
  const local = await waitFor('the local candidate', () => s.execute(() => document.querySelector('.fs-row[data-family="Velvetine"] .fs-src')?.textContent), 20000);
  assertEqual(local, 'On this computer', 'where the local candidate is');
  await click(s, '.fs-row[data-family="Velvetine"] .fs-use');
  await waitFor('replaced in the album', async () => (await fonts())[0] === 'Velvetine');
  assertEqual(await text(s, '.fs-done-note'), 'Text that used SVN-Velvetine now uses Velvetine (Ctrl+Z to undo).', 'the note');
  await click(s, '.fs-close');

  // In the font store.
  await findFrom(s, 'tx2');
  const kho = await waitFor('the store candidate', () => s.execute(() => document.querySelector('.fs-row[data-family="Riesling"] .fs-src')?.textContent), 20000);
  assertEqual(kho, 'In the font library', 'where the store candidate is');
  await click(s, '.fs-row[data-family="Riesling"] .fs-use');
  await waitFor('replaced in the album', async () => (await fonts())[1] === 'Riesling');
  assertEqual(await fonts(), ['Velvetine', 'Riesling'], 'both texts');
  const counts = await vendor.counts();
  assertEqual(counts.ai_text ?? 0, 0, 'found without the AI');

  // The browser search goes through the URL opener with the name encoded.
  await click(s, '.fs-web');
  await waitFor('the web search opened', async () => (await app.opened()).some((u) => u.includes('/search?q=SVN-Riesling%20Regular%20font')));
  // One undo puts the store replacement back.
  await click(s, '.fs-close');
  await app.invoke('__test_menu', { id: 'app_undo' });
  await waitFor('undone', async () => (await fonts())[1] === 'SVN-Riesling Regular');
}, { timeout: 90000 });
