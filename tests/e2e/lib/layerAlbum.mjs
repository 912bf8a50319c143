// The album of every layer kind that the canvas and export tests draw:
// photo frames with crops and filters, a background photo, layout plates,
// layout and added texts, a typography preset, elements with tones, shapes,
// blend modes, clipping and layer styles, one spread of each. The photos are
// written by `layerPhotos`; the album names them by their ids.
import fs from 'node:fs';
import path from 'node:path';
import { albumProject } from './album.mjs';
import { waitFor } from './app.mjs';
import { paintPng as png } from './png.mjs';

const solid = (w, h, c) => png(w, h, () => [...c, 255].slice(0, 4));

export const MODES = ['darken', 'multiply', 'lighten', 'screen', 'overlay', 'soft-light', 'hard-light', 'saturation', 'color'];
export const BACK = [100, 150, 200];
export const SRC = [200, 100, 50];

export function layerKindsAlbum(root, ids) {
  const f = (name, buf) => {
    const p = path.join(root, name);
    fs.writeFileSync(p, buf);
    return `asset://localhost/${encodeURIComponent(p)}`;
  };
  const back = f('back.png', solid(200, 100, BACK));
  const src = path.join(root, 'src.png');
  fs.writeFileSync(src, solid(40, 40, SRC));
  const green = path.join(root, 'green.png');
  fs.writeFileSync(green, solid(40, 40, [0, 200, 0]));
  const red = path.join(root, 'red.png');
  fs.writeFileSync(red, solid(40, 40, [200, 0, 0]));
  const white = path.join(root, 'white.png');
  fs.writeFileSync(white, solid(40, 40, [255, 255, 255]));
  const warm = path.join(root, 'warm.png');
  fs.writeFileSync(warm, solid(40, 40, [200, 200, 100]));
  const cool = path.join(root, 'cool.png');
  fs.writeFileSync(cool, solid(40, 40, [100, 200, 250]));
  // Layout plates of the text spread: a pale background, and the text plate with two baked "texts".
  const pale = f('pale.png', solid(200, 100, [250, 250, 250]));
  const textPlate = f('text-bg.png', png(400, 200, (x, y) => ((x >= 40 && x < 120 && y >= 20 && y < 40) || (x >= 40 && x < 120 && y >= 60 && y < 80) ? [0, 0, 0, 255] : [0, 0, 0, 0])));
  const mask = f('mask.png', png(40, 40, (x) => (x < 20 ? [255, 255, 255, 255] : [0, 0, 0, 0])));
  const deco = f('deco.png', solid(40, 40, [0, 160, 0]));

  const grid = (cols, rows, w, h) =>
    Array.from({ length: cols * rows }, (_, i) => ({ x: 0.02 + (i % cols) * (w + 0.015), y: 0.05 + Math.floor(i / cols) * (h + 0.1), w, h, ratioWH: (w / h) * 2 }));
  const layouts = [
    { id: 'e2e/blend', size: '*', name: 'blend', ratioWH: 2, slotCount: 0, slots: [], texts: [], source: 'velmar', bg: back },
    { id: 'e2e/photos', size: '*', name: 'photos', ratioWH: 2, slotCount: 12, slots: grid(6, 2, 0.15, 0.3), texts: [], source: 'velmar' },
    {
      id: 'e2e/texts',
      size: '*',
      name: 'texts',
      ratioWH: 2,
      slotCount: 0,
      slots: [],
      source: 'velmar',
      bg: pale,
      textBg: textPlate,
      bgHasText: false,
      texts: [
        { x: 0.1, y: 0.1, w: 0.2, h: 0.1, content: 'One', font: 'DejaVu Sans', img: { x: 0.1, y: 0.1, w: 0.2, h: 0.1 }, band: 'bg' },
        { x: 0.1, y: 0.3, w: 0.2, h: 0.1, content: 'Two', font: 'DejaVu Sans', img: { x: 0.1, y: 0.3, w: 0.2, h: 0.1 }, band: 'bg' },
      ],
    },
    {
      id: 'e2e/shadow',
      size: '*',
      name: 'shadow',
      ratioWH: 2,
      slotCount: 2,
      source: 'basic',
      slotShadow: { dx: 0.02, dy: 0.02, blur: 0, color: '#000000', opacity: 1 },
      slots: [
        { x: 0.05, y: 0.1, w: 0.3, h: 0.6, ratioWH: 1 },
        { x: 0.5, y: 0, w: 0.5, h: 1, ratioWH: 1 },
      ],
      texts: [],
    },
  ];
  const photoSlots = [0, 1, 2].map(() => ids.halves);
  const spread = (id, templateId, extra = {}) => ({ id, templateId, imageIds: [], transforms: {}, textEdits: {}, addedTexts: [], typos: [], elements: [], elementsFrom: templateId, ...extra });
  const el = (id, file, x, y, w = 0.08, extra = {}) => ({ id, elementId: '', srcPath: file, ratioWH: 1, x, y, w, ...extra });
  const spreads = [
    spread('sp-blend', 'e2e/blend', {
      elements: MODES.map((m, i) => el(`b${i}`, src, 0.02 + i * 0.105, 0.3)),
      blend: Object.fromEntries(MODES.map((m, i) => [`eb${i}`, m])),
    }),
    spread('sp-fx', 'e2e/blend', {
      elements: [
        el('base', green, 0.05, 0.1, 0.1),
        el('clip', red, 0.1, 0.15, 0.1),
        el('st', white, 0.3, 0.1, 0.1),
        el('sh', white, 0.5, 0.1, 0.1),
        el('gl', white, 0.7, 0.1, 0.1),
        el('co', white, 0.05, 0.55, 0.1),
        el('gr', white, 0.3, 0.55, 0.1),
        el('warm', warm, 0.55, 0.55, 0.1),
        el('cool', cool, 0.58, 0.6, 0.1),
      ],
      clip: ['eclip', 'ecool'],
      blend: { ecool: 'multiply' },
      fx: {
        est: { stroke: { size: 6, pos: 'outside', color: '#000000', opacity: 1 } },
        esh: { shadow: { color: '#000000', opacity: 1, angle: 120, distance: 10, size: 6, spread: 100 } },
        egl: { glow: { color: '#00ff00', opacity: 1, size: 6, spread: 100 } },
        eco: { color: { color: '#0000ff', opacity: 1 } },
        egr: { gradient: { from: '#000000', to: '#ffffff', angle: 90, opacity: 1 } },
      },
    }),
    spread('sp-photos', 'e2e/photos', {
      imageIds: [...photoSlots, ids.red, ids.grey, ids.red, ids.red, ids.red, ids.red, ids.grey, ids.halves, ids.red],
      transforms: {
        0: { panX: -1 },
        1: { rot: 90 },
        2: { flipH: true },
        3: { bw: { on: true } },
        4: { brightness: 0.2 },
        5: { opacity: 0.5 },
        7: { gradient: { dir: 'down', start: 0, end: 1 } },
        8: { borderPt: 6, borderColor: '#000000' },
        9: { contrast: 50 },
        10: { fit: 'contain' },
      },
      slotRects: { 6: { shape: 'circle' } },
    }),
    spread('sp-texts', 'e2e/texts', {
      textEdits: { 1: { deleted: true } },
      bg: { color: '#ff8080', colorB: '#8080ff', split: true },
      addedTexts: [{ id: 'big', content: 'MMM', font: 'DejaVu Sans', bold: true, sizeFrac: 0.15, x: 0.55, y: 0.05, boxW: 0.4, color: '#000000', align: 'left' }],
      typos: [{ id: 'ty1', typoId: 'typo1', x: 0.4, y: 0.6, w: 0.1, color: null }],
      elements: [
        el('tone', red, 0.6, 0.6, 0.08, { tone: { hue: 180 } }),
        { id: 'star', elementId: '', ratioWH: 1, x: 0.75, y: 0.55, w: 0.15, vector: { shape: 'star', fill: '#ff00ff', strokeFrac: 0, radiusFrac: 0 } },
      ],
    }),
    spread('sp-shadow', 'e2e/shadow', { imageIds: [ids.small, ids.big], bgImageId: ids.bg, bgTransform: { zoom: 1, x: 0, y: 0 } }),
  ];
  const masked = layouts[1].slots[11];
  masked.mask = mask;
  const project = albumProject(spreads);
  const typos = [{ id: 'typo1', category: '', ratioWH: 1, texts: [], deco }];
  return { project, layouts, typos };
}

