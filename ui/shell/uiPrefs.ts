// The main window's remembered layout: panel widths and open states.
import { readStored, STORAGE_KEYS, writeStored, type StorageLike } from '../platform/webStorage';

type Store = StorageLike | null;

export interface UiPrefs {
  stripShown: boolean;
  leftW: number;
  propsW: number;
  leftOpen: boolean;
  propsMin: boolean;
  swapSides: boolean;
}

export const LIBRARY_WIDTH = { min: 220, max: 900, default: 300 } as const;
export const EDITOR_WIDTH = { min: 200, max: 460, default: 240 } as const;

const KEYS = {
  stripShown: STORAGE_KEYS.stripShown,
  leftW: STORAGE_KEYS.libraryWidth,
  propsW: STORAGE_KEYS.editorWidth,
  leftOpen: STORAGE_KEYS.libraryOpen,
  propsMin: STORAGE_KEYS.editorCollapsed,
  swapSides: STORAGE_KEYS.swapSides,
} as const satisfies Record<keyof UiPrefs, string>;

const read = (store: Store, key: (typeof KEYS)[keyof UiPrefs]) => readStored(key, store);

function width(text: string | null, fallback: number): number {
  const n = text == null ? NaN : parseInt(text, 10);
  return Number.isNaN(n) ? fallback : n;
}

/** Reads the stored layout; anything unreadable takes its default. */
export function readUiPrefs(store: Store): UiPrefs {
  return {
    stripShown: read(store, KEYS.stripShown) !== '0',
    // a stored width is used as it is; the limits apply while dragging
    leftW: width(read(store, KEYS.leftW), LIBRARY_WIDTH.default),
    propsW: width(read(store, KEYS.propsW), EDITOR_WIDTH.default),
    leftOpen: read(store, KEYS.leftOpen) !== '0',
    propsMin: read(store, KEYS.propsMin) === '1',
    swapSides: read(store, KEYS.swapSides) === '1',
  };
}

export function writeUiPref(store: Store, key: keyof UiPrefs, value: boolean | number): void {
  const text = typeof value === 'number' ? String(Math.round(value)) : value ? '1' : '0';
  // a failed write: the layout is simply not remembered
  writeStored(KEYS[key], text, store);
}

/** A panel width while its edge is dragged by dx px from `start`. */
export function dragWidth(
  start: number,
  dx: number,
  limits: { min: number; max: number },
  grows: 'right' | 'left',
  swapped: boolean,
): number {
  const sign = (grows === 'right' ? 1 : -1) * (swapped ? -1 : 1);
  return Math.max(limits.min, Math.min(limits.max, start + sign * dx));
}
