// The canvas under the pointer in the real window, driven by WebDriver
// actions: click, Alt-click and marquee selection, moving and resizing with
// snapping (positions read back from the album store), photos dropped on a
// frame, a text typed in place (Vietnamese, with combining marks and an
// input-method composition), a context menu action and the eyedropper.
// Every gesture must be one undo step.
import { assert, test } from './lib/harness.mjs';
import { newApp, sleep, waitFor } from './lib/app.mjs';
import { albumProject } from './lib/album.mjs';

const ALT = '\uE00A';
const ESC = '\uE00C';

const shape = (id, x, y, w, fill) => ({ id, elementId: '', ratioWH: 1, x, y, w, vector: { shape: 'rect', fill, strokeFrac: 0, radiusFrac: 0 } });

// One two-page spread (the stage is twice as wide as high): an empty frame on
// the left, three squares stacked on the right, a small one below them.
const LAYOUTS = [{ id: 'e2e/one', size: '*', name: 'one', ratioWH: 2, slotCount: 1, slots: [{ x: 0.1, y: 0.1, w: 0.3, h: 0.6, ratioWH: 1 }], texts: [], source: 'velmar' }];
const spreadWith = (extra = {}) => ({
  id: 'sp1',
  templateId: 'e2e/one',
  imageIds: [],
  transforms: {},
  textEdits: {},
  addedTexts: [],
  typos: [],
  elements: [shape('A', 0.6, 0.3, 0.1, '#ff0000'), shape('B', 0.62, 0.34, 0.1, '#00ff00'), shape('C', 0.64, 0.38, 0.1, '#0000ff'), shape('D', 0.85, 0.7, 0.05, '#ffcc00')],
  ...extra,
});

async function open(ctx, spreads) {
  const app = newApp(ctx, ctx.binary);
  const s = await app.startSession();
  await app.waitRoot(s);
  await app.closeHub(s);
  await s.execute((t, e) => window.__VELMAR_PROBE__.showAlbum(t, e), albumProject(spreads), { layouts: LAYOUTS });
  await waitFor('the stage', () => s.execute(() => !!document.querySelector('.cv-stage canvas')));
  await sleep(300);
  return { app, s };
}

/**
 * The stage's client rectangle once it has stopped moving (the side columns
 * and rulers settle after the album shows); `at(fx, fy)` a viewport point on it.
 */
async function stage(s) {
  const read = () =>
    s.execute(() => {
      const b = document.querySelector('.cv-stage canvas').getBoundingClientRect();
      return { left: b.left, top: b.top, width: b.width, height: b.height };
    });
  let r = await read();
  for (let i = 0; i < 20; i++) {
    await sleep(200);
    const n = await read();
    if (JSON.stringify(n) === JSON.stringify(r)) break;
    r = n;
  }
  return { ...r, at: (fx, fy) => ({ x: Math.round(r.left + fx * r.width), y: Math.round(r.top + fy * r.height) }) };
}

const probe = (s) => s.execute(() => window.__VELMAR_PROBE__.spread());

async function pointer(s, steps, keys = [], release = true) {
  const actions = [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: steps }];
  if (keys.length) actions.push({ type: 'key', id: 'kb', actions: keys });
  await s.cmd('POST', '/actions', { actions });
  if (release) await s.cmd('DELETE', '/actions');
}

const move = (p, duration = 0) => ({ type: 'pointerMove', x: p.x, y: p.y, origin: 'viewport', duration });
const down = (button = 0) => ({ type: 'pointerDown', button });
const up = (button = 0) => ({ type: 'pointerUp', button });
const pause = (duration = 0) => ({ type: 'pause', duration });

const click = (s, p) => pointer(s, [move(p), down(), up()]);

/** A press, a move in steps, a release. */
const drag = (s, from, to, steps = 6) =>
  pointer(s, [
    move(from),
    down(),
    ...Array.from({ length: steps }, (_, i) => move({ x: Math.round(from.x + ((to.x - from.x) * (i + 1)) / steps), y: Math.round(from.y + ((to.y - from.y) * (i + 1)) / steps) }, 30)),
    pause(50),
    up(),
  ]);

/** Undo as the Edit menu does it (the key is the menu's accelerator, which needs the window on screen). */
const undo = (app) => app.invoke('__test_menu', { id: 'app_undo' });

