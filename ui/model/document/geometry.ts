// Layout placement on a spread's stage, frame clip outlines, layer locks and
// small geometric helpers shared by the editors. Nothing here holds state
// apart from the placement memo.
import { isSinglePageSize, parseSizeCm } from '../templates/sizes';
import type { Box, Shadow, Template, TemplateText, TextRun } from '../templates/types';
import { kindOf, layerId, layerIndex, layerKey, type LayerKind } from './layerKey';
import type { AddedText, ElementLayer, LayerLock, SlotTransform, Spread, TextEdit, TypoLayer } from './types';

// ---------------------------------------------------------------- placement

const LN_112 = Math.log(1.12);
const LN_103 = Math.log(1.03);
const ALWAYS_LETTERBOX = new Set(['30x45', '25x38']);

export function letterbox(a: number, b: number): Box | undefined {
  if (!(a > 0) || !(b > 0) || Math.abs(Math.log(a / b)) <= LN_103) return undefined;
  if (b > a) return { x: (1 - a / b) / 2, y: 0, w: a / b, h: 1 };
  return { x: 0, y: (1 - b / a) / 2, w: 1, h: b / a };
}

export function isOnePageLayout(layout: Template): boolean {
  if (layout.size === 'psc') return !((layout.ratioWH ?? 0) >= 1.2);
  return layout.kind === 'cover' || layout.size === 'social' || isSinglePageSize(layout.size);
}

export function ratiosMismatch(a: number, b: number, onePage: boolean): boolean {
  return a > 0 && b > 0 && (onePage || a < 1) && Math.abs(Math.log(a / b)) > LN_112;
}

export function isDesignedLayout(layout: Template): boolean {
  return (
    layout.source === 'velmar' ||
    !!(layout.bg || layout.fg || layout.textBg || layout.textFg) ||
    !!layout.elements?.length
  );
}

export function isDesignedOrStore(layout: Template): boolean {
  return isDesignedLayout(layout) || layout.id.startsWith('sb/');
}

function alwaysLetterboxes(size: string): boolean {
  if (ALWAYS_LETTERBOX.has(size)) return true;
  const s = size.trim().toLowerCase();
  return s.endsWith('cm');
}

/**
 * The part of the stage the layout occupies, or nothing when it fills the
 * whole stage.
 */
export function placementRect(
  layout: Template,
  size: string | null | undefined,
  pages?: number,
  side?: 'left' | 'right',
  onePageFlag = false,
): Box | undefined {
  const page = parseSizeCm(size);
  if (!page || !size) return undefined;
  const natural = isSinglePageSize(size) ? 1 : (layout.ratioWH ?? 0) >= 1 ? 2 : 1;
  const count = pages ?? natural;
  const b = (page.w * count) / page.h;
  const a = layout.ratioWH > 0 ? layout.ratioWH : b;
  const onePage = onePageFlag || isOnePageLayout(layout);
  if (count === 2 && side && ratiosMismatch(a, b, onePage)) {
    const r = letterbox(a, b / 2) ?? { x: 0, y: 0, w: 1, h: 1 };
    return { x: side === 'right' ? 0.5 + r.x / 2 : r.x / 2, y: r.y, w: r.w / 2, h: r.h };
  }
  if (isDesignedLayout(layout) || alwaysLetterboxes(size)) return letterbox(a, b);
  return undefined;
}

const mapX = (r: Box, x: number) => r.x + x * r.w;
const mapY = (r: Box, y: number) => r.y + y * r.h;

function mapBox<T extends { x: number; y: number; w: number; h: number }>(b: T, r: Box): T {
  return { ...b, x: mapX(r, b.x), y: mapY(r, b.y), w: b.w * r.w, h: b.h * r.h };
}

function scaleShadow(s: Shadow, k: number): Shadow {
  const out: Shadow = { ...s, dx: s.dx * k, dy: s.dy * k, blur: s.blur * k };
  if (s.grow !== undefined) out.grow = s.grow * k;
  return out;
}

