// What a panel item dropped on the stage does, and the hint shown while it
// is dragged over: the first data type present decides (layouts, presets,
// elements, photos), the frame or element under the point receives it when
// there is one. `dropAction` is pure over the drag's data and the picks of
// the spread on screen; `applyDrop` makes the store calls.
import type { AlbumState } from '../../document/albumStore';
import type { Rect } from '../scene/photoFit';

export const DROP_TYPES = {
  layout: 'application/x-layout-id',
  typo: 'application/x-typo-id',
  element: 'application/x-element-id',
  image: 'application/x-image-id',
  stripSlot: 'application/x-strip-slot',
} as const;

export const DROP_LAYOUT_EVENT = 'pagemora:drop-layout';

export type DropAction =
  | { do: 'layout'; id: string; side: 'left' | 'right' }
  | { do: 'typo'; id: string; x: number; y: number }
  | { do: 'replaceElement'; target: string; id: string }
  | { do: 'addElement'; id: string; x: number; y: number; w: number }
  | { do: 'addPhotos'; ids: string[]; placed: boolean }
  | { do: 'swap'; from: number; to: number }
  | { do: 'swapSpread'; fromSpread: number; from: number; to: number }
  | { do: 'setPhoto'; frame: number; id: string };

/** What the drop needs of the spread on screen; x, y are fractions of the stage. */
export interface DropPicks {
  frameAt(x: number, y: number): number | null;
  elementAt(x: number, y: number): string | null;
  /** Whether a typography preset can be placed (the library has it). */
  typoAvailable(id: string): boolean;
  /** The element's width ÷ height, when known. */
  elementRatio(id: string): number | undefined;
  /** Stage width ÷ height. */
  aspect: number;
  current: number;
}

/** The action of a drop at (x, y), fractions of the stage; `data` answers "" for a missing type. */
export function dropAction(data: (type: string) => string, x: number, y: number, q: DropPicks): DropAction | null {
  const side = x < 0.5 ? 'left' : 'right';
  const layout = data(DROP_TYPES.layout);
  if (layout) return { do: 'layout', id: layout, side };
  const typo = data(DROP_TYPES.typo);
  if (typo) return q.typoAvailable(typo) ? { do: 'typo', id: typo, x: Math.max(0, x - 0.16), y: Math.max(0, y - 0.08) } : null;
  const el = data(DROP_TYPES.element);
  if (el) {
    const target = q.elementAt(x, y);
    if (target) return { do: 'replaceElement', target, id: el };
    const r = q.elementRatio(el) || 1;
    const a = q.aspect > 0 ? q.aspect : 1;
    const w = Math.min(0.24, (0.4 * r) / a);
    const h = (w * a) / r;
    return { do: 'addElement', id: el, x: Math.max(0, x - w / 2), y: Math.max(0, y - h / 2), w };
  }
  const raw = data(DROP_TYPES.image);
  if (raw) {
    const ids = raw.split(',').map((s) => s.trim()).filter(Boolean);
    if (!ids.length) return null;
    if (ids.length > 1) return { do: 'addPhotos', ids, placed: false };
    const strip = data(DROP_TYPES.stripSlot);
    const frame = q.frameAt(x, y);
    if (strip) {
      const m = /^(\d+):(\d+)$/.exec(strip.trim());
      if (!m || frame === null) return null;
      const fromSpread = Number(m[1]);
      const from = Number(m[2]);
      return fromSpread === q.current ? { do: 'swap', from, to: frame } : { do: 'swapSpread', fromSpread, from, to: frame };
    }
    if (frame === null) return { do: 'addPhotos', ids, placed: true };
    return { do: 'setPhoto', frame, id: ids[0]! };
  }
  return null;
}

export function applyDrop(s: AlbumState, a: DropAction, win: Window): void {
  switch (a.do) {
    case 'layout':
      win.dispatchEvent(new CustomEvent(DROP_LAYOUT_EVENT, { detail: { id: a.id, side: a.side } }));
      return;
    case 'typo':
      return s.addTypo(a.id, a.x, a.y);
    case 'replaceElement':
      return s.replaceElement(a.target, a.id);
    case 'addElement':
      return s.addElement(a.id, a.x, a.y, a.w);
    case 'addPhotos':
      return a.placed ? s.addToSpread(a.ids, true) : s.addToSpread(a.ids);
    case 'swap':
      return s.swapImages(a.from, a.to);
    case 'swapSpread':
      return s.swapSpreadPhoto(a.fromSpread, a.from, s.currentIndex, a.to);
    case 'setPhoto':
      s.setSlotImage(a.frame, a.id);
      s.selectSlot(null);
      return;
  }
}

export type DropHint = { mode: 'replace' | 'element'; rect: Rect } | { mode: 'add' } | null;

/** The hint while a drag with these types is over (x, y) px: an element to replace, a frame to fill, or a new spot. */
export function dropHint(types: readonly string[], has: { frame: (Rect & { rotDeg?: number }) | null; element: Rect | null }): DropHint {
  if (types.includes(DROP_TYPES.element)) return has.element ? { mode: 'element', rect: has.element } : null;
  if (types.includes(DROP_TYPES.image) && !types.includes(DROP_TYPES.stripSlot)) return has.frame ? { mode: 'replace', rect: has.frame } : { mode: 'add' };
  return null;
}
