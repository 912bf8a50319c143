// Canvas drawing figures in the real window (run by hand):
//   xvfb-run -a -s '-screen 0 1920x1080x24' node bench/canvas_draw.mjs [build-dir]
// A spread with 12 photos (two with filters), 6 texts (two with layer
// styles), styled and clipped elements and a layout plate, on the editor's
// canvas. Prints the time to draw the spread from scratch (paging to a copy
// of it until its first draw), the time of a redraw of the drawn stage
// (median of 40) beside the same photos, plate and texts drawn straight onto
// a 2D canvas of the same size (no styles, no scene graph), and the frames
// per second while the view pans (hand tool scrolling, zoom 2) and while it
// zooms (Ctrl + wheel, a step every frame; the stage is scaled on screen and
// drawn again at its new size once the zoom rests), each beside a plain
// canvas of the same pixels scrolled and scaled alike in the same web view.
// Then a photo-like element of the spread is dragged with the pointer for
// 3 s (a pointer move every frame; the frames per second and the p95 frame
// time) beside a plain canvas of the same pictures and texts redrawn on
// every move with the moving picture at the pointer. Three drags, median
// and range, and the machine's load average. The goal is 30 fps or more.
// The first drag starts with nothing selected (its press selects the layer
// and opens layout mode), the later ones with the layer selected: each
// drag's own figures show its first three frames and its first move.
// CANVAS_BENCH_ONLY=drag measures the drags alone; CANVAS_BENCH_PAGE_JS is
// a script run in the page before the figures are taken (a style injected,
// an overlay hidden), to weigh a change without building again.
import os from 'node:os';
import fs from 'node:fs';
import path from 'node:path';
import { sleep, waitFor } from '../tests/e2e/lib/app.mjs';
import { albumProject } from '../tests/e2e/lib/album.mjs';
import { paintPng as png } from '../tests/e2e/lib/png.mjs';
import { runWithApp } from './lib/app.mjs';

