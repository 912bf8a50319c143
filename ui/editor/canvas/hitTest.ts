// Which layer a point of the stage (px) hits: the layer's box, or its
// content — opaque pixels of pictures, the lines of unwrapped texts, the
// parts of presets — and the picks built on them: the layers under a point
// topmost first, the marquee's hits, the frame and the element under a
// point (drops and menus), and the click rules (Alt-click cycling, a plain
// click over the selection, the layer a press drags). Pure over the plan of
// the drawn spread and a few sources (alpha masks, line widths).
import { isContentLocked } from '../../model/document/geometry';
import { isKind, layerKey } from '../../model/document/layerKey';
import type { Spread } from '../../model/document/types';
import type { Box } from '../../model/templates/types';
import type { Rect } from '../../views/scene/photoFit';
import type { LayerBox, LayerItem, ScenePlan, SceneItem } from '../../views/scene/types';
import { elementUnder } from './libraryDrop';

export type Probe = 'hit' | 'miss' | 'unknown';

/** The alpha channel of a picture, drawn small (row by row, w × h bytes). */
export interface AlphaMask {
  w: number;
  h: number;
  alpha: ArrayLike<number>;
}

export interface PickSources {
  /** A picture's alpha mask, or "unknown" while it is built or when it failed. */
  mask(url: string): AlphaMask | 'unknown';
  /** The drawn widths of an unwrapped live text's lines and its alignment. */
  lines?(key: string): { widths: number[]; align: string } | null;
  /** A preset layer's text part (its line count) and its texts' boxes (fractions of the preset). */
  typo?(key: string): { textLines?: number; textBoxes?: Box[] } | null;
}

const MASK_ALPHA = 24;

/** The point turned back by the layer's rotation about its pivot. */
export function toLocal(b: Pick<LayerBox, 'rotDeg' | 'pivot'>, x: number, y: number): { x: number; y: number } {
  if (!b.rotDeg) return { x, y };
  const a = (-b.rotDeg * Math.PI) / 180;
  const dx = x - b.pivot.x;
  const dy = y - b.pivot.y;
  return { x: b.pivot.x + dx * Math.cos(a) - dy * Math.sin(a), y: b.pivot.y + dx * Math.sin(a) + dy * Math.cos(a) };
}

const inRect = (r: Rect, x: number, y: number, grow = 0) => x >= r.x - grow && x <= r.x + r.w + grow && y >= r.y - grow && y <= r.y + r.h + grow;

/**
 * Whether any mask pixel within the radius of (u, v) is opaque: the radius
 * is 2 mask px, at least `frac` of the mask's shorter side, at least 3
 * screen px (the picture is `drawnW` px wide on screen), at most 64.
 */