function mapRun(run: TextRun, k: number): TextRun {
  const out = { ...run };
  if (typeof run.sizeFrac === 'number') out.sizeFrac = run.sizeFrac * k;
  if (typeof run.leading === 'number') out.leading = run.leading * k;
  if (typeof run.baselineShift === 'number') out.baselineShift = run.baselineShift * k;
  return out;
}

function mapText(t: TemplateText, r: Box): TemplateText {
  const out = mapBox(t, r);
  if (t.img) out.img = mapBox(t.img, r);
  if (t.paraBox) out.paraBox = mapBox(t.paraBox, r);
  if (t.rotBox) out.rotBox = { cx: mapX(r, t.rotBox.cx), cy: mapY(r, t.rotBox.cy), w: t.rotBox.w * r.w, h: t.rotBox.h * r.h };
  if (typeof t.fontSizeFrac === 'number') out.fontSizeFrac = t.fontSizeFrac * r.h;
  if (Array.isArray(t.runs)) out.runs = t.runs.map((run) => mapRun(run, r.h));
  return out;
}

const placed = new WeakMap<Template, Map<string, Template>>();
const r5 = (v: number) => Math.round(v * 1e5) / 1e5;

/** The layout with everything mapped into the rectangle (memoised). */
export function placeTemplate(layout: Template, rect: Box | undefined): Template {
  if (!rect) return layout;
  const key = `${r5(rect.x)},${r5(rect.y)},${r5(rect.w)},${r5(rect.h)}`;
  let memo = placed.get(layout);
  if (!memo) placed.set(layout, (memo = new Map()));
  const hit = memo.get(key);
  if (hit) return hit;
  const out: Template = {
    ...layout,
    slots: layout.slots.map((s) => {
      const m = mapBox(s, rect);
      if (s.shadow) m.shadow = scaleShadow(s.shadow, rect.h);
      return m;
    }),
  };
  if (layout.texts) out.texts = layout.texts.map((t) => mapText(t, rect));
  if (layout.elements) out.elements = layout.elements.map((e) => mapBox(e, rect));
  if (layout.slotShadow) out.slotShadow = scaleShadow(layout.slotShadow, rect.h);
  memo.set(key, out);
  return out;
}

// ---------------------------------------------------------------- frame shapes

export const FRAME_SHAPES = [
  { id: 'rect', glyph: '▭' },
  { id: 'rounded', glyph: '▢' },
  { id: 'ellipse', glyph: '⬭' },
  { id: 'circle', glyph: '◯' },
  { id: 'arch', glyph: '⌓' },
  { id: 'heart', glyph: '♥' },
  { id: 'hexagon', glyph: '⬡' },
  { id: 'diamond', glyph: '◆' },
  { id: 'star', glyph: '★' },
  { id: 'sparkle', glyph: '✦' },
] as const;

export type FrameShape = (typeof FRAME_SHAPES)[number]['id'];

export const DEFAULT_VECTOR = Object.freeze({
  shape: 'rect',
  fill: '#d9cbb8',
  stroke: null,
  strokeFrac: 0.003,
  radiusFrac: 0,
});

export type PathOp =
  | ['M', number, number]
  | ['L', number, number]
  | ['C', number, number, number, number, number, number]
  | ['Q', number, number, number, number]
  | ['arc', number, number, number, number, number]
  | ['ellipse', number, number, number, number]
  | ['Z'];

export type ClipOutline = { kind: 'rect'; x: number; y: number; w: number; h: number } | { kind: 'path'; ops: PathOp[] };

