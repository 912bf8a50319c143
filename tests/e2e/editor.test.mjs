// The editor's stage as a user meets it: it draws the spread's photos after
// a photo is dropped into a frame just added and after an album is opened
// from Open Recent or the open dialog; a render failure inside it is logged
// and the stage comes back with a notice, as uncaught errors and unhandled
// rejections are logged; a double click on a text edits it every time, and
// Backspace then edits the text, not the layers; the layout bar saves to
// Mine. Every wait is on the page's state: the stage probe, the store, the log.
import fs from 'node:fs';
import path from 'node:path';
import { assert, assertEqual, test } from './lib/harness.mjs';
import { albumProject } from './lib/album.mjs';
import { newApp, waitFor } from './lib/app.mjs';
import { readStagePixels } from './lib/layerAlbum.mjs';
import { paintPng } from './lib/png.mjs';
import { findWindow, placeWindow, xdo } from './lib/x11.mjs';

const GREEN = [0, 160, 0];
const FRAME = { x: 0.55, y: 0.25, w: 0.3, h: 0.5 };
const BACKSPACE = '\uE003';
const ESC = '\uE00C';

// A spread with one green square in its middle (a stage needs a layer to show).
const squareSpread = { id: 'sp1', templateId: '', imageIds: [], elements: [{ id: 'G', elementId: '', ratioWH: 1, x: 0.45, y: 0.4, w: 0.1, vector: { shape: 'rect', fill: '#00a000', strokeFrac: 0, radiusFrac: 0 } }] };

const probe = (s) => s.execute(() => window.__VELMAR_PROBE__.spread());

/** Writes a green photo into the private home and answers its path and id. */
async function greenPhoto(app) {
  const dir = path.join(app.root, 'photos');
  fs.mkdirSync(dir, { recursive: true });
  const file = path.join(dir, 'green.png');
  fs.writeFileSync(file, paintPng(300, 300, () => [...GREEN, 255]));
  const [id] = (await app.invoke('path_ids', { paths: [file] })).value;
  return { dir, file, id };
}

/**
 * Waits until the stage shows the current spread with its pictures loaded and
 * has a canvas, then until the pixel at (fx, fy) of the stage is of the colour `rgb` (red, green or blue).
 */
async function drawsAt(s, what, fx, fy, rgb) {
  await waitFor(`${what}: the stage settled with a canvas`, () =>
    s.execute(() => {
      const st = window.__VELMAR_PROBE__.stage();
      return st.settled && st.canvases > 0;
    }),
  );
  let last;
  await waitFor(`${what}: the photo drawn on the stage`, async () => {
    last = await readStagePixels(s, [[fx, fy]]);
    // The colour's own channel stands out (photos and shapes pass through the display's colour handling).
    const [r, g, b] = Array.isArray(last) ? last[0] : [0, 0, 0];
    const main = rgb.indexOf(Math.max(...rgb));
    const px = [r, g, b];
    return Array.isArray(last) && px[main] >= 90 && px.every((v, i) => i === main || v <= px[main] / 2);
  }).catch((e) => {
    throw new Error(`${e.message} (read ${JSON.stringify(last)})`);
  });
}

/** The stage's client rectangle; `at(fx, fy)` a viewport point on it. */
async function stageRect(s) {
  const r = await s.execute(() => {
    const b = document.querySelector('.cv-stage canvas').getBoundingClientRect();
    return { left: b.left, top: b.top, width: b.width, height: b.height };
  });
  return { ...r, at: (fx, fy) => ({ x: Math.round(r.left + fx * r.width), y: Math.round(r.top + fy * r.height) }) };
}