async function selected(s, want, what) {
  await waitFor(`${what}: ${want}`, async () => (await probe(s)).selected === want, 3000);
}

const elementOf = (p, id) => p.spread.elements.find((e) => e.id === id);

test('canvas pointer: click, Alt-click cycling and the marquee select what the designer means', async (ctx) => {
  const { app, s } = await open(ctx, [spreadWith()]);
  let st = await stage(s);

  await click(s, st.at(0.875, 0.75));
  await selected(s, 'eD', 'a click on the small square');

  // Over the three stacked squares Alt-clicks walk down through them and wrap.
  const stack = st.at(0.69, 0.5);
  const altClick = () => pointer(s, [move(stack), pause(20), down(), up(), pause(150)], [{ type: 'keyDown', value: ALT }, pause(20), pause(), pause(), pause(150), { type: 'keyUp', value: ALT }]);
  for (const want of ['eC', 'eB', 'eA', 'eC']) {
    await altClick();
    await sleep(150);
    await selected(s, want, 'Alt-click over the stack');
  }

  // A plain click where only the bottom square lies picks it (aimed on the stage as it stands now: a
  // selection may change the room around it).
  st = await stage(s);
  await click(s, st.at(0.61, 0.32));
  await selected(s, 'eA', 'a click where only the bottom square lies');

  // A click on the empty page enters layout mode (the stage makes room for the rulers).
  await sleep(500);
  await click(s, st.at(0.97, 0.95));
  await waitFor('layout mode', async () => (await probe(s)).spreadSelected, 3000);
  await sleep(400);
  st = await stage(s);

  // A marquee from the empty corner touching the top square and the small one selects both.
  await drag(s, st.at(0.97, 0.95), st.at(0.735, 0.5));
  await waitFor('the marquee selects two', async () => {
    const p = await probe(s);
    return p.multiSel.length === 2 && p.multiSel.includes('eC') && p.multiSel.includes('eD');
  }, 3000);
  assert(await s.execute(() => !document.querySelector('.marquee-box')), 'the marquee box is gone after the release');
  await waitFor('the group box', () => s.execute(() => !!document.querySelector('.group-box')), 3000);

  // The group box moves both by the same offset, in one undo step.
  await sleep(500);
  const g = st.at(0.875, 0.75);
  await drag(s, g, { x: g.x - 23, y: g.y + 17 });
  await waitFor('the group moved', async () => elementOf(await probe(s), 'D').x !== 0.85, 3000);
  let q = await probe(s);
  const dxC = elementOf(q, 'C').x - 0.64;
  const dxD = elementOf(q, 'D').x - 0.85;
  const dyD = elementOf(q, 'D').y - 0.7;
  assert(dxC < 0 && Math.abs(dxC - dxD) < 1e-9 && dyD > 0 && Math.abs(elementOf(q, 'C').y - 0.38 - dyD) < 1e-9, `both moved alike: ${dxC} ${dxD} ${dyD}`);
  assert(elementOf(q, 'A').x === 0.6, 'the square outside the group stayed');
  await undo(app);
  await waitFor('one undo moves both back', async () => {
    q = await probe(s);
    return elementOf(q, 'C').x === 0.64 && elementOf(q, 'D').x === 0.85;
  }, 3000);

  // A marquee touching only the small square selects it alone.
  await sleep(500);
  await drag(s, st.at(0.97, 0.95), st.at(0.88, 0.78));
  await selected(s, 'eD', 'a marquee over one square');
  const p = await probe(s);
  assert(p.multiSel.length <= 1, `one layer selected, not ${p.multiSel.join(',')}`);
});

