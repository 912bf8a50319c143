// The AI panel in the real window against the loopback vendor server with
// scripted AI replies: an "Edit text" suggestion applied to the spread and
// undone in one step, a "Text ideas" suggestion added and undone in one
// step, the five modes in the editor column and the key that opens them,
// the failures of the call layer shown as their texts (no account, a
// time-out, the service's quota code), and fonts found by name: on this
// computer, in the font store, and from the loopback web-font service and
// font-sharing site, installed and used on the text.
import fs from 'node:fs';
import path from 'node:path';
import { assert, assertEqual, test } from './lib/harness.mjs';
import { newApp, waitFor } from './lib/app.mjs';
import { albumProject } from './lib/album.mjs';
import { paintPng } from './lib/png.mjs';
import { startEnglish } from './lib/english.mjs';
import { renamedFont } from './lib/fonts.mjs';
import { startFontSites } from './lib/fontsites.mjs';
import { stageDigest } from './lib/stage.mjs';
import { startVendor, writeKind } from './lib/vendor.mjs';

const spreadOf = (s) => s.execute(() => window.__VELMAR_PROBE__.spread());
const text = (s, css) => s.execute((c) => document.querySelector(c)?.textContent ?? null, css);
const click = async (s, css) => s.clickOn(css);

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

test('ai: the panel in the editor column has its five modes, keeps each one\'s work, dates its history in English, and its key opens it', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  const folder = path.join(app.root, 'vendor');
  fs.mkdirSync(folder);
  const vendor = await startVendor(ctx, path.dirname(ctx.binary), folder);
  const s = await openAlbum(ctx, app);
  assert((await app.invoke('account_set', { baseUrl: vendor.base, token: vendor.token })).ok, 'account_set');
  const visible = (css) => s.execute((c) => {
    const e = document.querySelector(c);
    return !!e && e.getClientRects().length > 0;
  }, css);

  assertEqual(await s.execute(() => [...document.querySelectorAll('.ai-panel .ai-tab')].map((b) => b.textContent)),
    ['Edit text', 'Text ideas', 'Build from sample', 'Find font', 'History'], 'the mode tabs');
  assertEqual(await s.execute(() => document.querySelectorAll('.aid, .aid-open').length), 0, 'no overlay dock and no floating button');

  await answerWith(ctx, vendor, app, 'fill', FILL);
  await suggest(s);
  await waitFor('the option', () => s.execute(() => !!document.querySelector('.ai-option .ai-apply')));

  // History: the run just made, its start time in the interface language.
  await click(s, '.ai-tab[data-mode="history"]');
  const row = await waitFor('the history row', () => s.execute(() => {
    const r = document.querySelector('.aih-row');
    return r ? { label: r.querySelector('b')?.textContent, small: r.querySelector('.aih-small')?.textContent } : null;
  }));
  assertEqual(row.label, 'Edit text', 'the run\'s label');
  assert(/(^| · )\d{1,2} (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) · \d\d:\d\d( · |$)/.test(row.small) && !row.small.includes(' thg '), `an English date: ${row.small}`);

  await click(s, '.ai-tab[data-mode="learn"]');
  await waitFor('Build from sample', () => visible('.ai-panel .ail-drop'));
  assertEqual(await text(s, '.ai-panel .ail-drop span:nth-child(2)'), 'Drop a sample design here', 'its drop area');

  // Find font opens on From image; By name is beside it.
  await click(s, '.ai-tab[data-mode="font"]');
  await waitFor('the picture body', () => visible('.ai-panel .fim-drop'));
  assertEqual(await text(s, '.ai-font-status'), 'No text selected — fonts are only installed', 'the selection status');
  await click(s, '.ai-subtabs [data-sub="name"]');
  await waitFor('the name field', () => visible('.ai-font-name'));
  assert(!(await visible('.ai-panel .fim-drop')), 'the picture body is hidden under By name');

  // Back in Edit text the suggestion is still there.
  await click(s, '.ai-tab[data-mode="fill"]');
  await waitFor('the suggestion kept', async () => (await text(s, '.ai-suggest')) === 'Suggest again');

  // The panel's key opens its page from another tab, in the mode last used.
  await click(s, '.props-tab[data-tab="layers"]');
  await waitFor('the layers tab', () => s.execute(() => document.querySelector('.app')?.getAttribute('data-editor-tab') === 'layers'));
  await s.press('ctrl+shift+a');
  await waitFor('the AI page opened by its key', () => s.execute(() => document.querySelector('.app')?.getAttribute('data-editor-tab') === 'ai' && !!document.querySelector('.ai-panel')));
  assertEqual(await s.execute(() => document.querySelector('.ai-tab.on')?.getAttribute('data-mode')), 'fill', 'the mode last used');
}, { timeout: 90000 });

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

