// Layers panel figures in the real window (run by hand):
//   xvfb-run -a -s '-screen 0 1920x1080x24' node bench/layers_panel.mjs [build-dir]
// A spread with 200 layers (40 photo frames, 60 added texts, 60 shapes, 40
// image elements). Opens the Layers tab and then scrolls its list to the end
// and back, a step every frame, recording every animation frame's length.
// Prints the slowest frame while it opens and while it scrolls, beside a
// plain list of 200 rows of the same size scrolled alike in the same web
// view. The goal: no frame over 50 ms.
import fs from 'node:fs';
import path from 'node:path';
import { waitFor } from '../tests/e2e/lib/app.mjs';
import { albumProject } from '../tests/e2e/lib/album.mjs';
import { paintPng as png } from '../tests/e2e/lib/png.mjs';
import { runWithApp } from './lib/app.mjs';

async function main(app) {
  const dir = path.join(app.root, 'photos');
  fs.mkdirSync(dir);
  const paths = [];
  for (let i = 0; i < 40; i++) {
    const p = path.join(dir, `p${String(i).padStart(2, '0')}.png`);
    fs.writeFileSync(p, png(1200, 800, (x, y) => [(x + i * 40) & 255, (y + i * 9) & 255, (x ^ y) & 255, 255]));
    paths.push(p);
  }
  const deco = png(300, 300, (x, y) => ((x - 150) ** 2 + (y - 150) ** 2 < 140 ** 2 ? [200, 80, 40, 255] : [0, 0, 0, 0]));
  const decoSrc = `data:image/png;base64,${deco.toString('base64')}`;

  const s = await app.startSession();
  await app.waitRoot(s);
  await app.closeHub(s);
  const ids = (await app.invoke('path_ids', { paths })).value;
  const slots = Array.from({ length: 40 }, (_, i) => ({ x: 0.01 + (i % 10) * 0.099, y: 0.02 + Math.floor(i / 10) * 0.245, w: 0.09, h: 0.2, ratioWH: 0.9 }));
  const layout = { id: 'bench/200', size: '*', name: 'bench', ratioWH: 2, slotCount: 40, slots, texts: [], source: 'velmar' };
  const spread = {
    id: 'sp1',
    templateId: 'bench/200',
    imageIds: ids,
    transforms: {},
    textEdits: {},
    addedTexts: Array.from({ length: 60 }, (_, i) => ({ id: `t${i}`, content: `Dòng chữ ${i}`, font: 'DejaVu Sans', sizeFrac: 0.02, x: (i % 10) / 10, y: Math.floor(i / 10) / 6, color: '#222222' })),
    typos: [],
    elements: [
      ...Array.from({ length: 60 }, (_, i) => ({ id: `v${i}`, elementId: '', ratioWH: 1, x: (i % 10) / 10, y: Math.floor(i / 10) / 6, w: 0.03, vector: { shape: ['rect', 'ellipse', 'heart'][i % 3], fill: '#d9cbb8', stroke: '#222222', strokeFrac: 0.002, radiusFrac: 0 } })),
      ...Array.from({ length: 40 }, (_, i) => ({ id: `d${i}`, elementId: '', src: decoSrc, ratioWH: 1, x: (i % 10) / 10, y: 0.8, w: 0.04 })),
    ],
  };
  await s.execute((text, extras) => window.__VELMAR_PROBE__.showAlbum(text, extras), albumProject([spread]), { layouts: [layout] });
  await s.executeAsync(async (d) => {
    await window.__VELMAR_PROBE__.importFolder(d);
  }, dir);
  await waitFor('the side panel', () => s.execute(() => !!document.querySelector('.props-tab[data-tab="layout"]')));
  await s.click(await s.find('.props-tab[data-tab="layout"]'));
  await new Promise((r) => setTimeout(r, 1500));

  const figures = await s.executeAsync(async () => {
    const frames = [];
    let recording = true;
    let last = performance.now();
    const tick = (now) => {
      frames.push(now - last);
      last = now;
      if (recording) requestAnimationFrame(tick);
    };
    const record = async (fn) => {
      frames.length = 0;
      recording = true;
      last = performance.now();
      requestAnimationFrame(tick);
      await fn();
      recording = false;
      await new Promise((r) => requestAnimationFrame(() => r()));
      return Math.max(...frames);
    };
    const nextFrame = () => new Promise((r) => requestAnimationFrame(() => r()));
    const scrollThrough = async (list) => {
      const end = list.scrollHeight - list.clientHeight;
      for (let y = 0; y <= end; y += 60) {
        list.scrollTop = y;
        await nextFrame();
      }
      for (let y = end; y >= 0; y -= 60) {
        list.scrollTop = y;
        await nextFrame();
      }
    };
    const open = await record(async () => {
      document.querySelector('.props-tab[data-tab="layers"]').click();
      for (let i = 0; i < 30; i++) await nextFrame();
    });
    const list = document.querySelector('.ly-list');
    const rows = list.querySelectorAll('.ly-row[data-key]').length;
    const scroll = await record(() => scrollThrough(list));
    // The peer: 200 plain rows of the same height in a box of the same size.
    const peer = document.createElement('div');
    peer.style.cssText = `position:fixed;left:0;top:0;width:${list.clientWidth}px;height:${list.clientHeight}px;overflow-y:auto;z-index:9999;background:#222`;
    for (let i = 0; i < rows; i++) {
      const r = document.createElement('div');
      r.style.cssText = 'height:40px;display:flex;align-items:center;gap:6px;color:#ddd;font:12px sans-serif';
      r.innerHTML = `<span>👁</span><canvas width="34" height="34" style="background:#444"></canvas><span>Layer ${i}</span>`;
      peer.append(r);
    }
    const peerOpen = await record(async () => {
      document.body.append(peer);
      for (let i = 0; i < 30; i++) await nextFrame();
    });
    const peerScroll = await record(() => scrollThrough(peer));
    peer.remove();
    return { rows, open, scroll, peerOpen, peerScroll };
  });
  const f = (v) => `${v.toFixed(1)} ms`;
  console.log(`layers panel with ${figures.rows} rows`);
  console.log(`  opening:   slowest frame ${f(figures.open)}   (plain list ${f(figures.peerOpen)}, ratio ${(figures.open / figures.peerOpen).toFixed(2)})`);
  console.log(`  scrolling: slowest frame ${f(figures.scroll)}   (plain list ${f(figures.peerScroll)}, ratio ${(figures.scroll / figures.peerScroll).toFixed(2)})`);
  console.log(`  goal: no frame over 50 ms — ${Math.max(figures.open, figures.scroll) <= 50 ? 'met' : 'NOT met'}`);
}

runWithApp(main);
