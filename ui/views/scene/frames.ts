// Where a spread's photo frames are drawn on a surface of W × H px: the
// layout placed on the stage, shrunk by the spread's padding, its frames
// overridden by the spread's own rectangles (gaps between the others closed
// for plain layouts), the drawn frames after them, and every frame inset by
// half the photo gap except a full-bleed one. Pure; the canvas, the handles
// and the export renderer all read frames from here.
import { frameIndexesOf } from '../../model/document/model';
import { isDesignedOrStore } from '../../model/document/geometry';
import type { SlotRect, Spread } from '../../model/document/types';
import { snapFrameGaps } from '../../model/templates/autolayout';
import type { Template, TemplateSlot } from '../../model/templates/types';
import type { Rect } from './photoFit';

export interface FrameGeom {
  index: number;
  /** Its rectangle as fractions of the inner layout area, before the gap. */
  frac: Rect;
  /** Drawn rectangle, px. */
  rect: Rect;
  rotDeg: number;
  shape?: string;
  /** The layout's slot, for layout frames. */
  slot?: TemplateSlot;
  /** The frame's own rectangle record, if any. */
  own?: SlotRect;
  drawn: boolean;
  fullBleed: boolean;
}

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const completeRect = (r: SlotRect | undefined): r is SlotRect & Rect => !!r && [r.x, r.y, r.w, r.h].every(finite);

/** The inner layout area: the padding × H cut from every side. */
export function innerArea(spread: Spread, W: number, H: number): Rect {
  const p = finite(spread.padding) ? Math.max(0, spread.padding) * H : 0;
  return { x: p, y: p, w: Math.max(0, W - 2 * p), h: Math.max(0, H - 2 * p) };
}

/**
 * The frames of a spread, in frame order, on a W × H px surface. `layout`
 * is the layout as placed on the stage (`tplGeomOf`), or none.
 */
export function frameGeometry(spread: Spread, layout: Template | undefined, W: number, H: number): FrameGeom[] {
  const slots = layout?.slots ?? [];
  const own = spread.slotRects ?? {};
  const deleted = new Set(spread.deletedSlots ?? []);
  const inner = innerArea(spread, W, H);
  const aspect = inner.h > 0 ? inner.w / inner.h : 1;
  // Layout frames with their overrides.
  let fracs: Rect[] = slots.map((s, i) => {
    const o = own[i];
    return { x: finite(o?.x) ? o.x : s.x, y: finite(o?.y) ? o.y : s.y, w: finite(o?.w) ? o.w : s.w, h: finite(o?.h) ? o.h : s.h };
  });
  const fixed = slots.map((_, i) => completeRect(own[i]));
  if (layout && slots.length >= 2 && fixed.some((f) => !f) && !isDesignedOrStore(layout)) fracs = snapFrameGaps(fracs, fixed, aspect);
  const out: FrameGeom[] = [];
  for (const i of frameIndexesOf(spread, slots.length)) {
    if (deleted.has(i)) continue;
    const drawn = i >= slots.length;
    const o = own[i];
    if (drawn && !completeRect(o)) continue;
    const frac = drawn ? { x: o!.x as number, y: o!.y as number, w: o!.w as number, h: o!.h as number } : fracs[i];
    const slot = drawn ? undefined : slots[i];
    const rot = finite(o?.rotDeg) ? o!.rotDeg : finite(slot?.rotDeg) ? slot!.rotDeg! : 0;
    out.push({ index: i, frac, rect: { x: 0, y: 0, w: 0, h: 0 }, rotDeg: rot, shape: typeof o?.shape === 'string' ? o.shape : undefined, slot, own: o, drawn, fullBleed: false });
  }
  // The full-bleed frame: the largest, spanning the full height, 1.35 times the next.
  const byArea = [...out].sort((a, b) => b.frac.w * b.frac.h - a.frac.w * a.frac.h);
  const first = byArea[0];
  if (first && first.frac.h >= 0.999) {
    const second = byArea[1];
    if (!second || first.frac.w * first.frac.h >= 1.35 * second.frac.w * second.frac.h) first.fullBleed = true;
  }
  const gap = finite(spread.margin) ? Math.max(0, spread.margin) * H : 0;
  for (const f of out) {
    const inset = f.fullBleed ? 0 : gap / 2;
    let x = inner.x + f.frac.x * inner.w + inset;
    let y = inner.y + f.frac.y * inner.h + inset;
    let w = f.frac.w * inner.w - 2 * inset;
    let h = f.frac.h * inner.h - 2 * inset;
    if (w < 4) {
      x -= (4 - w) / 2;
      w = 4;
    }
    if (h < 4) {
      y -= (4 - h) / 2;
      h = 4;
    }
    f.rect = { x, y, w, h };
  }
  return out;
}