/** The album's photos in `dir`: name → path. */
export function layerPhotos(dir) {
  fs.mkdirSync(dir, { recursive: true });
  const photo = (name, w, h, paint) => {
    const p = path.join(dir, name);
    fs.writeFileSync(p, png(w, h, paint));
    return p;
  };
  return {
    halves: photo('halves.png', 800, 400, (x) => (x < 400 ? [220, 20, 20, 255] : [20, 20, 220, 255])),
    red: photo('red.png', 400, 400, () => [255, 0, 0, 255]),
    grey: photo('grey.png', 400, 400, () => [100, 100, 100, 255]),
    small: photo('small.png', 600, 400, () => [250, 200, 0, 255]),
    big: photo('big.png', 3000, 2000, () => [0, 200, 250, 255]),
    bg: photo('bg.png', 3000, 2000, () => [90, 160, 90, 255]),
  };
}

/** Pixels of the drawn stage at fractions of its size, each [r, g, b, a]; an error text when it cannot be read. */
export function readStagePixels(s, points) {
  return s.execute((pts) => {
    const c = document.querySelector('.cv-stage canvas');
    if (!c) return 'no canvas';
    const g = c.getContext('2d');
    try {
      return pts.map(([fx, fy]) => Array.from(g.getImageData(Math.floor(fx * c.width), Math.floor(fy * c.height), 1, 1).data));
    } catch (e) {
      return String(e);
    }
  }, points);
}

/**
 * Opens the album in the window as a user would find it: the hub closed, the
 * photos imported, the stage drawn. `edit` may change its list of spreads.
 */
export async function showLayerKindsAlbum(app, s, edit = (spreads) => spreads) {
  const dir = path.join(app.root, 'photos');
  const files = layerPhotos(dir);
  await app.waitRoot(s);
  await app.closeHub(s);
  const names = Object.keys(files);
  const idList = (await app.invoke('path_ids', { paths: names.map((n) => files[n]) })).value;
  const ids = Object.fromEntries(names.map((n, i) => [n, idList[i]]));
  const { project, layouts, typos } = layerKindsAlbum(app.root, ids);
  const doc = JSON.parse(project);
  doc.spreads = edit(doc.spreads);
  await s.execute((text, extras) => window.__VELMAR_PROBE__.showAlbum(text, extras), JSON.stringify(doc), { layouts, typos });
  await s.executeAsync(async (d) => {
    await window.__VELMAR_PROBE__.importFolder(d);
  }, dir);
  await waitFor('the stage', () => s.execute(() => !!document.querySelector('.cv-stage canvas')));
}