/** Corner radii in pixels: four when they differ, else one. */
export function frameRadii(
  frame: { radiiPt?: number[]; radiusPt?: number },
  ptToPx: number,
  w: number,
  h: number,
): number | [number, number, number, number] {
  const cap = Math.min(w, h) / 2;
  const px = (v: number | undefined) => Math.min(cap, Math.max(0, (Number.isFinite(v) ? (v as number) : 0) * ptToPx));
  const r = frame.radiiPt;
  if (Array.isArray(r) && r.length === 4 && r.some((v) => v !== r[0]))
    return [px(r[0]), px(r[1]), px(r[2]), px(r[3])];
  return px(Array.isArray(r) && r.length ? r[0] : frame.radiusPt);
}

function roundedRectOps(x: number, y: number, w: number, h: number, radii: [number, number, number, number]): PathOp[] {
  const [tl, tr, br, bl] = radii.map((r) => (r > 0.5 ? r : 0));
  const ops: PathOp[] = [['M', x + tl, y], ['L', x + w - tr, y]];
  if (tr) ops.push(['arc', x + w - tr, y + tr, tr, -Math.PI / 2, 0]);
  ops.push(['L', x + w, y + h - br]);
  if (br) ops.push(['arc', x + w - br, y + h - br, br, 0, Math.PI / 2]);
  ops.push(['L', x + bl, y + h]);
  if (bl) ops.push(['arc', x + bl, y + h - bl, bl, Math.PI / 2, Math.PI]);
  ops.push(['L', x, y + tl]);
  if (tl) ops.push(['arc', x + tl, y + tl, tl, Math.PI, (3 * Math.PI) / 2]);
  ops.push(['Z']);
  return ops;
}

export function frameOutline(
  shape: string | undefined,
  x: number,
  y: number,
  w: number,
  h: number,
  radius: number | number[] = 0,
): ClipOutline {
  const s = shape ?? 'rect';
  if (Array.isArray(radius) && radius.length === 4 && (s === 'rect' || s === 'rounded'))
    return { kind: 'path', ops: roundedRectOps(x, y, w, h, radius as [number, number, number, number]) };
  let r = Array.isArray(radius) ? Math.max(0, ...radius) : radius;
  const cx = x + w / 2;
  const cy = y + h / 2;
  switch (s) {
    case 'ellipse':
      return { kind: 'path', ops: [['ellipse', cx, cy, w / 2, h / 2], ['Z']] };
    case 'circle':
      return { kind: 'path', ops: [['arc', cx, cy, Math.min(w, h) / 2, 0, 2 * Math.PI], ['Z']] };
    case 'arch':
      return {
        kind: 'path',
        ops: [['M', x, y + h], ['L', x, y + w / 2], ['arc', cx, y + w / 2, w / 2, Math.PI, 2 * Math.PI], ['L', x + w, y + h], ['Z']],
      };
    case 'heart':
      return {
        kind: 'path',
        ops: [
          ['M', cx, y + h],
          ['C', x - 0.02 * w, y + 0.55 * h, x + 0.05 * w, y + 0.02 * h, cx, y + 0.3 * h],
          ['C', x + 0.95 * w, y + 0.02 * h, x + 1.02 * w, y + 0.55 * h, cx, y + h],
          ['Z'],
        ],
      };
    case 'star': {
      const ops: PathOp[] = [];
      for (let i = 0; i < 10; i++) {
        const k = i % 2 === 0 ? 1 : 0.4;
        const a = -Math.PI / 2 + (i * Math.PI) / 5;
        ops.push([i === 0 ? 'M' : 'L', cx + (w / 2) * k * Math.cos(a), cy + (h / 2) * k * Math.sin(a)] as PathOp);
      }
      ops.push(['Z']);
      return { kind: 'path', ops };
    }
    case 'sparkle':
      return {
        kind: 'path',
        ops: [['M', cx, y], ['Q', cx, cy, x + w, cy], ['Q', cx, cy, cx, y + h], ['Q', cx, cy, x, cy], ['Q', cx, cy, cx, y], ['Z']],
      };
    case 'diamond':
      return { kind: 'path', ops: [['M', cx, y], ['L', x + w, cy], ['L', cx, y + h], ['L', x, cy], ['Z']] };
    case 'hexagon':
      return {
        kind: 'path',
        ops: [
          ['M', x + 0.25 * w, y],
          ['L', x + 0.75 * w, y],
          ['L', x + w, y + h / 2],
          ['L', x + 0.75 * w, y + h],
          ['L', x + 0.25 * w, y + h],
          ['L', x, y + h / 2],
          ['Z'],
        ],
      };
    default:
      if (s === 'rounded') r = Math.max(r, 0.12 * Math.min(w, h));
      if (r <= 0.5) return { kind: 'rect', x, y, w, h };
      return { kind: 'path', ops: roundedRectOps(x, y, w, h, [r, r, r, r]) };
  }
}