// ---------------------------------------------------------------- fonts from the web-font service and the font sites

/** The loopback web-font service and font site, the AI's answer for the name, and the window in English on the album. */
async function startFontPaths(ctx, albumFont) {
  const app = newApp(ctx, ctx.binary);
  // Anything but the loopback servers fails at once instead of leaving the machine.
  app.env.https_proxy = 'http://127.0.0.1:9';
  app.env.no_proxy = '127.0.0.1,localhost';
  const sites = await startFontSites(ctx, {
    webFonts: { Velvetine: renamedFont('/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf', 'Velvetine', 'Velvetine-Regular') },
    packs: {
      velvet_script: {
        name: 'Velvet Script',
        license: '100% Free',
        files: [
          ['Velvet Script/VelvetScript-Regular.ttf', renamedFont('/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf', 'Velvet Script', 'VelvetScript-Regular')],
          ['Velvet Script/readme.txt', Buffer.from('free for all')],
        ],
      },
    },
  });
  app.env.VELMAR_TEST_WEBFONT_BASE = sites.base;
  app.env.VELMAR_TEST_SHAREFONT_BASE = sites.base;
  const folder = path.join(app.root, 'vendor');
  fs.mkdirSync(folder);
  const answer = { mo_ta: 'Chữ có chân mềm mại.', goc: ['Velvet Script'], goi_y: [{ family: 'Velvetine', ly_do: 'cùng dáng chữ' }] };
  fs.writeFileSync(path.join(folder, 'ai-rules.json'), JSON.stringify([{ route: 'ai_text', match: albumFont, reply: { json: answer, tokensIn: 3, tokensOut: 4 } }]));
  const vendor = await startVendor(ctx, path.dirname(ctx.binary), folder);
  fs.writeFileSync(path.join(app.dataDir, 'account.json'), JSON.stringify({ base: vendor.base, token: vendor.token }), { mode: 0o600 });
  const s = await startEnglish(app);
  await s.execute((t) => window.__VELMAR_PROBE__.showAlbum(t), fontAlbum([['tx1', albumFont, 'Hạnh phúc']]));
  return { app, s, sites, vendor };
}

const loadedFaces = (s) => s.execute(() => [...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.family.replace(/^"|"$/g, '')));
const textFont = async (s) => (await spreadOf(s)).spread.addedTexts[0].font;