test('canvas pointer: moves and resizes snap to the page lines, each one undo step', async (ctx) => {
  const { app, s } = await open(ctx, [spreadWith()]);
  let st = await stage(s);
  let W = st.width;

  // The small square's left edge dragged 4 px short of the page's three-quarter line lands on it.
  await click(s, st.at(0.875, 0.75));
  await selected(s, 'eD', 'the small square');
  await sleep(500);
  const from = st.at(0.875, 0.75);
  const dx = Math.round((0.75 - 0.85) * W + 4);
  await drag(s, from, { x: from.x + dx, y: from.y + 20 });
  await waitFor('the square moved', async () => elementOf(await probe(s), 'D').x !== 0.85, 3000);
  let d = elementOf(await probe(s), 'D');
  assert(Math.abs(d.x - 0.75) < 1e-6, `snapped to the three-quarter line: x = ${d.x}`);
  assert(d.y > 0.7, `moved down freely: y = ${d.y}`);
  assert(await s.execute(() => !document.querySelector('.snap-line')), 'no snap line after the release');

  await undo(app);
  await waitFor('one undo puts it back', async () => elementOf(await probe(s), 'D').x === 0.85, 3000);
  d = elementOf(await probe(s), 'D');
  assert(d.y === 0.7, `one undo restores the whole move: y = ${d.y}`);

  // With Alt held the same drag does not snap.
  await sleep(500);
  await pointer(
    s,
    [move(from), down(), ...[1, 2, 3, 4, 5, 6].map((i) => move({ x: Math.round(from.x + (dx * i) / 6), y: from.y }, 30)), pause(50), up()],
    [{ type: 'keyDown', value: ALT }, ...Array(9).fill(pause(30)), { type: 'keyUp', value: ALT }],
  );
  await waitFor('the square moved again', async () => elementOf(await probe(s), 'D').x !== 0.85, 3000);
  d = elementOf(await probe(s), 'D');
  assert(Math.abs(d.x - 0.75) > 0.001, `no snapping with Alt held: x = ${d.x}`);
  await undo(app);
  await waitFor('undone', async () => elementOf(await probe(s), 'D').x === 0.85, 3000);

  // The frame's right handle dragged 5 px short of the page's middle snaps there.
  await sleep(500);
  await click(s, st.at(0.25, 0.4));
  await selected(s, 's0', 'the frame');
  await sleep(500);
  st = await stage(s);
  W = st.width;
  const handle = st.at(0.4, 0.4);
  await drag(s, handle, { x: Math.round(st.left + 0.5 * W - 5), y: handle.y });
  await waitFor('the frame resized', async () => !!(await probe(s)).spread.slotRects?.['0'], 3000);
  const r = (await probe(s)).spread.slotRects['0'];
  assert(Math.abs(r.x - 0.1) < 1e-6 && Math.abs(r.x + r.w - 0.5) < 1e-6, `right edge on the middle line: ${JSON.stringify(r)}`);
  await undo(app);
  await waitFor('one undo restores the frame', async () => !(await probe(s)).spread.slotRects?.['0'], 3000);

  // The shape tool (U) draws a new shape where the pointer drags.
  await s.pressKeys(['u']);
  await waitFor('the drawing overlay', () => s.execute(() => !!document.querySelector('.draw-overlay')), 3000);
  await sleep(500);
  st = await stage(s);
  await drag(s, st.at(0.45, 0.75), st.at(0.55, 0.95));
  await waitFor('a shape drawn', async () => (await probe(s)).spread.elements.length === 5, 3000);
  const drawn = (await probe(s)).spread.elements[4];
  assert(Math.abs(drawn.x - 0.45) < 0.005 && Math.abs(drawn.w - 0.1) < 0.005 && Math.abs(drawn.ratioWH - 1) < 0.05 && drawn.vector, `the drawn shape: ${JSON.stringify(drawn)}`);
  await undo(app);
  await waitFor('one undo removes it', async () => (await probe(s)).spread.elements.length === 4, 3000);
});