/** Plays an outline onto a 2D context (canvas or Konva scene context). */
export function traceOutline(ctx: CanvasPath, outline: ClipOutline): void {
  if (outline.kind === 'rect') {
    ctx.rect(outline.x, outline.y, outline.w, outline.h);
    return;
  }
  for (const op of outline.ops) {
    switch (op[0]) {
      case 'M': ctx.moveTo(op[1], op[2]); break;
      case 'L': ctx.lineTo(op[1], op[2]); break;
      case 'C': ctx.bezierCurveTo(op[1], op[2], op[3], op[4], op[5], op[6]); break;
      case 'Q': ctx.quadraticCurveTo(op[1], op[2], op[3], op[4]); break;
      case 'arc': ctx.arc(op[1], op[2], op[3], op[4], op[5]); break;
      case 'ellipse': ctx.ellipse(op[1], op[2], op[3], op[4], 0, 0, 2 * Math.PI); break;
      case 'Z': ctx.closePath(); break;
    }
  }
}

// ---------------------------------------------------------------- locks

export type LockFlag = 'position' | 'content' | 'all';

export function lockOf(spread: Spread | null | undefined, key: string): LayerLock | undefined {
  return spread?.locks?.[key];
}

export function isPositionLocked(spread: Spread | null | undefined, key: string): boolean {
  const l = lockOf(spread, key);
  return !!(l && (l.position || l.all));
}

export function isContentLocked(spread: Spread | null | undefined, key: string): boolean {
  const l = lockOf(spread, key);
  return !!(l && (l.content || l.all));
}

/** Sets or clears one flag on keys; entries without flags and an empty map go. */
export function setLockFlag(spread: Spread, keys: string[], flag: LockFlag, on: boolean): Spread {
  const locks: Record<string, LayerLock> = { ...(spread.locks ?? {}) };
  for (const k of keys) {
    const next: LayerLock = { ...(locks[k] ?? {}) };
    if (on) next[flag] = true;
    else delete next[flag];
    if (next.position || next.content || next.all) locks[k] = next;
    else delete locks[k];
  }
  const out = { ...spread };
  if (Object.keys(locks).length) out.locks = locks;
  else delete out.locks;
  return out;
}

export const TEXT_EDIT_POSITION = ['dx', 'dy', 'rotDeg', 'scaleX', 'scaleY', 'sizeScale'] as const;
export const ADDED_TEXT_POSITION = ['x', 'y', 'rotDeg', 'scaleX', 'scaleY', 'sizeFrac', 'boxW'] as const;
export const TYPO_POSITION = ['x', 'y', 'w', 'rotDeg', 'scaleX', 'scaleY'] as const;
export const ELEMENT_POSITION = ['x', 'y', 'w', 'ratioWH', 'rotDeg', 'scaleX', 'scaleY'] as const;
export const ELEMENT_CONTENT = ['vector', 'elementId', 'src', 'srcPath', 'tone'] as const;

type Obj = Record<string, unknown>;

function copyFields(target: Obj, source: Obj | undefined, fields: readonly string[]): void {
  for (const f of fields) {
    if (source && f in source && source[f] !== undefined) target[f] = source[f];
    else delete target[f];
  }
}

