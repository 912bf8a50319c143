// The photo viewer's and compare view's keys and zoom, without the DOM.

export const ZOOM_MIN = 1;
export const ZOOM_MAX = 8;
export const ZOOM_KEY_STEP = 1.25;
export const ZOOM_WHEEL_STEP = 1.12;
export const LOUPE_SIZE = 360;

export const clampZoom = (z: number): number => Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, z));

export type ViewerKey =
  | { kind: 'go'; to: 'next' | 'prev' | 'first' | 'last' }
  | { kind: 'rate'; value: number }
  | { kind: 'label'; value: number }
  | { kind: 'reject' }
  | { kind: 'add' }
  | { kind: 'zoom'; factor: number }
  | { kind: 'loupe' }
  | { kind: 'close' };

export interface ViewerKeyLike {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
}

/** What a key does in the viewer; nothing with Meta, Ctrl or Alt held. */
export function viewerKey(e: ViewerKeyLike): ViewerKey | null {
  if (e.ctrlKey || e.metaKey || e.altKey) return null;
  const k = e.key;
  switch (k) {
    case 'ArrowRight':
    case ' ':
    case 'PageDown':
      return { kind: 'go', to: 'next' };
    case 'ArrowLeft':
    case 'PageUp':
      return { kind: 'go', to: 'prev' };
    case 'Home':
      return { kind: 'go', to: 'first' };
    case 'End':
      return { kind: 'go', to: 'last' };
    case 'Enter':
      return { kind: 'add' };
    case '+':
    case '=':
      return { kind: 'zoom', factor: ZOOM_KEY_STEP };
    case '-':
    case '−':
    case '_':
      return { kind: 'zoom', factor: 1 / ZOOM_KEY_STEP };
    case 'p':
    case 'P':
      return { kind: 'loupe' };
    case 'x':
    case 'X':
      return { kind: 'reject' };
    case 'Escape':
    case 'e':
    case 'E':
      return { kind: 'close' };
  }
  if (/^[0-5]$/.test(k)) return { kind: 'rate', value: Number(k) };
  if (/^[6-9]$/.test(k)) return { kind: 'label', value: Number(k) - 5 };
  return null;
}

/** The index a navigation step leads to, stopping at the ends. */
export function stepIndex(at: number, count: number, to: 'next' | 'prev' | 'first' | 'last'): number {
  if (count <= 0) return 0;
  if (to === 'first') return 0;
  if (to === 'last') return count - 1;
  return Math.min(count - 1, Math.max(0, at + (to === 'next' ? 1 : -1)));
}

/** A star click: star n sets rating n, or clears it when n is the current rating. */
export const starRating = (current: number, n: number): number => (current === n ? 0 : n);

/** Columns of the compare view: 2 → 2, 3 → 3, 4 → a 2 × 2 grid. */
export const compareColumns = (n: number): number => (n === 3 ? 3 : n <= 1 ? 1 : 2);

/** The compare view's key actions: arrows move the active photo, the rest as in the viewer. */
export function compareKey(e: ViewerKeyLike): ViewerKey | null {
  const k = viewerKey(e);
  if (!k) return null;
  if (k.kind === 'go' && (e.key === 'ArrowRight' || e.key === 'ArrowLeft')) return k;
  if (k.kind === 'rate' || k.kind === 'reject' || k.kind === 'add' || k.kind === 'close') return k;
  return null;
}

/** The loupe's centre, kept at least half its size from the window's edges. */
export function loupeCentre(x: number, y: number, winW: number, winH: number, size = LOUPE_SIZE): { x: number; y: number } {
  const r = size / 2;
  return { x: Math.min(Math.max(x, r), Math.max(r, winW - r)), y: Math.min(Math.max(y, r), Math.max(r, winH - r)) };
}