test('canvas pointer: a layer pressed in normal mode drags on a stage that keeps its size until the drop', async (ctx) => {
  const { app, s } = await open(ctx, [spreadWith()]);
  const st = await stage(s);
  assert(!(await probe(s)).spreadSelected, 'normal mode before the press');
  // The stage's width on every pointer move while a layer is dragged.
  await s.execute(() => {
    window.__dragWidths = [];
    window.addEventListener('mousemove', () => {
      if (window.Konva.isDragging()) window.__dragWidths.push(document.querySelector('.cv-stage canvas').getBoundingClientRect().width);
    });
  });
  // The press selects the small square and opens layout mode (its rulers take room).
  const from = st.at(0.875, 0.75);
  const dx = 40;
  await pointer(s, [move(from), down(), ...[1, 2, 3, 4, 5, 6, 7, 8].map((i) => move({ x: Math.round(from.x + (dx * i) / 8), y: from.y }, 40)), pause(300), up()]);
  await waitFor('the square moved', async () => elementOf(await probe(s), 'D').x !== 0.85, 3000);
  const p = await probe(s);
  assert(p.selected === 'eD' && p.spreadSelected, `the square selected in layout mode: ${p.selected}, ${p.spreadSelected}`);
  const widths = await s.execute(() => window.__dragWidths);
  assert(widths.length > 0 && widths.every((w) => Math.abs(w - st.width) < 0.5), `the stage kept its width ${st.width} through the drag: ${JSON.stringify(widths)}`);
  const d = elementOf(p, 'D');
  // Snapping may pull it by a few px onto a line of the page or the other squares.
  assert(Math.abs((d.x - 0.85) * st.width - dx) < 12 && Math.abs((d.y - 0.7) * st.height) < 12, `dropped near where the pointer left it: ${JSON.stringify(d)}`);
  // Then the stage takes its layout-mode size.
  const after = await stage(s);
  assert(after.width < st.width, `the stage fitted to layout mode after the drop: ${after.width} < ${st.width}`);
  await undo(app);
  await waitFor('one undo puts it back', async () => elementOf(await probe(s), 'D').x === 0.85, 3000);
});

/** The button of an open context menu whose text reads `en` (or its Vietnamese `vi`). */
const menuButton = (s, en, vi) =>
  s.execute(
    (a, b) => {
      const btn = [...document.querySelectorAll('.ctx-menu button')].find((x) => x.textContent.includes(a) || x.textContent.includes(b));
      if (!btn) return null;
      const r = btn.getBoundingClientRect();
      return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
    },
    en,
    vi,
  );

test('canvas pointer: a context menu lists the layers under the pointer and its action is one undo step', async (ctx) => {
  const { app, s } = await open(ctx, [spreadWith()]);
  let st = await stage(s);

  // Over the stack, the menu's "Select layer" section offers all three squares.
  await pointer(s, [move(st.at(0.69, 0.5)), down(2), up(2)]);
  await waitFor('the object menu', () => s.execute(() => !!document.querySelector('.ctx-menu')), 3000);
  let front = null;
  const rows = await s.execute(() => document.querySelectorAll('.ctx-menu .ctx-layer').length);
  assert(rows === 3, `three layers to select, not ${rows}`);
  assert((await probe(s)).selected === 'eC', 'the right click selected the topmost square');
  front = null;
  await waitFor('the object menu', async () => (front = await menuButton(s, 'Bring to front', 'Đưa lên trên cùng')) !== null, 3000);
  await pointer(s, [move(front), down(), up()]);
  await waitFor('the menu closed', () => s.execute(() => !document.querySelector('.ctx-menu')), 3000);

  // The bottom square brought to front by its own menu.
  await sleep(500);
  st = await stage(s);
  await pointer(s, [move(st.at(0.61, 0.32)), down(2), up(2)]);
  await waitFor('the object menu of the bottom square', async () => (front = await menuButton(s, 'Bring to front', 'Đưa lên trên cùng')) !== null, 3000).catch(async (e) => {
    throw new Error(`${e.message}; the menu shown: ${await s.execute(() => document.querySelector('.ctx-menu')?.textContent ?? 'none')}`);
  });
  await pointer(s, [move(front), down(), up()]);
  await waitFor('A on top', async () => (await probe(s)).spread.zOrder?.at(-1) === 'eA', 3000);
  await undo(app);
  await waitFor('one undo puts it back', async () => (await probe(s)).spread.zOrder?.at(-1) !== 'eA', 3000);

  // Ctrl with the right click on an empty spot: only the pick menu, empty.
  await sleep(500);
  await pointer(s, [move(st.at(0.5, 0.9)), down(2), up(2)], [{ type: 'keyDown', value: '\uE009' }, pause(), pause(), pause(50), { type: 'keyUp', value: '\uE009' }]);
  await waitFor('the pick menu', () => s.execute(() => !!document.querySelector('.ctx-menu.ctx-pick')), 3000);
  const pick = await s.execute(() => document.querySelector('.ctx-menu.ctx-pick').textContent);
  assert(/No layer here|Không có lớp/.test(pick), `the pick menu says nothing lies there: ${pick}`);
});

