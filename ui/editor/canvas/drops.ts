// Photos dropped on the stage (from the photo tray and the filmstrip), and
// the hint shown while a photo or an element is dragged over: the frame
// under the point receives a photo when there is one. Library items
// (layouts, presets, logos, elements) are libraryDrop.ts's. `dropAction` is
// pure over the drag's data and the picks of the spread on screen;
// `applyDrop` makes the store calls.
import type { AlbumState } from '../../stores/album/albumStore';
import { DRAG_ELEMENT } from '../../stores/library/panelRules';
import type { Rect } from '../../views/scene/photoFit';

export const DROP_TYPES = {
  element: DRAG_ELEMENT,
  image: 'application/x-image-id',
  stripSlot: 'application/x-strip-slot',
} as const;

export type DropAction =
  | { do: 'addPhotos'; ids: string[]; placed: boolean }
  | { do: 'swap'; from: number; to: number }
  | { do: 'swapSpread'; fromSpread: number; from: number; to: number }
  | { do: 'setPhoto'; frame: number; id: string };

/** What the drop needs of the spread on screen; x, y are fractions of the stage. */
export interface DropPicks {
  frameAt(x: number, y: number): number | null;
  current: number;
}

/** The action of a drop at (x, y), fractions of the stage; `data` answers "" for a missing type. */
export function dropAction(data: (type: string) => string, x: number, y: number, q: DropPicks): DropAction | null {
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

export function applyDrop(s: AlbumState, a: DropAction): void {
  switch (a.do) {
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