export function maskHit(m: AlphaMask, u: number, v: number, frac: number, drawnW: number): Probe {
  const perPx = drawnW > 0 ? m.w / drawnW : 1;
  const r = Math.min(64, Math.max(2, frac * Math.min(m.w, m.h), 3 * perPx));
  const cx = u * m.w;
  const cy = v * m.h;
  const x0 = Math.max(0, Math.floor(cx - r));
  const x1 = Math.min(m.w - 1, Math.ceil(cx + r));
  const y0 = Math.max(0, Math.floor(cy - r));
  const y1 = Math.min(m.h - 1, Math.ceil(cy + r));
  for (let y = y0; y <= y1; y++)
    for (let x = x0; x <= x1; x++) {
      if ((x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 > r * r) continue;
      if (m.alpha[y * m.w + x]! > MASK_ALPHA) return 'hit';
    }
  return 'miss';
}

export interface Picker {
  boxAt(key: string, x: number, y: number): boolean;
  contentAt(key: string, x: number, y: number): boolean;
  /** The visible layers whose content is at the point, topmost first. */
  layersAt(x: number, y: number): string[];
  /** `layersAt`, or when that is empty the visible layers whose box holds the point (3 px around), topmost first. */
  layersNear(x: number, y: number): string[];
  zIndex(key: string): number;
  /** The visible layers whose rotated bounding box meets the rectangle (fractions of the stage). */
  marqueeHits(r: Rect): string[];
  /** The smallest frame holding the point (fractions), not hidden and not content-locked; `photo`: holding a photo. */
  frameAt(fx: number, fy: number, photo?: boolean): number | null;
  /** The element a dropped element replaces at the point (px), if any. */
  elementAt(x: number, y: number): string | null;
}

type PlanPart = Pick<ScenePlan, 'W' | 'H' | 'boxes' | 'zOrder' | 'frames' | 'items'>;

/** Every drawn layer by its key, also those inside a clip chain. */
export function itemsByKey(items: readonly SceneItem[]): Map<string, LayerItem> {
  const out = new Map<string, LayerItem>();
  for (const it of items) {
    if (it.type === 'layer') out.set(it.key, it);
    else if (it.type === 'chain') for (const l of [it.base, ...it.members]) out.set(l.key, l);
  }
  return out;
}

export function makePicker(plan: PlanPart, spread: Spread, src: PickSources): Picker {
  const items = itemsByKey(plan.items);
  const hidden = new Set(spread.hidden ?? []);
  const visible = (k: string) => !hidden.has(k) && plan.boxes.has(k);
  const top = [...plan.zOrder].reverse();

  const imageTest = (url: string | undefined, rect: Rect, lx: number, ly: number, frac: number): Probe => {
    if (!inRect(rect, lx, ly, 3)) return 'miss';
    if (!url) return 'unknown';
    const m = src.mask(url);
    if (m === 'unknown') return 'unknown';
    return maskHit(m, (lx - rect.x) / Math.max(1e-6, rect.w), (ly - rect.y) / Math.max(1e-6, rect.h), frac, rect.w);
  };

  const boxAt = (key: string, x: number, y: number) => {
    const b = plan.boxes.get(key);
    if (!b) return false;
    const p = toLocal(b, x, y);
    return inRect(b.rect, p.x, p.y, 2);
  };

  const contentAt = (key: string, x: number, y: number): boolean => {
    const b = plan.boxes.get(key);
    const item = items.get(key);
    if (!b) return false;
    const p = toLocal(b, x, y);
    const n = item?.node;
    if (n?.kind === 'layoutText' && n.mode === 'image' && n.image) {
      const r = n.image.rect;
      const q = toLocal({ rotDeg: n.image.rotDeg, pivot: { x: r.x + r.w / 2, y: r.y + r.h / 2 } }, x, y);
      return imageTest(n.image.url, r, q.x, q.y, 0) !== 'miss';
    }
    if (n?.kind === 'element' && !n.vector && n.image) return imageTest(n.image, b.rect, p.x, p.y, 0) !== 'miss';
    if (n?.kind === 'typo') {
      if (!inRect(b.rect, p.x, p.y, 3)) return false;
      const info = src.typo?.(key) ?? null;
      if (n.images.length) {
        const frac = info?.textLines ? 0.12 / info.textLines : 0;
        const answers = n.images.map((u) => imageTest(u, b.rect, p.x, p.y, frac));
        return !answers.every((a) => a === 'miss');
      }
      if (n.texts.length && info?.textBoxes?.length) {
        const u = (p.x - b.rect.x) / Math.max(1e-6, b.rect.w);
        const v = (p.y - b.rect.y) / Math.max(1e-6, b.rect.h);
        return info.textBoxes.some((t) => u >= t.x - 0.01 && u <= t.x + t.w + 0.01 && v >= t.y - 0.01 && v <= t.y + t.h + 0.01);
      }
      return inRect(b.rect, p.x, p.y, 2);
    }
    const live = n?.kind === 'text' ? n : n?.kind === 'layoutText' && n.mode === 'live' ? n.live : undefined;
    const lines = live && live.block.wrap === 'none' && !live.arc ? src.lines?.(key) : null;
    if (lines && lines.widths.length) {
      const r = b.rect;
      if (!inRect(r, p.x, p.y, 3)) return false;
      const count = lines.widths.length;
      const lineH = r.h / count;
      const i = Math.min(count - 1, Math.max(0, Math.floor((p.y - r.y) / Math.max(1e-6, lineH))));
      const widest = Math.max(...lines.widths, 1e-6);
      const w = (r.w * lines.widths[i]!) / widest;
      const x0 = lines.align === 'right' ? r.x + r.w - w : lines.align === 'center' ? r.x + (r.w - w) / 2 : r.x;
      const grow = Math.max(3, 0.12 * lineH);
      return p.x >= x0 - grow && p.x <= x0 + w + grow;
    }
    return inRect(b.rect, p.x, p.y, 2);
  };

  const layersAt = (x: number, y: number) => top.filter((k) => visible(k) && contentAt(k, x, y));

  const frames = new Map(plan.frames.map((f) => [f.index, f]));

  return {
    boxAt,
    contentAt,
    layersAt,
    layersNear(x, y) {
      const hits = layersAt(x, y);
      if (hits.length) return hits;
      return top.filter((k) => visible(k) && inRect(plan.boxes.get(k)!.bounds, x, y, 3));
    },
    zIndex: (key) => plan.zOrder.indexOf(key),
    marqueeHits(r) {
      const m = { x: r.x * plan.W, y: r.y * plan.H, w: r.w * plan.W, h: r.h * plan.H };
      return plan.zOrder.filter((k) => {
        if (!visible(k)) return false;
        const b = plan.boxes.get(k)!.bounds;
        return b.x <= m.x + m.w && m.x <= b.x + b.w && b.y <= m.y + m.h && m.y <= b.y + b.h;
      });
    },
    frameAt(fx, fy, photo = false) {
      const x = fx * plan.W;
      const y = fy * plan.H;
      let best: number | null = null;
      let area = Infinity;
      for (const f of frames.values()) {
        const key = layerKey('frame', f.index);
        if (hidden.has(key) || isContentLocked(spread, key)) continue;
        if (photo && !spread.imageIds[f.index]) continue;
        const r = f.rect;
        const p = toLocal({ rotDeg: f.rotDeg, pivot: { x: r.x + r.w / 2, y: r.y + r.h / 2 } }, x, y);
        if (!inRect(r, p.x, p.y)) continue;
        if (r.w * r.h < area) {
          area = r.w * r.h;
          best = f.index;
        }
      }
      return best;
    },
    elementAt: (x, y) => elementUnder(plan, spread.hidden ?? [], (k) => isContentLocked(spread, k), x, y),
  };
}

// ---------------------------------------------------------------- click rules

/**
 * Alt-click: within 5 px of the previous Alt-click, with the layer selected
 * at the press among the hits, the next hit after it (wrapping); otherwise
 * the topmost.
 */
export function altCycle(hits: readonly string[], selectedAtPress: string | null, samePlace: boolean): string | null {
  if (!hits.length) return null;
  const at = selectedAtPress ? hits.indexOf(selectedAtPress) : -1;
  if (samePlace && at >= 0) return hits[(at + 1) % hits.length]!;
  return hits[0]!;
}

/**
 * A plain click while a layer is selected: the topmost hit that is not
 * locked whole, when it differs from the selection and either the
 * selection's content is not under the point or the selection is among the
 * hits; otherwise nothing changes.
 */
export function plainClickTarget(hits: readonly string[], selected: string | null, lockedAll: (k: string) => boolean, selectedUnder: boolean): string | null {
  if (!selected) return null;
  const t = hits.find((k) => !lockedAll(k));
  if (!t || t === selected) return null;
  return !selectedUnder || hits.includes(selected) ? t : null;
}

/**
 * The layer a press drags: when a selection other than a frame holds the
 * point in its box, the first hit above it in the stacking order, or the
 * selection itself; otherwise the topmost hit.
 */
export function pressTarget(hits: readonly string[], selected: string | null, selectedHolds: boolean, zIndex: (k: string) => number): string | null {
  if (selected && !isKind(selected, 'frame') && selectedHolds) {
    const z = zIndex(selected);
    return hits.find((k) => zIndex(k) > z) ?? selected;
  }
  return hits[0] ?? null;
}