test('canvas pointer: a photo dropped from the tray fills the frame under it', async (ctx) => {
  const { app, s } = await open(ctx, [spreadWith()]);
  const fs = await import('node:fs');
  const path = await import('node:path');
  const { paintPng } = await import('./lib/png.mjs');
  const dir = path.join(app.root, 'photos');
  fs.mkdirSync(dir);
  fs.writeFileSync(path.join(dir, 'green.png'), paintPng(300, 300, () => [0, 160, 0, 255]));
  await s.executeAsync(async (d) => {
    await window.__VELMAR_PROBE__.importFolder(d);
  }, dir);
  await waitFor('the photo imported', async () => (await s.execute(() => window.__VELMAR_PROBE__.album().images.length)) === 1);
  const id = await s.execute(() => window.__VELMAR_PROBE__.album().images[0].id);
  const st = await stage(s);

  // The photo tray starts its drags with the photo's id; the stage receives them as the browser delivers them.
  const fire = (type, p, types) =>
    s.execute(
      (t, x, y, data) => {
        const host = document.querySelector('.cv-host');
        if (!window.__dt) {
          window.__dt = new DataTransfer();
          for (const [k, v] of Object.entries(data)) window.__dt.setData(k, v);
        }
        host.dispatchEvent(new DragEvent(t, { bubbles: true, cancelable: true, clientX: x, clientY: y, dataTransfer: window.__dt }));
      },
      type,
      p.x,
      p.y,
      types,
    );
  const dropAt = async (p, types) => {
    await fire('dragenter', p, types);
    await fire('dragover', p, types);
    await sleep(100);
    const hint = await s.execute(() => document.querySelector('.drop-hint')?.className ?? '');
    await fire('drop', p, types);
    return hint;
  };
  const hint = await dropAt(st.at(0.25, 0.4), { 'application/x-image-id': id });
  assert(hint === 'drop-hint replace', `the frame offered to take the photo: "${hint}"`);
  await waitFor('the frame holds the photo', async () => (await probe(s)).spread.imageIds[0] === id, 3000);
  await undo(app);
  await waitFor('one undo empties it', async () => !(await probe(s)).spread.imageIds[0], 3000);
});

test('canvas pointer: a text typed in place, Vietnamese marks and an input-method composition included', async (ctx) => {
  const { app, s } = await open(ctx, [spreadWith()]);
  await s.pressKeys(['t']);
  await waitFor('the inline editor', () => s.execute(() => document.activeElement?.classList.contains('inline-text-input')), 5000);
  const first = (await probe(s)).spread.addedTexts[0];
  assert(first && Math.abs(first.x - 0.55) < 1e-6 && Math.abs(first.y - 0.45) < 1e-6, `the new text stands centred on the right page: ${JSON.stringify(first)}`);
  const st = await stage(s);
  let at = null;
  await waitFor('the text area placed', async () => {
    at = await s.execute(() => {
      const r = document.querySelector('.inline-text-input').getBoundingClientRect();
      return { x: r.left, y: r.top };
    });
    return at.x > -1000;
  }, 3000);
  assert(at.x > st.left + st.width / 2 && at.x < st.left + st.width && at.y > st.top && at.y < st.top + st.height, `the text area sits at the caret on the right page: ${JSON.stringify(at)}`);

  // Typed over the whole selection: precomposed letters and combining marks (e + dot below + circumflex).
  const typed = ['X', 'i', 'n', ' ', 'c', 'h', 'à', 'o', ' ', 'V', 'i', 'e', '\u0323', '\u0302', 't', ' '];
  await s.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'kb', actions: typed.flatMap((value) => [{ type: 'keyDown', value }, { type: 'keyUp', value }]) }] });
  await waitFor('the typed text', () => s.execute(() => document.querySelector('.inline-text-input')?.value === 'Xin chào Vie\u0323\u0302t '), 3000);

  // An input method composes "người" at the caret: no key of it reaches the canvas, the text follows each step.
  await s.execute(() => {
    const el = document.querySelector('.inline-text-input');
    const base = el.value;
    el.dispatchEvent(new CompositionEvent('compositionstart', { bubbles: true, data: '' }));
    for (const step of ['n', 'ng', 'ngu', 'ngư', 'người']) {
      el.value = base + step;
      el.setSelectionRange(el.value.length, el.value.length);
      el.dispatchEvent(new CompositionEvent('compositionupdate', { bubbles: true, data: step }));
      el.dispatchEvent(new InputEvent('input', { bubbles: true, data: step, inputType: 'insertCompositionText', isComposing: true }));
    }
    el.dispatchEvent(new CompositionEvent('compositionend', { bubbles: true, data: 'người' }));
  });
  await sleep(100);
  await s.pressKeys([ESC]);
  const want = 'Xin chào Vie\u0323\u0302t người';
  await waitFor('the text stored', async () => (await probe(s)).spread.addedTexts[0]?.content === want, 3000);
  assert(await s.execute(() => !document.querySelector('.inline-text-input')), 'the editor closed');

  // A double click into the text edits it again with the word under the pointer selected.
  await sleep(500);
  const mid = st.at(0.75, 0.45 + 0.035 / 2);
  await pointer(s, [move(mid), down(), up(), pause(60), down(), up()]);
  await waitFor('editing again', () => s.execute(() => document.activeElement?.classList.contains('inline-text-input')), 3000);
  const word = await s.execute(() => {
    const el = document.querySelector('.inline-text-input');
    return el.value.slice(el.selectionStart, el.selectionEnd);
  });
  assert(word.length > 0 && !/\s/.test(word) && want.includes(word), `a word is selected: "${word}"`);
  await s.pressKeys([ESC]);
  await waitFor('closed again', () => s.execute(() => !document.querySelector('.inline-text-input')), 3000);
  await undo(app);
  await waitFor('one undo takes the typing back', async () => (await probe(s)).spread.addedTexts[0]?.content === first.content, 3000);
});