async function pointer(s, steps) {
  await s.cmd('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: steps }] });
  await s.cmd('DELETE', '/actions');
}
const move = (p) => ({ type: 'pointerMove', x: p.x, y: p.y, origin: 'viewport', duration: 0 });
const down = { type: 'pointerDown', button: 0 };
const up = { type: 'pointerUp', button: 0 };
const pause = (duration) => ({ type: 'pause', duration });

async function started(ctx, offscreen = true) {
  const app = newApp(ctx, ctx.binary);
  if (!offscreen) app.env.VELMAR_TEST_OFFSCREEN = '0';
  const s = await app.startSession();
  await app.waitRoot(s);
  await app.closeHub(s);
  return { app, s };
}

/** An album file of one spread whose drawn frame holds the green photo. */
function writeAlbum(app, photo) {
  const file = path.join(app.root, 'albums', 'Green.album');
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const spread = { id: 'sp_0', templateId: '', imageIds: [photo.id], slotRects: { 0: FRAME } };
  fs.writeFileSync(file, JSON.stringify({ ...JSON.parse(albumProject([spread])), imagePaths: [photo.file] }));
  return file;
}

const opened = (s, file) =>
  waitFor(`${file} open`, () =>
    s.execute((f) => {
      const p = window.__VELMAR_PROBE__;
      return p.project().path === f && !p.album().importProgress;
    }, file),
  );

test('the stage draws a photo dropped into a frame just added with ⊞', async (ctx) => {
  const { app, s } = await started(ctx);
  const photo = await greenPhoto(app);
  await s.execute((t) => window.__VELMAR_PROBE__.showAlbum(t, {}), albumProject([{ id: 'sp1', templateId: '', imageIds: [], elements: [{ id: 'A', elementId: '', ratioWH: 1, x: 0.1, y: 0.1, w: 0.1, vector: { shape: 'rect', fill: '#ff0000', strokeFrac: 0, radiusFrac: 0 } }] }]));
  await s.executeAsync(async (d) => {
    await window.__VELMAR_PROBE__.importFolder(d);
  }, photo.dir);
  await waitFor('the photo in the tray', async () => (await s.execute(() => window.__VELMAR_PROBE__.album().images.length)) === 1);
  await s.click(await waitFor('the ⊞ button', () => s.find('.canvas-tools .btn.icon:nth-child(2)')));
  const rect = await waitFor('the added frame', async () => Object.values((await probe(s)).spread.slotRects ?? {})[0]);
  const cx = rect.x + rect.w / 2;
  const cy = rect.y + rect.h / 2;
  await drawsAt(s, 'before the drop', 0.15, 0.15, [255, 0, 0]);

  // The tray starts its drags with the photo's id; the stage gets them as the browser delivers them.
  const fire = (type, fx, fy, id) =>
    s.execute(
      (t, x, y, data) => {
        const host = document.querySelector('.cv-host');
        const r = document.querySelector('.cv-stage canvas').getBoundingClientRect();
        window.__dt ??= new DataTransfer();
        if (data) window.__dt.setData('application/x-image-id', data);
        host.dispatchEvent(new DragEvent(t, { bubbles: true, cancelable: true, clientX: r.left + x * r.width, clientY: r.top + y * r.height, dataTransfer: window.__dt }));
      },
      type,
      fx,
      fy,
      id,
    );
  await fire('dragenter', cx, cy, photo.id);
  await fire('dragover', cx, cy);
  await waitFor('the frame offers to take the photo', () => s.execute(() => !!document.querySelector('.drop-hint')));
  await fire('drop', cx, cy);
  await waitFor('the frame holds the photo', async () => (await probe(s)).spread.imageIds[0] === photo.id);
  await drawsAt(s, 'after the drop', cx, cy, GREEN);
  await drawsAt(s, 'after the drop, the rest of the spread', 0.15, 0.15, [255, 0, 0]);
}, { timeout: 90000 });

test('the stage draws the photos of an album opened from File › Open Recent', async (ctx) => {
  const { app, s } = await started(ctx);
  const file = writeAlbum(app, await greenPhoto(app));
  await s.execute((f) => {
    localStorage.setItem('pagemora2.recents', JSON.stringify([{ path: f, name: 'Green', size: '30x30', openedAt: Date.now() }]));
  }, file);
  await s.click(await waitFor('the File menu', () => s.find('.cmenu-file')));
  await s.hover(await waitFor('Open Recent', () => s.find('.cmenu-item-wrap')));
  await s.click(await waitFor('the recent album', () => s.find(`.cmenu-recent[data-cmd="recent:${file}"]`)));
  await opened(s, file);
  await drawsAt(s, 'opened from the recents', FRAME.x + FRAME.w / 2, FRAME.y + FRAME.h / 2, GREEN);
}, { timeout: 90000 });

test('the stage draws the photos of an album opened with "Open album" and the system dialog', async (ctx) => {
  const { app, s } = await started(ctx, false);
  await placeWindow(app);
  const file = writeAlbum(app, await greenPhoto(app));
  const label = await s.execute(() => window.__VELMAR_PROBE__.translate('Open album'));
  await waitFor('the start screen', () => s.execute(() => !!document.querySelector('.empty-actions')));
  await s.execute((l) => [...document.querySelectorAll('.empty-actions .btn')].find((b) => b.textContent === l).click(), label);
  await findWindow('Open');
  // The dialog's location field takes a whole path; typed again while the dialog stays, as GTK may drop keys it gets early.
  const isOpen = () => s.execute((f) => window.__VELMAR_PROBE__.project().path === f, file);
  await waitFor('the album chosen in the dialog', async () => {
    if (await isOpen()) return true;
    let id = '';
    try {
      id = xdo('search', '--onlyvisible', '--name', '^Open$').split('\n')[0];
    } catch {
      // the dialog has gone: the album is on its way
    }
    if (id) {
      xdo('windowfocus', '--sync', id);
      xdo('key', '--clearmodifiers', 'ctrl+l');
      xdo('key', '--clearmodifiers', 'ctrl+a');
      xdo('type', '--delay', '5', file);
      xdo('key', '--clearmodifiers', 'Return');
    }
    return isOpen();
  }, 45000, 1500);
  await opened(s, file);
  await drawsAt(s, 'opened from the dialog', FRAME.x + FRAME.w / 2, FRAME.y + FRAME.h / 2, GREEN);
}, { serial: true, timeout: 90000 });

test('page errors reach the log with their first frame; a failure inside the stage is logged and the stage comes back', async (ctx) => {
  const { app, s } = await started(ctx);
  await s.execute((t) => window.__VELMAR_PROBE__.showAlbum(t, {}), albumProject([squareSpread]));
  await drawsAt(s, 'before the failure', 0.5, 0.5, GREEN);

  await s.execute(() => window.__VELMAR_PROBE__.failStage('e2e stage fault'));
  const line = await app.waitLog('the stage failure', /ErrorBoundary: e2e stage fault \| .* @ \S+/);
  assert(!line.includes('\n'), 'one line');
  await waitFor('the notice', () => s.execute(() => document.querySelector('.cv-stage-notice')?.textContent.includes('e2e stage fault')));
  await drawsAt(s, 'after the failure', 0.5, 0.5, GREEN);

  await s.execute(() => {
    setTimeout(() => {
      throw new Error('e2e uncaught');
    }, 0);
    void Promise.reject(new Error('e2e rejected'));
  });
  await app.waitLog('the uncaught error', /error: .*e2e uncaught @ \S+:\d+:\d+/);
  // Handed to the page by the driver, this code has no place in the page's files: the line has the message alone.
  await app.waitLog('the unhandled rejection', /unhandledrejection: e2e rejected/).catch((e) => {
    throw new Error(`${e.message}; the page's lines: ${JSON.stringify(app.log().filter((l) => /e2e/.test(l)))}`);
  });
}, { timeout: 90000 });

// A spread of blend modes and a filtered photo, with an added text over them.
const textSpread = (photoId) => ({
  id: 'sp1',
  templateId: '',
  imageIds: [photoId],
  slotRects: { 0: { x: 0.05, y: 0.1, w: 0.35, h: 0.8 } },
  transforms: { 0: { bw: { on: true } } },
  blend: { s0: 'multiply', eA: 'screen' },
  elements: [{ id: 'A', elementId: '', ratioWH: 1, x: 0.6, y: 0.1, w: 0.2, vector: { shape: 'rect', fill: '#3060c0', strokeFrac: 0, radiusFrac: 0 } }],
  addedTexts: [{ id: 'tx1', content: 'Hoa cưới mùa xuân', font: 'DejaVu Sans', color: '#222222', sizeFrac: 0.06, x: 0.5, y: 0.6, boxW: 0.45 }],
});

test('a double click on a text in normal mode edits it every time; Backspace then edits the text and keeps the layer', async (ctx) => {
  // The double click comes from the X server (xdotool), whose times make it one however late the page gets it;
  // the window stands at the screen's corner, so page coordinates are screen coordinates.
  const { app, s } = await started(ctx, false);
  await placeWindow(app);
  const photo = await greenPhoto(app);
  await s.execute((t) => window.__VELMAR_PROBE__.showAlbum(t, {}), albumProject([textSpread(photo.id)]));
  await s.executeAsync(async (d) => {
    await window.__VELMAR_PROBE__.importFolder(d);
  }, photo.dir);
  await waitFor('the stage settled', () => s.execute(() => window.__VELMAR_PROBE__.stage().settled));
  for (let round = 1; round <= 4; round++) {
    // Normal mode again, the stage where normal mode puts it.
    await waitFor(`round ${round}: normal mode`, async () => {
      const p = await probe(s);
      if (p.spreadSelected) await s.pressKeys([ESC]);
      return !(await probe(s)).spreadSelected && (await s.execute(() => window.__VELMAR_PROBE__.stage().settled));
    });
    const at = (await stageRect(s)).at(0.6, 0.63);
    await s.execute(() => {
      window.__clicks = [];
      if (window.__clicksOn) return;
      window.__clicksOn = true;
      for (const t of ['mousedown', 'click', 'dblclick']) window.addEventListener(t, (e) => window.__clicks.push(`${t}:${e.detail}@${Math.round(e.timeStamp)}`), true);
    });
    xdo('mousemove', '--sync', at.x, at.y);
    xdo('click', '--repeat', '2', '--delay', '60', '1');
    await waitFor(`round ${round}: the editor`, () => s.execute(() => document.activeElement?.classList.contains('inline-text-input'))).catch(async (e) => {
      throw new Error(`${e.message}; events ${await s.execute(() => window.__clicks.join(' '))}; ${JSON.stringify((await probe(s)).selection)}`);
    });
    const word = await s.execute(() => {
      const el = document.querySelector('.inline-text-input');
      return el.value.slice(el.selectionStart, el.selectionEnd);
    });
    assert(word.length > 0 && !/\s/.test(word), `round ${round}: a word is selected: "${word}"`);
    if (round < 4) {
      await s.pressKeys([ESC]);
      await waitFor(`round ${round}: the editor closed`, () => s.execute(() => !document.querySelector('.inline-text-input')));
      continue;
    }
    // With the word shown selected, Backspace removes the word and the layer stays.
    await s.pressKeys([BACKSPACE]);
    await s.pressKeys([ESC]);
    const texts = await waitFor('the edit stored', async () => {
      const t = (await probe(s)).spread.addedTexts;
      return t.length !== 1 || t[0].content !== 'Hoa cưới mùa xuân' ? t : null;
    });
    assertEqual(texts.map((t) => t.id), ['tx1'], 'the text layer stays');
    assertEqual(texts[0].content, 'Hoa cưới mùa xuân'.replace(word, ''), 'the word is gone');
  }

  // A new text says so in the interface's language.
  await s.pressKeys(['t']);
  await waitFor('the new text', async () => (await probe(s)).spread.addedTexts.length === 2);
  assertEqual((await probe(s)).spread.addedTexts[1].content, 'Chữ mới', 'the new text in Vietnamese');
}, { serial: true, timeout: 120000 });

test('the layout bar\'s "⭳ Save" opens the Save to Mine dialog', async (ctx) => {
  const { s } = await started(ctx);
  await s.execute((t) => window.__VELMAR_PROBE__.showAlbum(t, {}), albumProject([squareSpread]));
  await waitFor('the stage settled', () => s.execute(() => window.__VELMAR_PROBE__.stage().settled));
  const st = await stageRect(s);
  await pointer(s, [move(st.at(0.3, 0.5)), down, up]);
  await waitFor('layout mode', async () => (await probe(s)).spreadSelected);
  const want = await s.execute(() => `⭳ ${window.__VELMAR_PROBE__.translate('Save')}`);
  const button = await waitFor('the button', () => s.find('.cv-layoutbar .cv-save-mine'));
  assertEqual(await s.execute(() => document.querySelector('.cv-layoutbar .cv-save-mine').textContent), want, 'its label');
  await s.click(button);
  await waitFor('the Save to Mine dialog', () => s.execute(() => !!document.querySelector('.modal.sdd')));
}, { timeout: 90000 });