test('ai: Find font by name in the AI panel installs a web font from the web-font service on the selected text, drawn in it, undone in one step', async (ctx) => {
  const { app, s, sites } = await startFontPaths(ctx, 'SVN-Velvetine');

  // The text selected on its layer row, then the AI panel's Find font › By name.
  await click(s, '.props-tab[data-tab="layers"]');
  await waitFor('the layer row', () => s.execute(() => !!document.querySelector('.ly-row[data-key="atx1"]')));
  await click(s, '.ly-row[data-key="atx1"]');
  await click(s, '.props-tab[data-tab="ai"]');
  await click(s, '.ai-tab[data-mode="font"]');
  await click(s, '.ai-subtabs [data-sub="name"]');
  await waitFor('one text selected', async () => (await text(s, '.ai-font-status')) === '1 text layers selected');
  await s.sendKeys(await s.find('.ai-font-name'), 'SVN-Velvetine');
  await click(s, '.ai-font-find');

  const row = '.ai-by-name .fs-row[data-family="Velvetine"]';
  await waitFor('the web-font candidate', () => s.execute((r) => !!document.querySelector(r), row), 30000);
  assertEqual(await text(s, `${row} .fs-src`), 'Google Fonts · free', 'where it comes from');
  assertEqual(await text(s, `${row} .fs-badge`), 'Same font', 'the cleaned name is the family');
  // Its preview is drawn in the downloaded style.
  await waitFor('the preview face', async () => (await loadedFaces(s)).includes('__vrpv Velvetine'));
  assertEqual(await text(s, `${row} .fs-use`), 'Use', 'the button with a text selected');
  // Until then the missing font is drawn in the page's fallback.
  await waitFor('the page\'s fonts settled', () => s.execute(() => document.fonts.status === 'loaded'));
  await s.executeAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r()))));
  const before = await stageDigest(s);

  await click(s, `${row} .fs-use`);
  await waitFor('the note', async () => (await text(s, '.ai-by-name .fs-done-note')) === 'Installed Velvetine and applied to 1 selected text layers (Ctrl+Z to undo).', 20000);
  assertEqual(await textFont(s), 'Velvetine', 'the text\'s font');
  assert(fs.existsSync(path.join(app.dataDir, 'web-fonts', 'Velvetine-400.ttf')), 'installed into the program\'s font folder');
  assertEqual(await text(s, `${row} .fs-use`), 'Used ✓', 'the button once used');
  // The installed file is in the font index and loaded for the page: the text is drawn in it.
  await waitFor('the installed face loaded', async () => (await loadedFaces(s)).includes('Velvetine'), 20000);
  await waitFor('the text redrawn in it', async () => (await stageDigest(s)) !== before);
  await click(s, '.props-tab[data-tab="layout"]');
  await waitFor('the picker shows the installed font', async () => (await text(s, '.pn-text .fp-current-name')) === 'Velvetine', 20000);
  assert(sites.requests().some((r) => r.startsWith('/css2?family=Velvetine')), 'the style came from the loopback service');

  await app.invoke('__test_menu', { id: 'app_undo' });
  await waitFor('undone', async () => (await textFont(s)) === 'SVN-Velvetine');
}, { timeout: 120000 });

test('ai: the Find a font dialog downloads a font-site pack while it shows its progress and installs it in place of the missing font', async (ctx) => {
  const { app, s, sites } = await startFontPaths(ctx, 'SVN-Velvet Script');
  const pack = sites.hold('/dl/');

  await findFrom(s, 'tx1');
  await waitFor('the pack download asked for', () => sites.requests().some((r) => r.startsWith('/dl/')), 30000);
  // The pack is on its way: the dialog says so and lists nothing yet.
  await waitFor('the progress line', async () => (await text(s, '.fs-dialog .fs-stage')) === 'Downloading previews…', 20000);
  assertEqual(await s.execute(() => document.querySelectorAll('.fs-dialog .fs-row').length), 0, 'no candidate before the pack is there');
  pack.release();

  const row = '.fs-dialog .fs-row[data-family="Velvet Script"]';
  await waitFor('the font-site candidate', () => s.execute((r) => !!document.querySelector(r), row), 30000);
  await waitFor('the progress line gone', () => s.execute(() => !document.querySelector('.fs-dialog .fs-stage')));
  assertEqual(await text(s, `${row} .fs-src`), 'DaFont · 100% Free', 'its site and licence');
  await waitFor('the pack\'s preview face', async () => (await loadedFaces(s)).includes('__vrsh dafont-velvet_script'));
  assertEqual(sites.requests().filter((r) => r.startsWith('/dl/')), ['/dl/?f=velvet_script'], 'one pack download');

  await click(s, `${row} .fs-use`);
  await waitFor('the note', async () => (await text(s, '.fs-done-note')) === 'Installed Velvet Script — text that used SVN-Velvet Script now uses it (Ctrl+Z to undo).', 20000);
  assertEqual(await textFont(s), 'Velvet Script', 'the missing font replaced');
  const installed = path.join(app.dataDir, 'web-fonts', 'share', 'dafont-velvet_script');
  assertEqual(fs.readdirSync(installed), ['VelvetScript-Regular.ttf'], 'the pack\'s font files installed, the readme left out');
  await waitFor('the installed face loaded', async () => (await loadedFaces(s)).includes('Velvet Script'), 20000);

  await click(s, '.fs-close');
  await app.invoke('__test_menu', { id: 'app_undo' });
  await waitFor('undone', async () => (await textFont(s)) === 'SVN-Velvet Script');
}, { timeout: 120000 });
