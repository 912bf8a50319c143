// Two features that draw single layers of a spread off-screen, trim them to
// their visible pixels and hand PNGs to the core: merging element, preset
// and added-text layers into one image element kept in the project's layer
// folder, and handing a saved page design to the image editor as a layered
// document, which this edition answers with its fixed refusal. The window
// loads this module on first use.
import { useAlbum } from '../stores/album/albumStore';
import { isKind, layerIndex } from '../model/document/layerKey';
import { clipChains, currentOrderOf, orderKeys, pagesOf, zKeysOf } from '../model/document/model';
import type { Spread } from '../model/document/types';
import { mergePlan, type MergeMode } from '../model/document/effects';
import { translateUi } from '../i18n';
import { projectLopDir } from '../stores/import/externalEdit';
import { openInEditor } from '../stores/import/importClient';
import { readDesignFile, userRoot } from '../stores/library/wrappers';
import { core, type PsdLayerIn } from '../commands/commands';
import { getTemplate } from '../model/templates/model';
import { isSinglePageSize, isSocialSize, parseSizeCm } from '../model/templates/sizes';
import { ensureSpreadFonts, renderSpread, TEMPLATE } from './render';
import { fileNameSafe } from './settings';
import { ensureDesignStoreItems } from './storeItems';

const t = translateUi;

// ---------------------------------------------------------------- trimming

export interface Trimmed {
  b64: string;
  x: number;
  y: number;
  w: number;
  h: number;
}

/** The smallest box holding every pixel whose alpha is not 0, or null when there is none. */
export function opaqueBox(alpha: (i: number) => number, w: number, h: number): { x: number; y: number; w: number; h: number } | null {
  let x0 = w;
  let y0 = h;
  let x1 = -1;
  let y1 = -1;
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++)
      if (alpha(y * w + x) !== 0) {
        if (x < x0) x0 = x;
        if (x > x1) x1 = x;
        if (y < y0) y0 = y;
        if (y > y1) y1 = y;
      }
  return x1 < 0 ? null : { x: x0, y: y0, w: x1 - x0 + 1, h: y1 - y0 + 1 };
}

const loadImage = (url: string) =>
  new Promise<HTMLImageElement>((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error('image failed'));
    img.src = url;
  });

/** An image cut to its visible pixels, as a PNG in base64 with its box; null when nothing is visible. */
export async function trimImage(url: string): Promise<Trimmed | null> {
  const img = await loadImage(url);
  const c = document.createElement('canvas');
  c.width = img.naturalWidth;
  c.height = img.naturalHeight;
  const g = c.getContext('2d', { willReadFrequently: true })!;
  g.drawImage(img, 0, 0);
  const d = g.getImageData(0, 0, c.width, c.height).data;
  const box = opaqueBox((i) => d[i * 4 + 3]!, c.width, c.height);
  if (!box) return null;
  const out = document.createElement('canvas');
  out.width = box.w;
  out.height = box.h;
  out.getContext('2d')!.drawImage(c, box.x, box.y, box.w, box.h, 0, 0, box.w, box.h);
  const data = out.toDataURL('image/png');
  c.width = c.height = out.width = out.height = 0;
  return { b64: data.slice(data.indexOf(',') + 1), ...box };
}

// ---------------------------------------------------------------- merging

/** A copy of the spread that shows only `keys`: no layout, photos, background or other layers. */
export function onlyLayers(spread: Spread, order: readonly string[], keys: readonly string[]): { copy: Spread; blend?: string } {
  const merged = new Set(keys);
  const hidden = new Set(spread.hidden ?? []);
  const { baseOf } = clipChains([...order], spread.clip, [...hidden], spread.clipAll);
  const clip = (spread.clip ?? []).filter((k) => merged.has(k) && merged.has(baseOf.get(k) ?? ''));
  const blends = keys.map((k) => spread.blend?.[k] ?? '');
  const shared = blends.every((b) => b === blends[0]) ? blends[0] : undefined;
  const copy: Spread = {
    ...spread,
    templateId: '',
    imageIds: [],
    slotRects: {},
    deletedSlots: [],
    transforms: {},
    textEdits: {},
    bgImageId: null,
    bg: undefined,
    hidden: order.filter((k) => !merged.has(k)),
    clip: clip.length ? clip : undefined,
    clipAll: false,
  };
  if (shared !== undefined) delete copy.blend;
  return { copy, blend: shared || undefined };
}

let merging = false;