function otherFields(a: Obj | undefined, b: Obj | undefined, position: readonly string[]): string[] {
  const keys = new Set([...Object.keys(a ?? {}), ...Object.keys(b ?? {})]);
  return [...keys].filter((k) => k !== 'id' && !position.includes(k));
}

function restoreLayer<T extends Obj>(prevL: T, nextL: T, lock: LayerLock, position: readonly string[], content?: readonly string[]): T {
  if (lock.all) return prevL;
  const out: Obj = { ...nextL };
  if (lock.position) copyFields(out, prevL, position);
  if (lock.content) copyFields(out, prevL, content ?? otherFields(prevL, nextL, position));
  return out as T;
}

/** Structural equality that ignores key order and treats absent and undefined alike. */
export function same(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  if (Array.isArray(a)) {
    const bb = b as unknown[];
    return a.length === bb.length && a.every((v, i) => same(v, bb[i]));
  }
  const ao = a as Obj;
  const bo = b as Obj;
  const keys = new Set([...Object.keys(ao), ...Object.keys(bo)]);
  for (const k of keys) if (!same(ao[k], bo[k])) return false;
  return true;
}

function enforceList<T extends { id: string }>(
  prevList: T[] | undefined,
  nextList: T[] | undefined,
  kind: LayerKind,
  locks: Record<string, LayerLock>,
  position: readonly string[],
  content?: readonly string[],
): T[] | undefined {
  if (!prevList || !prevList.length) return nextList;
  let changed = false;
  const result = [...(nextList ?? [])];
  prevList.forEach((prevL, prevIndex) => {
    const lock = locks[layerKey(kind, prevL.id)];
    if (!lock) return;
    const i = result.findIndex((l) => l.id === prevL.id);
    if (i < 0) {
      if (lock.all) {
        result.splice(Math.min(prevIndex, result.length), 0, prevL);
        changed = true;
      }
      return;
    }
    const fixed = restoreLayer(prevL as unknown as Obj, result[i] as unknown as Obj, lock, position, content) as unknown as T;
    if (!same(fixed, result[i])) {
      result[i] = fixed;
      changed = true;
    }
  });
  return changed ? result : nextList;
}

/**
 * Undoes changes to locked layers between two versions of a spread. Applies
 * only while the locks themselves and the layout stayed the same.
 */
