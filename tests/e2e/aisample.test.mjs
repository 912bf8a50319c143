// The AI assistant's Build from sample and font search from an image in the
// real window, against the loopback vendor server answering the AI routes
// with scripted replies: a sample image dropped on the AI panel of the
// editor column switches it to Build from sample and is analysed,
// a page is built from it with its lettering and ornament drawn as PNG
// layers written beside the project, and the build is undone in one step;
// lettering drawn in a font of this computer finds that font first.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { albumProject } from './lib/album.mjs';
import { assert, assertEqual, test } from './lib/harness.mjs';
import { newApp, sleep, waitFor } from './lib/app.mjs';
import { paintPng } from './lib/png.mjs';
import { startVendor } from './lib/vendor.mjs';
import { findWindow, placeWindow, xdo as x } from './lib/x11.mjs';

/** The reading of the sample: a photo frame, custom lettering, a subtitle and a flower. */
const SAMPLE_SPEC = {
  ten_phong_cach: 'minimal',
  nen: [{ box_2d: [0, 0, 1000, 1000], kieu: 'mau_phang', mau: '#2b2622' }],
  o_anh: [{ box_2d: [100, 50, 900, 480], den_trang: false, hinh: 'chu_nhat', mo_ta: 'couple' }],
  chu: [
    {
      box_2d: [150, 560, 350, 940], vai_tro: 'tieu_de', noi_dung: 'FOREVER', xoay: 0, canh: 'center', in_hoa: true, mau: '#f5f0e6',
      loai_font: 'script', net: 'regular', rong: 'normal', gian_chu: 'normal', kieu_font: 'brush lettering', dac_biet: ['chu_logo'],
      chu_xen: [], chu_xen_loai_font: 'script', nhom: '',
    },
    {
      box_2d: [600, 560, 700, 940], vai_tro: 'tieu_de_phu', noi_dung: 'Minh & Lan', xoay: 0, canh: 'center', in_hoa: false, mau: '#eeeeee',
      loai_font: 'serif', net: 'regular', rong: 'normal', gian_chu: 'normal', kieu_font: 'serif', dac_biet: [], chu_xen: [],
      chu_xen_loai_font: 'script', nhom: '',
    },
  ],
  trang_tri: [{ box_2d: [420, 700, 520, 800], kieu: 'hoa_tiet', mau: '#f0e0c0', mo_ta: 'a small flower' }],
};

const FILL = {
  phan_tich: '', concept: 'always', concept_vi: 'mãi mãi', tieu_de_goi_y: [],
  phuong_an: [{ ten: 'A', khoi: [
    { id: 'k0', noi_dung: 'ALWAYS', chu_xen: [], loai_font: 'script', net: 'regular' },
    { id: 'k1', noi_dung: 'An & Binh', chu_xen: [], loai_font: 'serif', net: 'regular' },
  ] }],
};

/** Light marks on black, as the image AI draws light lettering. */
const drawn = paintPng(256, 128, (px, py) => (px > 40 && px < 216 && py > 40 && py < 88 ? [250, 246, 236, 255] : [0, 0, 0, 255])).toString('base64');

function rules(extra = []) {
  return [
    ...extra,
    { route: 'ai_text', match: 'Reverse-engineer it into a precise layout spec', reply: { json: SAMPLE_SPEC, tokensIn: 10, tokensOut: 20 } },
    { route: 'ai_text', match: 'TEMPLATE made by another studio', reply: { json: FILL, tokensIn: 5, tokensOut: 5 } },
    { route: 'ai_text', match: 'Proofread this lettering', reply: { json: { lines: ['ALWAYS'], ok: true }, tokensIn: 1, tokensOut: 1 } },
    { route: 'ai_image', match: 'IMAGE 1 is an empty', reply: { data: drawn, mime: 'image/png', tokensIn: 1, tokensOut: 1 } },
  ];
}