async function main(app) {
  const dir = path.join(app.root, 'photos');
  fs.mkdirSync(dir);
  const paths = [];
  for (let i = 0; i < 12; i++) {
    const p = path.join(dir, `p${String(i).padStart(2, '0')}.png`);
    const hue = i * 30;
    fs.writeFileSync(p, png(1800, 1200, (x, y) => [(x + hue * 3) & 255, (y + hue) & 255, (x ^ y) & 255, 255]));
    paths.push(p);
  }
  const plate = path.join(app.root, 'plate.png');
  fs.writeFileSync(plate, png(2400, 1200, (x, y) => [240 - (y >> 4), 232, 220 - (x >> 5), 255]));
  const deco = path.join(app.root, 'deco.png');
  fs.writeFileSync(deco, png(300, 300, (x, y) => ((x - 150) ** 2 + (y - 150) ** 2 < 140 ** 2 ? [200, 80, 40, 255] : [0, 0, 0, 0])));

  const s = await app.startSession();
  await app.waitRoot(s);
  await app.closeHub(s);
  const ids = (await app.invoke('path_ids', { paths })).value;
  const slots = Array.from({ length: 12 }, (_, i) => ({ x: 0.03 + (i % 6) * 0.16, y: 0.06 + Math.floor(i / 6) * 0.47, w: 0.14, h: 0.4, ratioWH: 0.7 }));
  const layout = { id: 'bench/12', size: '*', name: 'bench', ratioWH: 2, slotCount: 12, slots, texts: [], source: 'velmar', bg: `asset://localhost/${encodeURIComponent(plate)}` };
  const texts = Array.from({ length: 6 }, (_, i) => ({
    id: `t${i}`,
    content: ['Ngày cưới', 'Hà Nội mùa thu', 'Kỷ niệm', 'Bên nhau trọn đời', 'Yêu thương', 'Hạnh phúc'][i],
    font: 'DejaVu Serif',
    sizeFrac: 0.05,
    x: 0.05 + (i % 3) * 0.32,
    y: 0.44 + Math.floor(i / 3) * 0.06,
    boxW: 0.28,
    color: '#222222',
  }));
  const spread = {
    id: 'sp1',
    templateId: 'bench/12',
    imageIds: ids,
    transforms: { 0: { bw: { on: true } }, 5: { grain: { amount: 0.4 } } },
    textEdits: {},
    addedTexts: texts,
    typos: [],
    elements: [
      { id: 'd1', elementId: '', srcPath: deco, ratioWH: 1, x: 0.45, y: 0.02, w: 0.1 },
      { id: 'd2', elementId: '', srcPath: deco, ratioWH: 1, x: 0.47, y: 0.05, w: 0.06 },
    ],
    elementsFrom: 'bench/12',
    clip: ['ed2'],
    fx: {
      at0: { stroke: { size: 2, pos: 'outside', color: '#ffffff', opacity: 1 }, shadow: { color: '#000000', opacity: 0.4, angle: 120, distance: 4, size: 6, spread: 0 } },
      at3: { glow: { color: '#ffffbe', opacity: 0.8, size: 8, spread: 10 } },
      ed1: { shadow: { color: '#000000', opacity: 0.5, angle: 120, distance: 5, size: 8, spread: 0 } },
    },
  };
  // Two copies of the spread: paging between them draws one from scratch.
  const project = albumProject([spread, { ...spread, id: 'sp2' }], { trimMm: 3, safeMm: 5, gapPt: 8 });
  await s.execute((text, extras) => window.__VELMAR_PROBE__.showAlbum(text, extras), project, { layouts: [layout] });
  await s.executeAsync(async (d) => {
    await window.__VELMAR_PROBE__.importFolder(d);
  }, dir);
  await waitFor('the stage', () => s.execute(() => !!document.querySelector('.cv-stage canvas')), 20000);
  // Display images of all 12 photos (the badges show once they are in).
  await waitFor('display images', () => s.execute(() => document.querySelectorAll('.cv-stage canvas').length > 0), 20000);
  await sleep(4000);
  const dragOnly = process.env.CANVAS_BENCH_ONLY === 'drag';
  if (process.env.CANVAS_BENCH_PAGE_JS) await s.execute(process.env.CANVAS_BENCH_PAGE_JS);

  const r = await s.executeAsync(async (dragOnly) => {
    const median = (xs) => {
      const v = [...xs].sort((a, b) => a - b);
      return v[Math.floor(v.length / 2)];
    };
    const frame = () => new Promise((res) => requestAnimationFrame(res));
    const canvas = document.querySelector('.cv-stage canvas');
    const stage = window.Konva?.stages?.find((st) => st.container().contains(canvas));
    const layer = stage.getLayers()[0];
    const size = [canvas.width, canvas.height];
    const draws = [];
    for (let i = 0; i < 40; i++) {
      const t = performance.now();
      layer.draw();
      draws.push(performance.now() - t);
    }
    // The peer: the same pictures and texts straight onto a canvas of the stage's size.
    const imgs = [];
    layer.find('Image').forEach((n) => imgs.push({ img: n.image(), r: n.getClientRect() }));
    const peer = document.createElement('canvas');
    peer.width = canvas.width;
    peer.height = canvas.height;
    const g = peer.getContext('2d');
    const words = layer.find('TextBlock').map((n) => ({ text: n.getAttr('text'), css: `${n.getAttr('fontSize')}px "DejaVu Serif"`, r: n.getClientRect() }));
    const peerDraws = [];
    for (let i = 0; i < 40; i++) {
      const t = performance.now();
      g.clearRect(0, 0, peer.width, peer.height);
      g.fillStyle = '#fff';
      g.fillRect(0, 0, peer.width, peer.height);
      for (const { img, r } of imgs) g.drawImage(img, r.x, r.y, r.width, r.height);
      g.fillStyle = '#222';
      for (const w of words) {
        g.font = w.css;
        g.fillText(w.text, w.r.x, w.r.y + w.r.height * 0.8);
      }
      g.getImageData(0, 0, 1, 1);
      peerDraws.push(performance.now() - t);
    }
    const scroller = document.querySelector('.canvas-scroll');
    const host = document.querySelector('.cv-host');
    const run = async (ms, step) => {
      const t0 = performance.now();
      let n = 0;
      while (performance.now() - t0 < ms) {
        step(n++);
        await frame();
      }
      return (n / (performance.now() - t0)) * 1000;
    };
    const cold = [];
    let pan = 0;
    let zoom = 0;
    let peerPan = 0;
    let peerZoom = 0;
    if (!dragOnly) {
      // A spread drawn from scratch: paging to its copy, until its first draw is done.
      for (let i = 0; i < 8; i++) {
        const st = window.Konva.stages.find((x) => x.container().contains(document.querySelector('.cv-stage canvas')));
        const drawn = new Promise((res) => {
          st.getLayers()[0].on('draw.bench', () => {
            st.getLayers()[0].off('draw.bench');
            res(performance.now());
          });
        });
        const t = performance.now();
        window.dispatchEvent(new KeyboardEvent('keydown', { key: i % 2 ? 'PageUp' : 'PageDown', bubbles: true }));
        cold.push((await drawn) - t);
        await new Promise((res) => setTimeout(res, 300));
      }
      const wheel = (dy) => host.dispatchEvent(new WheelEvent('wheel', { deltaY: dy, ctrlKey: true, bubbles: true, cancelable: true }));
      // Zoom to 2 for the pan, and let it rest.
      for (let i = 0; i < 7; i++) {
        wheel(-1);
        await frame();
      }
      await new Promise((res) => setTimeout(res, 800));
      const panStep = (el) => {
        const max = el.scrollWidth - el.clientWidth;
        return (i) => {
          el.scrollLeft = (Math.sin(i / 20) * 0.5 + 0.5) * max;
        };
      };
      pan = await run(3000, panStep(scroller));
      // In and out between zoom 1.1 and 3.5, a step every frame, never resting at a limit.
      zoom = await run(3000, (i) => wheel(i % 20 < 5 || i % 20 >= 15 ? -1 : 1));
      await new Promise((res) => setTimeout(res, 800));
      // The peer of both: a plain canvas of the same pixels in the same place, scrolled and scaled alike.
      const stageCanvas = document.querySelector('.cv-stage canvas');
      const box = scroller.getBoundingClientRect();
      const peerScroll = document.createElement('div');
      Object.assign(peerScroll.style, { position: 'fixed', left: `${box.left}px`, top: `${box.top}px`, width: `${box.width}px`, height: `${box.height}px`, overflow: 'auto', zIndex: 99999, background: '#1c1c1c' });
      const copy = document.createElement('canvas');
      copy.width = stageCanvas.width;
      copy.height = stageCanvas.height;
      copy.getContext('2d').drawImage(stageCanvas, 0, 0);
      Object.assign(copy.style, { width: stageCanvas.style.width, height: stageCanvas.style.height, display: 'block', transformOrigin: '50% 50%' });
      peerScroll.appendChild(copy);
      document.body.appendChild(peerScroll);
      await frame();
      peerPan = await run(3000, panStep(peerScroll));
      let z = 1;
      peerZoom = await run(3000, (i) => {
        z *= i % 20 < 5 || i % 20 >= 15 ? 1.12 : 1 / 1.12;
        copy.style.transform = `scale(${z})`;
      });
      peerScroll.remove();
      // Back to zoom 1 for the drags.
      for (let i = 0; i < 12; i++) {
        wheel(1);
        await frame();
      }
      await new Promise((res) => setTimeout(res, 800));
    }
    // Dragging: the pointer pressed on a draggable picture and moved every frame.
    // Where a frame of the drag goes: the frame's own callbacks run before
    // the move (the layers drawn for the last move, the overlays' renders),
    // the pointer move's handlers, the time until the next task after them
    // (renders set off by the move, the page's own queued work, on this
    // engine also the frame's drawing), the scene graph's layer draws and
    // the changes to the page's elements.
    const Layer = window.Konva.Layer.prototype;
    const spent = { before: 0, handlers: 0, after: 0, draws: 0, drawMs: 0, mutations: 0 };
    const rawDraw = Layer.drawScene;
    Layer.drawScene = function (...a) {
      const t = performance.now();
      try {
        return rawDraw.apply(this, a);
      } finally {
        spent.draws++;
        spent.drawMs += performance.now() - t;
      }
    };
    const mo = new MutationObserver((list) => (spent.mutations += list.length));
    mo.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
    const channel = new MessageChannel();
    const measured = (fn) => (i) => {
      const t = performance.now();
      fn(i);
      const t1 = performance.now();
      spent.handlers += t1 - t;
      channel.port1.onmessage = () => (spent.after += performance.now() - t1);
      channel.port2.postMessage(0);
    };
    const dragRun = async (ms, start, move, end) => {
      const times = [];
      start();
      let last = await frame();
      const t0 = last;
      let n = 0;
      Object.assign(spent, { before: 0, handlers: 0, after: 0, draws: 0, drawMs: 0, mutations: 0 });
      let firstMove = 0;
      while (last - t0 < ms) {
        spent.before += performance.now() - last;
        const h = spent.handlers;
        move(n++);
        if (n === 1) firstMove = spent.handlers - h;
        const now = await frame();
        times.push(now - last);
        last = now;
      }
      const per = (v) => v / Math.max(1, times.length);
      const where = { before: per(spent.before), handlers: per(spent.handlers), after: per(spent.after), draws: per(spent.draws), drawMs: per(spent.drawMs), mutations: per(spent.mutations) };
      end(n);
      const t = [...times].sort((a, b) => a - b);
      return { fps: (times.length / (last - t0)) * 1000, p95: t[Math.floor(t.length * 0.95)] ?? 0, where, first: times.slice(0, 3), firstMove };
    };
    const st2 = window.Konva.stages.find((x) => x.container().contains(document.querySelector('.cv-stage canvas')));
    const dragged = st2.find((n) => n.draggable() && n.isVisible() && n.find?.('Image').length > 0)[0] ?? st2.find((n) => n.draggable())[0];
    const drags = [];
    let dragName = '';
    let writes = 0;
    if (dragged) {
      dragName = dragged.name() || dragged.getClassName();
      const content = st2.content;
      const box = content.getBoundingClientRect();
      const sc = box.width / st2.width();
      // A point whose pixels the node draws: its box's middle, else the nearest such point of a grid over the box
      // (a drag that ends half off the stage leaves the box's middle over nothing).
      const at = () => {
        const r = dragged.getClientRect();
        const hits = (x, y) => {
          const n = st2.getIntersection({ x, y });
          return !!n && (n === dragged || dragged.isAncestorOf(n));
        };
        const mid = { x: r.x + r.width / 2, y: r.y + r.height / 2 };
        let best = mid;
        if (!hits(mid.x, mid.y)) {
          let d = Infinity;
          for (let i = 1; i < 10; i++)
            for (let j = 1; j < 10; j++) {
              const x = r.x + (r.width * i) / 10;
              const y = r.y + (r.height * j) / 10;
              const e = (x - mid.x) ** 2 + (y - mid.y) ** 2;
              if (e < d && x >= 0 && y >= 0 && x <= st2.width() && y <= st2.height() && hits(x, y)) {
                d = e;
                best = { x, y };
              }
            }
        }
        return { x: box.left + best.x * sc, y: box.top + best.y * sc };
      };
      // The scene graph drags on mouse events (pressed on the node, moved and released over the window).
      const fire = (target, type, x, y) =>
        target.dispatchEvent(new MouseEvent(type, { clientX: x, clientY: y, bubbles: true, cancelable: true, view: window, button: 0, buttons: type === 'mouseup' ? 0 : 1 }));
      for (let k = 0; k < 3; k++) {
        const p0 = at();
        let px = p0.x;
        let py = p0.y;
        const before = window.__VELMAR_PROBE__.album().spreads;
        drags.push(
          await dragRun(
            3000,
            () => fire(content.querySelector('canvas') ?? content, 'mousedown', px, py),
            measured((i) => {
              px = p0.x + Math.sin(i / 10) * 60 + 10;
              py = p0.y + Math.cos(i / 10) * 30;
              fire(i < 3 ? content.querySelector('canvas') ?? content : window, 'mousemove', px, py);
            }),
            () => fire(window, 'mouseup', px, py),
          ),
        );
        await new Promise((res) => setTimeout(res, 500));
        if (window.__VELMAR_PROBE__.album().spreads !== before) writes++;
        // Undone with the top bar's button: Ctrl+Z belongs to the native menu, a key event in the page does nothing.
        const undoTitle = window.__VELMAR_PROBE__.translate('Undo ({key})').split(' (')[0];
        const undo = [...document.querySelectorAll('button[title]')].find((b) => b.title.startsWith(undoTitle));
        if (undo) undo.click();
        else window.dispatchEvent(new KeyboardEvent('keydown', { key: 'z', ctrlKey: true, bubbles: true }));
        await new Promise((res) => setTimeout(res, 500));
      }
    }
    // The peer: the same pictures and texts redrawn on a plain canvas on every move, the moving one at the pointer.
    const plain = document.createElement('canvas');
    plain.width = canvas.width;
    plain.height = canvas.height;
    Object.assign(plain.style, { position: 'fixed', left: '0px', top: '0px', width: canvas.style.width || `${canvas.width}px`, height: canvas.style.height || `${canvas.height}px`, zIndex: 99999 });
    document.body.appendChild(plain);
    const pg = plain.getContext('2d');
    const peerDrags = [];
    for (let k = 0; k < 3; k++) {
      let dx = 0;
      let dy = 0;
      const paint = () => {
        pg.fillStyle = '#fff';
        pg.fillRect(0, 0, plain.width, plain.height);
        imgs.forEach(({ img, r }, j) => pg.drawImage(img, r.x + (j === 0 ? dx : 0), r.y + (j === 0 ? dy : 0), r.width, r.height));
        pg.fillStyle = '#222';
        for (const w of words) {
          pg.font = w.css;
          pg.fillText(w.text, w.r.x, w.r.y + w.r.height * 0.8);
        }
      };
      peerDrags.push(
        await dragRun(
          3000,
          paint,
          (i) => {
            dx = Math.sin(i / 10) * 60 + 10;
            dy = Math.cos(i / 10) * 30;
            paint();
          },
          () => {},
        ),
      );
    }
    plain.remove();
    mo.disconnect();
    Layer.drawScene = rawDraw;
    return {
      drags,
      peerDrags,
      dragName,
      dragWrites: writes,
      size,
      draw: median(draws),
      peer: median(peerDraws),
      pan,
      zoom,
      cold: median(cold),
      peerPan,
      peerZoom,
      images: imgs.length,
      texts: words.length,
    };
  }, dragOnly);
  console.log(`stage ${r.size.join(' × ')} px, ${r.images} pictures, ${r.texts} text blocks`);
  if (!dragOnly) console.log(`spread drawn from scratch (page to it, first draw)   median ${r.cold.toFixed(0)} ms`);
  console.log(`redraw of the drawn stage   median ${r.draw.toFixed(1)} ms   (plain 2D canvas, same pictures and texts: ${r.peer.toFixed(1)} ms; ratio ${(r.draw / r.peer).toFixed(2)})`);
  if (!dragOnly) console.log(`panning (zoom 2)   ${r.pan.toFixed(1)} fps   (a plain canvas of the same pixels scrolled alike: ${r.peerPan.toFixed(1)} fps; ratio ${(r.pan / r.peerPan).toFixed(2)})`);
  const med = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const rng = (xs) => `${Math.min(...xs).toFixed(1)}–${Math.max(...xs).toFixed(1)}`;
  if (r.drags.length) {
    const f = r.drags.map((d) => d.fps);
    const p = r.drags.map((d) => d.p95);
    const pf = r.peerDrags.map((d) => d.fps);
    console.log(
      `dragging ${r.dragName} (a pointer move every frame)   ${med(f).toFixed(1)} fps (range ${rng(f)}), p95 frame ${med(p).toFixed(0)} ms (range ${rng(p)})   ` +
        `(a plain canvas of the same pictures redrawn on every move: ${med(pf).toFixed(1)} fps, range ${rng(pf)}; ratio ${(med(f) / med(pf)).toFixed(2)}); ` +
        `drags that changed the album: ${r.dragWrites} of ${r.drags.length}; goal ≥ 30 fps ${Math.min(...f) >= 30 ? 'met' : 'missed'}`,
    );
    // The start of a drag: its first three frames (the layer selected, the moving part lifted) and the move that starts it.
    r.drags.forEach((d, k) =>
      console.log(
        `  drag ${k + 1}: ${d.fps.toFixed(1)} fps, p95 frame ${d.p95.toFixed(0)} ms; its first three frames ${d.first.map((x) => x.toFixed(0)).join(' / ')} ms ` +
          `(${d.first.reduce((a, b) => a + b, 0).toFixed(0)} ms), the first move's handlers ${d.firstMove.toFixed(0)} ms`,
      ),
    );
    const w = (k) => med(r.drags.map((d) => d.where[k]));
    console.log(
      `  a drag frame (medians of the three drags): the frame's callbacks before the move ${w('before').toFixed(1)} ms, pointer-move handlers ${w('handlers').toFixed(1)} ms, until the next task ${w('after').toFixed(1)} ms, ` +
        `${w('draws').toFixed(2)} layer draws (${w('drawMs').toFixed(1)} ms), ${w('mutations').toFixed(1)} changes to the page's elements`,
    );
  } else console.log('dragging: no draggable node found');
  console.log(`load average ${os.loadavg().map((x) => x.toFixed(1)).join(' ')}, ${os.cpus().length} CPUs`);
  if (!dragOnly) console.log(`zooming (Ctrl+wheel, a step every frame)   ${r.zoom.toFixed(1)} fps   (the plain canvas scaled alike: ${r.peerZoom.toFixed(1)} fps; ratio ${(r.zoom / r.peerZoom).toFixed(2)})`);
}

runWithApp(main);