export function enforceLocks(prev: Spread | null | undefined, next: Spread): Spread {
  if (!prev || !prev.locks || next.locks !== prev.locks || next.templateId !== prev.templateId) return next;
  const locks = prev.locks;
  let out: Spread = next;
  const edit = (patch: Partial<Spread>) => {
    out = { ...out, ...patch };
  };
  for (const [key, lock] of Object.entries(locks)) {
    const kind = kindOf(key);
    if (kind === 'frame') {
      const i = layerIndex(key);
      if (!Number.isInteger(i)) continue;
      if (lock.position || lock.all) {
        const was = prev.slotRects?.[i];
        const now = out.slotRects?.[i];
        if (!same(was, now)) {
          const rects = { ...(out.slotRects ?? {}) };
          if (was) rects[i] = was;
          else delete rects[i];
          edit({ slotRects: rects });
        }
      }
      if (lock.content || lock.all) {
        const was = prev.imageIds[i] ?? '';
        if ((out.imageIds[i] ?? '') !== was) {
          const ids = [...out.imageIds];
          while (ids.length <= i) ids.push('');
          ids[i] = was;
          edit({ imageIds: ids });
        }
        const tf = prev.transforms[i];
        if (!same(tf, out.transforms[i])) {
          const tfs = { ...out.transforms };
          if (tf) tfs[i] = tf;
          else delete tfs[i];
          edit({ transforms: tfs });
        }
      }
      if (lock.all && !(prev.deletedSlots ?? []).includes(i) && (out.deletedSlots ?? []).includes(i))
        edit({ deletedSlots: (out.deletedSlots ?? []).filter((d) => d !== i) });
    } else if (kind === 'layoutText') {
      const i = layerId(key);
      const was = prev.textEdits[i] as Obj | undefined;
      const now = out.textEdits[i] as Obj | undefined;
      let fixed: Obj | undefined;
      if (lock.all) fixed = was;
      else {
        fixed = { ...(now ?? {}) };
        if (lock.position) copyFields(fixed, was, TEXT_EDIT_POSITION);
        if (lock.content) copyFields(fixed, was, otherFields(was, now, TEXT_EDIT_POSITION));
        // An empty edit marks a styled text; only one that was there stays.
        if (!Object.keys(fixed).length) fixed = was && !Object.keys(was).length ? was : undefined;
      }
      if (!same(fixed, now)) {
        const edits = { ...out.textEdits };
        if (fixed) edits[i] = fixed as TextEdit;
        else delete edits[i];
        edit({ textEdits: edits });
      }
    }
  }
  const texts = enforceList<AddedText>(prev.addedTexts, out.addedTexts, 'addedText', locks, ADDED_TEXT_POSITION);
  if (texts !== out.addedTexts) edit({ addedTexts: texts ?? [] });
  const typos = enforceList<TypoLayer>(prev.typos, out.typos, 'typo', locks, TYPO_POSITION);
  if (typos !== out.typos) edit({ typos });
  const els = enforceList<ElementLayer>(prev.elements, out.elements, 'element', locks, ELEMENT_POSITION, ELEMENT_CONTENT);
  if (els !== out.elements) edit({ elements: els });
  return out;
}

// ---------------------------------------------------------------- helpers

export function alignColumn(boxes: Box[], side: 'left' | 'center' | 'right'): Box[] {
  for (let i = 0; i < boxes.length; i++)
    for (let j = i + 1; j < boxes.length; j++) {
      const a = boxes[i];
      const b = boxes[j];
      const overlap = Math.min(a.y + a.h, b.y + b.h) - Math.max(a.y, b.y);
      if (overlap > 0.25 * Math.min(a.h, b.h)) return boxes;
    }
  const left = Math.min(...boxes.map((b) => b.x));
  const right = Math.max(...boxes.map((b) => b.x + b.w));
  const centre = (left + right) / 2;
  return boxes.map((b) => ({ ...b, x: side === 'left' ? left : side === 'right' ? right - b.w : centre - b.w / 2 }));
}

export interface ClearSpot {
  dx: number;
  dy: number;
  clear: boolean;
  shifted: boolean;
}

function overlapRatio(a: Box, b: Box): number {
  const w = Math.min(a.x + a.w, b.x + b.w) - Math.max(a.x, b.x);
  const h = Math.min(a.y + a.h, b.y + b.h) - Math.max(a.y, b.y);
  if (w <= 0 || h <= 0) return 0;
  const smaller = Math.min(a.w * a.h, b.w * b.h);
  return smaller > 0 ? (w * h) / smaller : 0;
}

