// The transform handles' rules: which anchors, ratio and minimum box each
// layer kind gets, the rule that keeps a box from shrinking below it, and
// what a frame's handle box writes back as the frame's rectangle. Pure; the
// handle nodes are in Handles.tsx.
import { isKind, layerId, layerIndex } from '../../model/document/layerKey';
import type { Spread } from '../../model/document/types';
import { addedTextTransform, elementTransform, layoutTextTransform, typoTransform, type Commit, type NodePlace } from '../../views/scene/commits';
import type { Rect } from '../../views/scene/photoFit';
import type { LayerItem } from '../../views/scene/types';

export const HANDLE_COLOUR = '#6e76ff';
export const ROTATION_SNAPS = [0, 45, 90, 135, 180, 225, 270, 315];
export const ROTATION_SNAP_TOLERANCE = 6;

const CORNERS = ['top-left', 'top-right', 'bottom-left', 'bottom-right'];
const ALL = ['top-left', 'top-center', 'top-right', 'middle-right', 'middle-left', 'bottom-left', 'bottom-center', 'bottom-right'];
const SIDES = ['middle-left', 'middle-right'];

export type HandleKind = 'addedText' | 'liveLayoutText' | 'arcText' | 'bakedLayoutText' | 'typo' | 'rasterElement' | 'shape' | 'frame';

export interface HandleConfig {
  keepRatio: boolean;
  anchors: string[];
  minW: number;
  minH: number;
  rotate: boolean;
}

export const HANDLES: Readonly<Record<HandleKind, HandleConfig>> = {
  addedText: { keepRatio: true, anchors: [...CORNERS, ...SIDES], minW: 8, minH: 6, rotate: true },
  liveLayoutText: { keepRatio: false, anchors: ALL, minW: 8, minH: 6, rotate: true },
  arcText: { keepRatio: false, anchors: CORNERS, minW: 8, minH: 6, rotate: true },
  bakedLayoutText: { keepRatio: true, anchors: CORNERS, minW: 8, minH: 6, rotate: true },
  typo: { keepRatio: true, anchors: CORNERS, minW: 12, minH: 10, rotate: true },
  rasterElement: { keepRatio: true, anchors: CORNERS, minW: 10, minH: 10, rotate: true },
  shape: { keepRatio: false, anchors: ALL, minW: 10, minH: 10, rotate: true },
  frame: { keepRatio: false, anchors: ALL, minW: 24, minH: 24, rotate: false },
};

/** The handle kind of a drawn layer. */
export function handleKindOf(item: LayerItem): HandleKind {
  const n = item.node;
  switch (n.kind) {
    case 'frame':
      return 'frame';
    case 'text':
      return n.arc ? 'arcText' : 'addedText';
    case 'layoutText':
      if (n.mode !== 'live') return 'bakedLayoutText';
      return n.live?.arc ? 'arcText' : 'liveLayoutText';
    case 'typo':
      return 'typo';
    case 'element':
      return n.vector ? 'shape' : 'rasterElement';
  }
}

/** The handles of a layer: resizing and rotation are off while its position is locked. */
export function handleConfig(item: LayerItem): HandleConfig {
  const c = HANDLES[handleKindOf(item)];
  return item.lock.position ? { ...c, anchors: [], rotate: false } : c;
}

interface BoundBox {
  x: number;
  y: number;
  width: number;
  height: number;
  rotation: number;
}

/** A new box under the minimum that is also smaller than the previous box is refused. */
export function minimumBox(minW: number, minH: number) {
  return <B extends BoundBox>(oldBox: B, newBox: B): B => {
    const w = Math.abs(newBox.width);
    const h = Math.abs(newBox.height);
    if ((w < minW && w < Math.abs(oldBox.width)) || (h < minH && h < Math.abs(oldBox.height))) return oldBox;
    return newBox;
  };
}

/** Whether an angle is within 0.5° of a multiple of 360°. */
export const upright = (deg: number) => {
  const a = ((deg % 360) + 360) % 360;
  return a < 0.5 || a > 359.5;
};

/**
 * A frame's rectangle (fractions of the inner layout area) from its drawn
 * box (px): the drawn box lies half the photo gap inside it, except for the
 * full-bleed frame.
 */
export function frameRectFromBox(box: Rect, inner: Rect, gapShare: number): Rect {
  const iw = Math.max(1, inner.w);
  const ih = Math.max(1, inner.h);
  return {
    x: (box.x - gapShare / 2 - inner.x) / iw,
    y: (box.y - gapShare / 2 - inner.y) / ih,
    w: (box.w + gapShare) / iw,
    h: (box.h + gapShare) / ih,
  };
}

/**
 * What a transform of a layer's node writes: the node's place at the start
 * and at the end (stage px; for a layout text, the place of its origin). A
 * layout text keeps the layout's own turn out of its edit and counts its
 * offsets from where it stood.
 */
export function transformCommit(spread: Spread, key: string, start: NodePlace, end: NodePlace, W: number, H: number): Commit | null {
  if (!(W > 0) || !(H > 0)) return null;
  if (isKind(key, 'layoutText')) {
    const i = layerIndex(key);
    const e = spread.textEdits[i];
    const dx0 = typeof e?.dx === 'number' ? e.dx : 0;
    const dy0 = typeof e?.dy === 'number' ? e.dy : 0;
    const own = start.rotation - (typeof e?.rotDeg === 'number' ? e.rotDeg : 0);
    const origin = { x: start.x / W - dx0, y: start.y / H - dy0 };
    return { action: 'editTplText', index: i, patch: layoutTextTransform(e, origin, { ...end, rotation: end.rotation - own }, W, H) };
  }
  const id = layerId(key);
  if (isKind(key, 'addedText')) {
    const a = spread.addedTexts.find((t) => t.id === id);
    return a ? { action: 'updateAddedText', id, patch: addedTextTransform(a, end, W, H) } : null;
  }
  if (isKind(key, 'typo')) return (spread.typos ?? []).some((t) => t.id === id) ? { action: 'updateTypo', id, patch: typoTransform(end, W, H) } : null;
  if (isKind(key, 'element')) {
    const el = (spread.elements ?? []).find((t) => t.id === id);
    return el ? { action: 'updateElement', id, patch: elementTransform(el, end, W, H) } : null;
  }
  return null;
}