test('canvas pointer: the eyedropper picks the colour under the pointer for the page background', async (ctx) => {
  const { app, s } = await open(ctx, [spreadWith()]);
  let st = await stage(s);
  await click(s, st.at(0.2, 0.9));
  await waitFor('layout mode', async () => (await probe(s)).spreadSelected, 3000);
  await sleep(500);
  st = await stage(s);
  // A double click on the left page's background opens the colour picker for that side.
  const bg = st.at(0.2, 0.9);
  await pointer(s, [move(bg), down(), up(), pause(60), down(), up()]);
  await waitFor('the colour popover', () => s.execute(() => !!document.querySelector('.cpop')), 3000);
  const eye = await s.execute(() => {
    const r = document.querySelector('.cpop-eye').getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
  });
  await click(s, eye);
  await waitFor('the eyedropper', () => s.execute(() => !!document.querySelector('.eyedrop-layer')), 3000);
  // Hold over the red square, drag onto the blue one, release there.
  await pointer(s, [move(st.at(0.61, 0.32)), down(), move(st.at(0.7, 0.52), 120), pause(60), up()]);
  await waitFor('the background picked', async () => (await probe(s)).spread.bg?.color === '#0000ff', 3000);
  const b = (await probe(s)).spread.bg;
  assert(b.split === true, `the left side only: ${JSON.stringify(b)}`);
  assert(await s.execute(() => !document.querySelector('.eyedrop-layer')), 'the eyedropper is gone');
  await undo(app);
  await waitFor('one undo restores the background', async () => !(await probe(s)).spread.bg?.color, 3000);
});