export function findClearSpot(
  boxes: Box[],
  side: 'left' | 'center' | 'right',
  pages: number,
  obstacles: Box[],
  inset = 0.035,
  allowed = 0.04,
): ClearSpot {
  const x0 = Math.min(...boxes.map((b) => b.x));
  const y0 = Math.min(...boxes.map((b) => b.y));
  const x1 = Math.max(...boxes.map((b) => b.x + b.w));
  const y1 = Math.max(...boxes.map((b) => b.y + b.h));
  const w = x1 - x0;
  const h = y1 - y0;
  let roomL = 0;
  let roomR = 1;
  if (pages === 2) {
    const centreX = (x0 + x1) / 2;
    [roomL, roomR] = centreX < 0.5 ? [0, 0.5] : [0.5, 1];
  }
  const innerL = roomL + inset;
  const innerR = roomR - inset;
  let nx: number;
  if (w > innerR - innerL) nx = (roomL + roomR) / 2 - w / 2;
  else nx = side === 'left' ? innerL : side === 'right' ? innerR - w : (innerL + innerR) / 2 - w / 2;
  const dx = nx - x0;
  const fits = (dy: number) => {
    const box = { x: nx, y: y0 + dy, w, h };
    return obstacles.every((o) => overlapRatio(box, o) <= allowed);
  };
  if (fits(0)) return { dx, dy: 0, clear: true, shifted: false };
  for (let k = 1; k <= 50; k++) {
    for (const dy of [-0.02 * k, 0.02 * k]) {
      const ny = y0 + dy;
      if (ny < inset - 1e-9 || ny + h > 1 - inset + 1e-9) continue;
      if (fits(dy)) return { dx, dy, clear: true, shifted: true };
    }
  }
  return { dx, dy: 0, clear: false, shifted: false };
}

/** New order after moving some indexes before a drop position; null when nothing changes. */
export function reorderIndexes<T>(list: T[], indexes: number[], drop: number, firstMovable = 0): T[] | null {
  const moving = [...new Set(indexes)]
    .filter((i) => Number.isInteger(i) && i >= firstMovable && i < list.length)
    .sort((a, b) => a - b);
  if (!moving.length) return null;
  const at = Math.min(Math.max(drop, firstMovable), list.length);
  const moved = new Set(moving);
  const rest = list.map((_, i) => i).filter((i) => !moved.has(i));
  const pos = rest.findIndex((i) => i >= at);
  const order = pos < 0 ? [...rest, ...moving] : [...rest.slice(0, pos), ...moving, ...rest.slice(pos)];
  if (order.every((v, i) => v === i)) return null;
  return order.map((i) => list[i]);
}

export interface GridItemRect {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

export function gridDropIndex(items: GridItemRect[], px: number, py: number, minIndex = 0): number {
  if (!items.length) return minIndex;
  const rows: number[][] = [];
  items.forEach((it, i) => {
    const row = rows.find((r) => Math.abs(items[r[0]].top - it.top) < 4);
    if (row) row.push(i);
    else rows.push([i]);
  });
  let best = rows[0];
  let bestD = Infinity;
  for (const r of rows) {
    const top = Math.min(...r.map((i) => items[i].top));
    const bottom = Math.max(...r.map((i) => items[i].bottom));
    const d = py < top ? top - py : py > bottom ? py - bottom : 0;
    if (d < bestD) {
      best = r;
      bestD = d;
    }
  }
  const hit = best.find((i) => (items[i].left + items[i].right) / 2 > px);
  const index = hit !== undefined ? hit : best[best.length - 1] + 1;
  return Math.max(minIndex, index);
}

/** Patches the transforms of frames that hold a photo and are not content-locked. */
export function patchSlotTransforms(
  spread: Spread,
  frames: number[],
  patch: Partial<SlotTransform> | ((t: SlotTransform) => SlotTransform),
): Spread {
  const tfs = { ...spread.transforms };
  let any = false;
  for (const i of frames) {
    if (!spread.imageIds[i] || isContentLocked(spread, layerKey('frame', i))) continue;
    const base: SlotTransform = tfs[i] ?? { zoom: 1, panX: 0, panY: 0 };
    tfs[i] = typeof patch === 'function' ? patch(base) : { ...base, ...patch };
    any = true;
  }
  return any ? { ...spread, transforms: tfs } : spread;
}

export function mixedValue<T>(values: T[]): { mixed: boolean; value: T | undefined } {
  const first = values[0];
  const text = JSON.stringify(first);
  return { mixed: values.some((v) => JSON.stringify(v) !== text), value: first };
}

export function diffKeys(a: Obj, b: Obj): string[] {
  return Object.keys(b).filter((k) => JSON.stringify(a[k]) !== JSON.stringify(b[k]));
}
