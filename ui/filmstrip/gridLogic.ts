// The spread grid's geometry: column width, the frame boxes of a spread in
// its 0-to-1 coordinates, and which frame lies under a point of a thumbnail.
import { isContentLocked } from '../model/document/geometry';
import { layerKey } from '../model/document/layerKey';
import { frameIndexesOf, frameRectOf } from '../model/document/model';
import type { Spread } from '../model/document/types';
import { getTemplate } from '../model/templates/model';
import { cardAspect } from './stripLogic';

export const GRID_DRAG_THRESHOLD = 5;
export const SWAP_EDGE = 48;
export const SWAP_SCROLL = 14;
export const REORDER_EDGE = 56;

/** The aspect of the grid's cards: the first spread that is not a cover, else the first; 1.43 with none. */
export function gridAspect(spreads: readonly Spread[], size: string | null | undefined): number {
  const sp = spreads.find((s) => !s.isCover) ?? spreads[0];
  return sp ? cardAspect(sp, size) : 1.43;
}

export const columnWidth = (aspect: number): number => Math.round(Math.min(260, Math.max(150, 180 * aspect)));

export interface FrameBox {
  slot: number;
  x: number;
  y: number;
  w: number;
  h: number;
}

/** A rectangle with all four numbers, or nothing. */
export function completeRect(r: { x?: number; y?: number; w?: number; h?: number } | undefined): { x: number; y: number; w: number; h: number } | undefined {
  if (!r) return undefined;
  const { x, y, w, h } = r;
  return Number.isFinite(x) && Number.isFinite(y) && Number.isFinite(w) && Number.isFinite(h) ? { x: x!, y: y!, w: w!, h: h! } : undefined;
}

/** The spread's frames as boxes inside its padding; deleted, hidden and incomplete ones left out. */
export function frameBoxes(spread: Spread, size: string | null | undefined): FrameBox[] {
  const a = cardAspect(spread, size);
  const p = Math.max(0, Number(spread.padding) || 0);
  const deleted = new Set(spread.deletedSlots ?? []);
  const hidden = new Set(spread.hidden ?? []);
  const out: FrameBox[] = [];
  for (const i of frameIndexesOf(spread, getTemplate(spread.templateId)?.slots?.length ?? 0)) {
    if (deleted.has(i) || hidden.has(layerKey('frame', i))) continue;
    const r = completeRect(frameRectOf(spread, size, i));
    if (!r) continue;
    out.push({
      slot: i,
      x: p / a + r.x * (1 - (2 * p) / a),
      y: p + r.y * (1 - 2 * p),
      w: r.w * (1 - (2 * p) / a),
      h: r.h * (1 - 2 * p),
    });
  }
  return out;
}

/** The smallest box holding the point (the first on ties), or nothing. */
export function frameAt(boxes: readonly FrameBox[], x: number, y: number): FrameBox | undefined {
  let best: FrameBox | undefined;
  for (const b of boxes) {
    if (x < b.x || y < b.y || x > b.x + b.w || y > b.y + b.h) continue;
    if (!best || b.w * b.h < best.w * best.h) best = b;
  }
  return best;
}

/** The rectangle an image of aspect `img` takes when contained in a box. */
export function containedRect(boxW: number, boxH: number, img: number): { x: number; y: number; w: number; h: number } {
  if (!(img > 0) || !(boxW > 0) || !(boxH > 0)) return { x: 0, y: 0, w: boxW, h: boxH };
  if (boxW / boxH > img) {
    const w = boxH * img;
    return { x: (boxW - w) / 2, y: 0, w, h: boxH };
  }
  const h = boxW / img;
  return { x: 0, y: (boxH - h) / 2, w: boxW, h };
}

/** Whether a swap can start from this frame: it holds a photo and its content is not locked. */
export const canSwapFrom = (spread: Spread, slot: number): boolean => !!spread.imageIds[slot] && !isContentLocked(spread, layerKey('frame', slot));
export const canSwapTo = (spread: Spread, slot: number): boolean => !isContentLocked(spread, layerKey('frame', slot));