/** Merges layers of the current spread into one image element; answers a message to show, or null. */
export async function mergeLayers(mode: MergeMode, selected: string[]): Promise<string | null> {
  if (merging) return null;
  merging = true;
  try {
    return await mergeNow(mode, selected);
  } finally {
    merging = false;
  }
}

async function mergeNow(mode: MergeMode, selected: string[]): Promise<string | null> {
  const s = useAlbum.getState();
  const spread = s.spreads[s.currentIndex];
  if (!spread) return null;
  const layout = getTemplate(spread.templateId);
  const order = currentOrderOf(spread);
  const plan = mergePlan(order, selected, mode, spread.hidden ?? []);
  if ('error' in plan)
    return plan.error === 'BELOW_NOT_MERGEABLE'
      ? t('The layer below is a photo or template text — only elements, typo and added text can be merged.')
      : t('Select at least two element, typo or text layers to merge.');
  if (plan.keys.some((k) => {
    const l = spread.locks?.[k];
    return !!(l && (l.all || l.position || l.content));
  }))
    return t('Unlock the layers before merging them.');
  const lop = projectLopDir();
  if (!lop) return t('Save the project first — the merged layer is kept next to the project file.');

  const { copy, blend } = onlyLayers(spread, order, plan.keys);
  const ratio = layout?.ratioWH && layout.ratioWH > 0 ? layout.ratioWH : 2;
  const single = isSinglePageSize(s.size);
  const pageCm = parseSizeCm(s.size);
  const pages = single ? 1 : pagesOf(spread, ratio, s.size);
  const widthCm = pageCm ? pageCm.w * pages : ratio >= 1 ? 50 : 35;
  const dpi = Math.max(72, Math.min(s.settings.dpi || 300, Math.floor((8000 * 2.54) / widthCm)));
  await ensureSpreadFonts(layout ?? TEMPLATE, spread).catch(() => {});
  const r = await renderSpread(copy, { ...TEMPLATE, ratioWH: ratio }, s.images, 'rgba(0,0,0,0)', dpi, 100, null, pageCm, 0, false, 0, '#ffffff', undefined, undefined, false, single, true);
  const trimmed = await trimImage(r.dataUrl);
  if (!trimmed) return t('The selected layers have nothing visible to merge.');
  const path = await core.write_layer_png({ dir: lop.dir, name: 'gop-lop.png', b64: trimmed.b64 });
  const name = spread.layerNames?.[plan.target] || t('Merged layer');
  useAlbum
    .getState()
    .applyMerge(
      plan.keys,
      plan.target,
      { elementId: '', srcPath: path, x: trimmed.x / r.w, y: trimmed.y / r.h, w: trimmed.w / r.w, ratioWH: trimmed.w / trimmed.h, opacity: 1 },
      name,
      blend,
      spread.id,
    );
  return plan.skipped.length ? t('{n} layers were left separate (photos, template text, or layers under a photo).', { n: plan.skipped.length }) : null;
}

// ---------------------------------------------------------------- a design handed to the image editor

/** The DPI a page design is drawn at: at most about 4,500 px wide, 72 … 300 (96 for social sizes). */
export function designDpi(pageCm: { w: number }, pages: number, size: string): number {
  if (isSocialSize(size)) return 96;
  return Math.max(72, Math.min(300, Math.floor((4500 * 2.54) / (pageCm.w * pages))));
}

/** A layer's name in the layered document. */
export function layerLabel(spread: Spread, key: string): string {
  const own = spread.layerNames?.[key];
  if (own) return own;
  if (isKind(key, 'frame')) return `${t('Photo')} ${layerIndex(key) + 1}`;
  if (isKind(key, 'addedText')) {
    const a = spread.addedTexts.find((x) => `a${x.id}` === key);
    const text = (a?.content ?? '').replace(/\s+/g, ' ').trim().slice(0, 40);
    return text || t('Text');
  }
  if (isKind(key, 'typo')) return t('Typo');
  if (isKind(key, 'element')) return t('Element');
  return t('Text');
}

let handing = false;

/** Hands a saved page design to the image editor as a layered document; the PSD path, or null. */
export async function openDesignInPhotoshop(path: string, name: string): Promise<string | null> {
  if (handing) return null;
  handing = true;
  try {
    return await handOver(path, name);
  } catch (e) {
    window.alert(e instanceof Error ? e.message : String(e));
    return null;
  } finally {
    handing = false;
  }
}

