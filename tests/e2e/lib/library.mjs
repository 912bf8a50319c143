// A generated resource library on disk: layout, typography-preset and
// element folders as a pack holds them, and an empty Mine and template
// folder; the page is told where they are through web storage, as the
// settings would have saved them.
import fs from 'node:fs';
import path from 'node:path';
import { paintPng } from './png.mjs';

const solid = (w, h, rgb) => paintPng(w, h, () => [...rgb, 255]);

function write(file, data) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, data);
  return file;
}

/** A layout file with `n` frames in a row on a 2:1 spread. */
export function layoutJson(n, extra = {}) {
  const w = 0.9 / n;
  const photoSlots = Array.from({ length: n }, (_, i) => ({ x: 0.05 + i * w, y: 0.1, w: w * 0.95, h: 0.8 }));
  return JSON.stringify({ canvas: { w: 3000, h: 1500, ratioWH: 2 }, photoSlots, texts: [], elements: [], ...extra });
}

/**
 * The folders under `root`: Packs/Layout (layout-30x30 with `layouts`
 * layouts of 1, 2, 3… frames, and cover-30x30 with one), Packs/Typo/vn,
 * Packs/Element/hoa, Mine and Templates.
 */
export function makeLibrary(root, { layouts = 3, typos = 2, elements = 3 } = {}) {
  const lib = {
    layout: path.join(root, 'Packs', 'Layout'),
    typo: path.join(root, 'Packs', 'Typo'),
    element: path.join(root, 'Packs', 'Element'),
    mine: path.join(root, 'Mine'),
    designs: path.join(root, 'Templates'),
  };
  for (let i = 1; i <= layouts; i++) {
    const stem = `L${String(i).padStart(4, '0')}`;
    write(path.join(lib.layout, 'layout-30x30', `${stem}.json`), layoutJson((i % 4) + 1, i === 1 ? { added: new Date().toISOString().slice(0, 10) } : {}));
    write(path.join(lib.layout, 'layout-30x30', `${stem}.thumb.png`), solid(40, 20, [60 + (i % 150), 90, 140]));
  }
  write(path.join(lib.layout, 'cover-30x30', 'C1.json'), layoutJson(1));
  const entries = [];
  for (let i = 1; i <= typos; i++) {
    entries.push({ id: `t${i}`, ratioWH: 2, texts: [] });
    write(path.join(lib.typo, 'vn', `t${i}.preview.png`), solid(40, 20, [200, 60, 60 + i]));
  }
  write(path.join(lib.typo, 'vn', 'typos.json'), JSON.stringify(entries));
  for (let i = 1; i <= elements; i++) write(path.join(lib.element, 'hoa', `e${i}.png`), solid(30, 30, [40, 160, 40 + i]));
  fs.mkdirSync(lib.mine, { recursive: true });
  fs.mkdirSync(lib.designs, { recursive: true });
  return lib;
}

/** Saves the library's folders where the page keeps them (reload the page afterwards). */
export function linkLibrary(session, lib) {
  return session.execute((l) => {
    localStorage.setItem('pagemora2.layoutLibrary', l.layout);
    localStorage.setItem('pagemora2.typoLibrary', l.typo);
    localStorage.setItem('pagemora2.elementFolder', l.element);
    localStorage.setItem('pagemora2.userLibrary', l.mine);
    localStorage.setItem('pagemora2.designLibrary', l.designs);
    localStorage.setItem('pagemora2.hub.showOnStartup', '0');
  }, lib);
}