test('canvas pointer: a photo dragged out of its frame swaps into the frame it is dropped on', async (ctx) => {
  const app = newApp(ctx, ctx.binary);
  const fs = await import('node:fs');
  const path = await import('node:path');
  const { paintPng } = await import('./lib/png.mjs');
  const dir = path.join(app.root, 'photos');
  fs.mkdirSync(dir);
  const files = ['red.png', 'blue.png'].map((n, i) => {
    const p = path.join(dir, n);
    fs.writeFileSync(p, paintPng(200, 200, () => (i ? [0, 0, 220, 255] : [220, 0, 0, 255])));
    return p;
  });
  const s = await app.startSession();
  await app.waitRoot(s);
  await app.closeHub(s);
  const ids = (await app.invoke('path_ids', { paths: files })).value;
  const two = [{ id: 'e2e/two', size: '*', name: 'two', ratioWH: 2, slotCount: 2, slots: [{ x: 0.05, y: 0.1, w: 0.4, h: 0.8, ratioWH: 1 }, { x: 0.55, y: 0.1, w: 0.4, h: 0.8, ratioWH: 1 }], texts: [], source: 'velmar' }];
  const sp = { id: 'sp1', templateId: 'e2e/two', imageIds: ids, transforms: {}, textEdits: {}, addedTexts: [], typos: [], elements: [] };
  await s.execute((t, e) => window.__VELMAR_PROBE__.showAlbum(t, e), albumProject([sp]), { layouts: two });
  await s.executeAsync(async (d) => {
    await window.__VELMAR_PROBE__.importFolder(d);
  }, dir);
  await waitFor('the stage', () => s.execute(() => !!document.querySelector('.cv-stage canvas')));
  await sleep(300);
  const st = await stage(s);
  await pointer(s, [move(st.at(0.25, 0.5)), down(), ...[1, 2, 3, 4, 5, 6, 7, 8].map((i) => move(st.at(0.25 + i * 0.06, 0.5), 40)), pause(80)], [], false);
  await waitFor('the thumbnail follows the pointer', () => s.execute(() => !!document.querySelector('.photo-drag-thumb') && !!document.querySelector('.drop-target')), 3000);
  await pointer(s, [up()]);
  await waitFor('the photos swapped', async () => {
    const p = await probe(s);
    return p.spread.imageIds[0] === ids[1] && p.spread.imageIds[1] === ids[0];
  }, 3000);
  assert(await s.execute(() => !document.querySelector('.photo-drag-thumb')), 'the thumbnail is gone');
  await undo(app);
  await waitFor('one undo swaps them back', async () => (await probe(s)).spread.imageIds[0] === ids[0], 3000);
});

test('canvas pointer: transparent pixels of a picture let clicks and drags through to the layer below', async (ctx) => {
  const { paintPng } = await import('./lib/png.mjs');
  // A picture over the small square, opaque only on its left third.
  const src = `data:image/png;base64,${Buffer.from(paintPng(90, 90, (x) => (x < 30 ? [200, 0, 200, 255] : [0, 0, 0, 0]))).toString('base64')}`;
  const sp = spreadWith();
  sp.elements.push({ id: 'R', elementId: '', src, ratioWH: 1, x: 0.8, y: 0.6, w: 0.15 });
  const { app, s } = await open(ctx, [sp]);
  const st = await stage(s);
  await click(s, st.at(0.875, 0.75));
  await selected(s, 'eD', 'a click on the picture’s clear part selects the square below');
  await sleep(500);
  await click(s, st.at(0.81, 0.75));
  await selected(s, 'eR', 'a click on its opaque part selects the picture');
  await sleep(500);
  await click(s, st.at(0.875, 0.75));
  await selected(s, 'eD', 'the square again');
  await sleep(500);
  const from = st.at(0.875, 0.75);
  await drag(s, from, { x: from.x, y: from.y + 40 });
  await waitFor('the square moved', async () => elementOf(await probe(s), 'D').y > 0.71, 3000);
  const p = await probe(s);
  assert(elementOf(p, 'R').y === 0.6 && elementOf(p, 'R').x === 0.8, `the picture stayed: ${JSON.stringify(elementOf(p, 'R'))}`);
  assert(p.selected === 'eD', `the square is still selected: ${p.selected}`);
  await undo(app);
  await waitFor('one undo', async () => elementOf(await probe(s), 'D').y === 0.7, 3000);
});

test('canvas pointer: handles sticking out of the stage are drawn beside it and can be grabbed', async (ctx) => {
  const sp = spreadWith();
  sp.elements.push(shape('O', 0.96, 0.1, 0.06, '#00aaaa'));
  const { app, s } = await open(ctx, [sp]);
  const st = await stage(s);
  await click(s, st.at(0.975, 0.15));
  await selected(s, 'eO', 'the square at the edge');
  await waitFor('the outer handles', () => s.execute(() => document.querySelectorAll('.sel-overflow .sel-anchor').length > 0), 3000);
  const a = await s.execute(() => {
    const el = [...document.querySelectorAll('.sel-overflow .sel-anchor')].find((x) => x.style.cursor === 'ew-resize');
    if (!el) return null;
    const r = el.getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
  });
  assert(a && a.x > st.left + st.width, `the right handle lies beside the stage: ${JSON.stringify(a)}`);
  await drag(s, a, { x: a.x - 30, y: a.y });
  await waitFor('the square narrowed', async () => elementOf(await probe(s), 'O').w < 0.059, 3000);
  await undo(app);
  await waitFor('one undo', async () => elementOf(await probe(s), 'O').w === 0.06, 3000);
});