async function handOver(path: string, name: string): Promise<string | null> {
  const root = userRoot();
  if (!root) {
    window.alert(t('Set the Creative folder first (Settings) — the PSD is saved there.'));
    return null;
  }
  const design = JSON.parse(await readDesignFile(path)) as { kind?: string; spreads?: Spread[]; size?: string; bgColor?: string };
  const spread = design.kind === 'page-template' ? design.spreads?.[0] : undefined;
  if (!spread) {
    window.alert(t('This file is not a page template.'));
    return null;
  }
  const size = design.size ?? '';
  const pageCm = parseSizeCm(size);
  if (!pageCm) {
    window.alert(t('This template has no usable page size.'));
    return null;
  }
  const singleSize = isSinglePageSize(size);
  const pages = singleSize || spread.pages === 1 ? 1 : pagesOf(spread, (pageCm.w * 2) / pageCm.h, size);
  const single = pages === 1;
  const dpi = designDpi(pageCm, pages, size);
  const layout = { ...TEMPLATE, ratioWH: (pageCm.w * pages) / pageCm.h };
  const frameCount = Math.max(-1, ...Object.keys(spread.slotRects ?? {}).map(Number).filter(Number.isFinite)) + 1;
  const hidden = new Set(spread.hidden ?? []);
  const order = orderKeys(spread.zOrder, zKeysOf(spread, frameCount, 0)).filter((k) => !hidden.has(k));

  await ensureDesignStoreItems(spread);
  await ensureSpreadFonts(layout, spread).catch(() => {});
  let W = Math.round((dpi * pageCm.w * pages) / 2.54);
  let H = Math.round((dpi * pageCm.h) / 2.54);
  const layers: PsdLayerIn[] = [];
  for (const key of order) {
    const label = layerLabel(spread, key);
    if (isKind(key, 'frame')) {
      const slot = spread.slotRects?.[String(layerIndex(key))];
      if (!slot) continue;
      const r = { x: slot.x ?? 0, y: slot.y ?? 0, w: slot.w ?? 0, h: slot.h ?? 0, rotDeg: slot.rotDeg ?? 0 };
      const c = document.createElement('canvas');
      c.width = W;
      c.height = H;
      const g = c.getContext('2d')!;
      g.translate((r.x + r.w / 2) * W, (r.y + r.h / 2) * H);
      g.rotate((r.rotDeg * Math.PI) / 180);
      g.fillStyle = '#d4d4d4';
      g.fillRect((-r.w / 2) * W, (-r.h / 2) * H, r.w * W, r.h * H);
      const cut = await trimImage(c.toDataURL('image/png'));
      c.width = c.height = 0;
      if (cut) layers.push({ name: label, group: 'Image', x: cut.x, y: cut.y, png: cut.b64 });
      continue;
    }
    const { copy } = onlyLayers(spread, order, [key]);
    const res = await renderSpread(copy, layout, [], 'rgba(0,0,0,0)', dpi, 100, null, pageCm, 0, false, 0, '#ffffff', undefined, undefined, false, single, true);
    W = res.w;
    H = res.h;
    const cut = await trimImage(res.dataUrl);
    if (cut) layers.push({ name: label, group: isKind(key, 'element') ? 'Element' : 'Text', x: cut.x, y: cut.y, png: cut.b64 });
  }
  const bg = spread.bg?.color || design.bgColor || '#ffffff';
  const composite = document.createElement('canvas');
  composite.width = W;
  composite.height = H;
  const g = composite.getContext('2d')!;
  g.fillStyle = bg;
  g.fillRect(0, 0, W, H);
  const background = composite.toDataURL('image/png');
  for (const l of layers) g.drawImage(await loadImage(`data:image/png;base64,${l.png}`), l.x, l.y);
  const flat = composite.toDataURL('image/png');
  composite.width = composite.height = 0;
  const all: PsdLayerIn[] = [{ name: t('Background'), group: '', x: 0, y: 0, png: background.slice(background.indexOf(',') + 1) }, ...layers];
  const sep = root.includes('\\') ? '\\' : '/';
  const dir = `${root.replace(/[\\/]+$/, '')}${sep}PSD`;
  const out = await core.write_layered_psd({
    dir,
    name: `${fileNameSafe(name) || 'mau'}.psd`,
    width: W,
    height: H,
    layers: all,
    flat: flat.slice(flat.indexOf(',') + 1),
  });
  await openInEditor(out);
  return out;
}
