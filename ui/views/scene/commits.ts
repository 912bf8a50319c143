// What a move or a transform of a layer's node writes to the album store:
// pure functions from the node's new place (stage px) to one store action
// and its patch. The canvas's drags use the moves; the transform handles
// use the transforms.
import { isKind, layerId, layerIndex } from '../../model/document/layerKey';
import type { AddedText, ElementLayer, Spread, TextEdit, TypoLayer } from '../../model/document/types';
import type { Run } from '../../model/text';

export type Commit =
  | { action: 'editTplText'; index: number; patch: TextEdit }
  | { action: 'updateAddedText'; id: string; patch: Partial<AddedText> }
  | { action: 'updateTypo'; id: string; patch: Partial<TypoLayer> }
  | { action: 'updateElement'; id: string; patch: Partial<ElementLayer> };

const num = (v: unknown, d: number) => (typeof v === 'number' && Number.isFinite(v) ? v : d);

/** A layer moved by (dx, dy) stage px on a W × H stage; none for frames and unknown layers. */
export function moveCommit(spread: Spread, key: string, dx: number, dy: number, W: number, H: number): Commit | null {
  if (!(W > 0) || !(H > 0) || (dx === 0 && dy === 0)) return null;
  const fx = dx / W;
  const fy = dy / H;
  if (isKind(key, 'layoutText')) {
    const i = layerIndex(key);
    const e = spread.textEdits[i] ?? {};
    return { action: 'editTplText', index: i, patch: { dx: num(e.dx, 0) + fx, dy: num(e.dy, 0) + fy } };
  }
  const id = layerId(key);
  if (isKind(key, 'addedText')) {
    const a = spread.addedTexts.find((t) => t.id === id);
    return a ? { action: 'updateAddedText', id, patch: { x: a.x + fx, y: a.y + fy } } : null;
  }
  if (isKind(key, 'typo')) {
    const t = (spread.typos ?? []).find((l) => l.id === id);
    return t ? { action: 'updateTypo', id, patch: { x: t.x + fx, y: t.y + fy } } : null;
  }
  if (isKind(key, 'element')) {
    const e = (spread.elements ?? []).find((l) => l.id === id);
    return e ? { action: 'updateElement', id, patch: { x: e.x + fx, y: e.y + fy } } : null;
  }
  return null;
}

/** A node's place after a transform: origin (stage px), scales and rotation. */
export interface NodePlace {
  x: number;
  y: number;
  scaleX: number;
  scaleY: number;
  rotation: number;
}

/**
 * A layout text transformed: rotation and offsets, the scales merged with
 * `zoom` — when the relative scales agree within 2 % both scales and zoom
 * take their geometric mean, else the scales are stored as they are.
 * `origin` is the text's own position (fractions) the offsets count from.
 */
export function layoutTextTransform(edit: TextEdit | undefined, origin: { x: number; y: number }, p: NodePlace, W: number, H: number): TextEdit {
  const e = edit ?? {};
  const sx0 = num(e.scaleX, 1);
  const sy0 = num(e.scaleY, 1);
  const kx = p.scaleX / sx0;
  const ky = p.scaleY / sy0;
  const out: TextEdit = { rotDeg: p.rotation, dx: p.x / W - origin.x, dy: p.y / H - origin.y };
  if (kx > 0 && ky > 0 && Math.abs(kx / ky - 1) <= 0.02) {
    const g = Math.sqrt(kx * ky);
    out.scaleX = sx0 * g;
    out.scaleY = sy0 * g;
    out.zoom = num(e.zoom, 1) * g;
  } else {
    out.scaleX = p.scaleX;
    out.scaleY = p.scaleY;
  }
  return out;
}

/**
 * An added text transformed: a uniform scale (within 0.5 %, off 1 by more
 * than 0.001) grows its size, box and runs and leaves scale 1, the x moved
 * back by the node's offset × (1 − s); any other transform is stored as
 * scales, rotation and place.
 */
export function addedTextTransform(a: AddedText, p: NodePlace, W: number, H: number, nodeOffsetX = 0): Partial<AddedText> {
  const sx = p.scaleX;
  const sy = p.scaleY;
  const uniform = sx > 0 && sy > 0 && Math.abs(sx / sy - 1) <= 0.005 && Math.abs(sx - 1) > 0.001;
  if (!uniform) return { scaleX: sx, scaleY: sy, rotDeg: p.rotation, x: p.x / W, y: p.y / H };
  const s = Math.sqrt(sx * sy);
  const out: Partial<AddedText> = {
    sizeFrac: a.sizeFrac * s,
    scaleX: 1,
    scaleY: 1,
    rotDeg: p.rotation,
    x: (p.x + nodeOffsetX * (1 - s)) / W,
    y: p.y / H,
  };
  if (typeof a.boxW === 'number') out.boxW = a.boxW * s;
  if (Array.isArray(a.runs))
    out.runs = (a.runs as Run[]).map((r) => (typeof r.sizeFrac === 'number' ? { ...r, sizeFrac: r.sizeFrac * s } : r));
  return out;
}

/** A width drag on a side handle of an added text: its box and place, and it wraps. */
export function addedTextWidth(x: number, y: number, widthPx: number, W: number, H: number): Partial<AddedText> {
  return { x: x / W, y: y / H, boxW: widthPx / W, wrap: true };
}

/** An element transformed: a shape folds the scale into its size, a picture keeps its scales. */
export function elementTransform(e: ElementLayer, p: NodePlace, W: number, H: number): Partial<ElementLayer> {
  if (e.vector) {
    const ax = Math.abs(p.scaleX) || 1;
    const ay = Math.abs(p.scaleY) || 1;
    return { w: e.w * ax, ratioWH: (e.ratioWH || 1) * (ax / ay), scaleX: 1, scaleY: 1, rotDeg: p.rotation, x: p.x / W, y: p.y / H };
  }
  return { scaleX: p.scaleX, scaleY: p.scaleY, rotDeg: p.rotation, x: p.x / W, y: p.y / H };
}

export function typoTransform(p: NodePlace, W: number, H: number): Partial<TypoLayer> {
  return { scaleX: p.scaleX, scaleY: p.scaleY, rotDeg: p.rotation, x: p.x / W, y: p.y / H };
}