/** Starts the vendor server with the AI rules, the app on screen with the album, and sets the account. */
async function start(ctx, name, aiRules, albumDir) {
  const app = newApp(ctx, ctx.binary);
  app.env.VELMAR_TEST_OFFSCREEN = '0';
  // Anything but the loopback vendor server fails at once instead of leaving the machine.
  app.env.https_proxy = 'http://127.0.0.1:9';
  app.env.no_proxy = '127.0.0.1,localhost';
  const fixtures = path.join(app.root, 'vendor');
  fs.mkdirSync(fixtures, { recursive: true });
  fs.writeFileSync(path.join(fixtures, 'ai-rules.json'), JSON.stringify(aiRules));
  const vendor = await startVendor(ctx, path.dirname(ctx.binary), fixtures);
  const dir = path.join(app.root, albumDir);
  fs.mkdirSync(dir, { recursive: true });
  const file = path.join(dir, `${name}.album`);
  const project = albumProject([{ id: 'sp1', templateId: '', imageIds: [], transforms: {}, textEdits: {}, addedTexts: [] }]);
  fs.writeFileSync(file, project);
  const s = await app.startSession();
  await app.waitRoot();
  await app.closeHub();
  await s.execute((text, projectPath) => window.__VELMAR_PROBE__.showAlbum(text, { projectPath }), project, file);
  const set = await app.invoke('account_set', { baseUrl: vendor.base, token: vendor.token });
  assert(set.ok, `account_set: ${JSON.stringify(set)}`);
  await waitFor('the album', async () => (await s.execute(() => window.__VELMAR_PROBE__.album())).spreads.length === 1);
  await placeWindow(app);
  await waitFor('the AI tab', () => s.execute(() => !!document.querySelector('.props-tab[data-tab="ai"]')));
  await s.clickOn('.props-tab[data-tab="ai"]');
  await waitFor('the AI panel', () => s.execute(() => !!document.querySelector('.ai-panel')));
  return { app, s, dir };
}

/** Drags the files from a small source window onto the page point (x, y) with the pointer. */
async function dragOnto(ctx, app, files, [tx, ty]) {
  const source = spawn(path.join(path.dirname(ctx.binary), 'velmar-e2e-dragsource'), ['velmar e2e ai source', ...files], { env: app.env, stdio: ['ignore', 'pipe', 'pipe'] });
  ctx.cleanup(() => source.exitCode === null && source.kill('SIGKILL'));
  let said = '';
  source.stdout.on('data', (d) => (said += d));
  await waitFor('the drag source', () => said.includes('ready'));
  const sid = await findWindow('velmar e2e ai source');
  x('windowmove', '--sync', sid, '1700', '60');
  await sleep(200);
  x('mousemove', '--sync', '1780', '140');
  x('mousedown', '1');
  const steps = 8;
  for (let i = 1; i <= steps; i++) {
    x('mousemove', '--sync', String(Math.round(1770 + ((tx - 1770) * i) / steps)), String(Math.round(150 + ((ty - 150) * i) / steps)));
    await sleep(60);
  }
  await sleep(250);
  x('mouseup', '1');
  await waitFor('the end of the drag', () => said.includes('end'), 5000).catch((e) => {
    throw new Error(`${e.message}; the source said ${JSON.stringify(said)}`);
  });
}

/** Clicks the element after scrolling the side panel to it. */
async function clickOn(s, css) {
  await s.execute((q) => document.querySelector(q).scrollIntoView({ block: 'center' }), css);
  await s.clickOn(css);
}

const centreOf = (s, css) =>
  s.execute((q) => {
    const r = document.querySelector(q).getBoundingClientRect();
    return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];
  }, css);

test('a sample dropped on the AI panel is analysed, built with PNG layers beside the project and undone in one step', async (ctx) => {
  const { app, s, dir } = await start(ctx, 'Cưới', rules(), 'Album mẫu');
  const sample = path.join(app.root, 'mẫu thiết kế.png');
  fs.writeFileSync(sample, paintPng(400, 250, (px) => (px < 200 ? [120, 110, 100, 255] : [43, 38, 34, 255])));

  // Dropped on the panel in another mode, the sample switches it to Build from sample.
  await s.clickOn('.ai-tab[data-mode="fill"]');
  await waitFor('Edit text', () => s.execute(() => !!document.querySelector('.ai-panel .ai-suggest')));
  await dragOnto(ctx, app, [sample], await centreOf(s, '.ai-panel .ai-suggest'));
  await waitFor('the preview', () => s.execute(() => !!document.querySelector('.ai-panel .ail-preview')), 15000);
  assertEqual(await s.execute(() => document.querySelector('.ai-tab.on')?.getAttribute('data-mode')), 'learn', 'the mode after the drop');
  assertEqual(await s.execute(() => document.querySelector('.ail-file')?.textContent), 'mẫu thiết kế.png', 'the dropped file is the sample');
  // The window's own drop handling left the photos alone.
  assertEqual((await s.execute(() => window.__VELMAR_PROBE__.album())).images.length, 0, 'no photo imported');

  await clickOn(s, '.ail-analyse');
  const blocks = await waitFor('the analysed sample', () =>
    s.execute(() => {
      const rows = [...document.querySelectorAll('.ail-block textarea')].map((t) => t.value);
      return rows.length === 2 && rows[0] ? rows : null;
    }), 20000);
  assertEqual(blocks, ['ALWAYS', 'An & Binh'], 'new texts');
  assert(await s.execute(() => document.querySelector('.ail-block .ai-chip.on')?.textContent === 'PNG'), 'the custom lettering is drawn as PNG');

  await clickOn(s, '.ail-build');
  await waitFor('the built page', () => s.execute(() => !!document.querySelector('.ail-built')), 30000);
  const built = (await s.execute(() => window.__VELMAR_PROBE__.album())).spreads[0];
  const lop = path.join(dir, 'Cưới - Ảnh', 'Lop');
  const layers = (built.elements ?? []).filter((e) => e.srcPath).map((e) => e.srcPath);
  assertEqual(layers.length, 2, `two drawn layers: ${JSON.stringify(built.elements)}`);
  for (const p of layers) {
    assertEqual(path.dirname(p), lop, 'written into the layer folder');
    assert(/^ai-(chu-k0|hoa-tiet-d0)-[0-9a-z]+\.png$/.test(path.basename(p)), `layer name ${p}`);
    assert(fs.readFileSync(p).subarray(1, 4).toString() === 'PNG', `a PNG file at ${p}`);
  }
  assertEqual(built.addedTexts.map((t) => t.content), ['An & Binh'], 'the live text');
  assertEqual(built.imageIds, [''], 'one empty photo frame');

  // Undo in the note: the page as it was, in one step.
  await clickOn(s, '.ail-built .ai-link');
  const back = await waitFor('the undone page', async () => {
    const sp = (await s.execute(() => window.__VELMAR_PROBE__.album())).spreads[0];
    return sp.addedTexts.length === 0 ? sp : null;
  });
  assertEqual([back.elements ?? [], back.imageIds], [[], []], 'undone in one step');

  // The library keeps the sample; History shows it with its build.
  await s.clickOn('.ai-tab[data-mode="history"]');
  const card = await waitFor('the library card', () => s.execute(() => document.querySelector('.aih-cap')?.textContent ?? null));
  assert(card.startsWith('đã dựng 1 lần · '), `the card counts the build: ${card}`);
}, { serial: true, timeout: 90000 });

test('font search from an image ranks the computer’s own font first for lettering drawn in it', async (ctx) => {
  const guesses = ['DejaVu Serif', 'DejaVu Sans Mono', 'DejaVu Sans'];
  const reading = {
    mo_ta: 'Chữ không chân đơn giản.',
    chu: [{ box_2d: [150, 40, 850, 960], noi_dung: 'Hello World', loai_font: 'sans', net: 'regular', rong: 'normal', nghieng: false, in_hoa: false, ten_font: guesses, google: [] }],
  };
  const { app, s } = await start(ctx, 'Phông', [{ route: 'ai_text', match: 'Identify the typefaces', reply: { json: reading, tokensIn: 1, tokensOut: 1 } }], 'Album phông');
  const picture = path.join(app.root, 'lettering.png');
  execFileSync('convert', ['-size', '900x200', 'xc:white', '-font', 'DejaVu-Sans', '-pointsize', '96', '-fill', 'black', '-gravity', 'center', '-annotate', '+0+0', 'Hello World', picture]);

  await s.clickOn('.ai-tab[data-mode="font"]');
  await waitFor('the font finder', () => s.execute(() => !!document.querySelector('.ai-panel .fim-drop')));
  await dragOnto(ctx, app, [picture], await centreOf(s, '.fim-drop'));
  const rows = await waitFor('the found fonts', () =>
    s.execute(() => {
      const r = [...document.querySelectorAll('.fim-row')].map((e) => e.getAttribute('data-font'));
      return r.length ? r : null;
    }), 30000);
  assertEqual(rows[0], 'DejaVu Sans', `the drawn font first: ${JSON.stringify(rows)}`);
  assert(rows.includes('DejaVu Serif'), 'the other named fonts follow');
}, { serial: true, timeout: 90000 });
