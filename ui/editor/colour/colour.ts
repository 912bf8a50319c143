// The colour picker's own rules over the document's colour helpers
// (document/history.ts: hex texts, HSV, the page palette, the merged
// swatches): what the hex field accepts, the HSV state as one value, and
// where the popover opens. Pure.
import { dominantColors, hexToHsv as hsvOfHex, hexToRgb, hsvToHex as hexOfHsv, mergePalette, rgbToHex } from '../../stores/album/history';

export interface Hsv {
  /** 0 to 359.9 degrees. */
  h: number;
  s: number;
  v: number;
}

export const POPOVER_W = 244;
export const POPOVER_H = 318;
const EDGE = 8;

/** "#" and six hex digits (any case, the "#" optional) as "#rrggbb", else null. */
export function parseHex(text: string): string | null {
  const c = hexToRgb(text);
  return c ? rgbToHex(...c) : null;
}

/** The HSV of a colour text; an unparsable one counts as white. */
export const hexToHsv = (hex: string): Hsv => hsvOfHex(hex);

export const hsvToHex = ({ h, s, v }: Hsv): string => hexOfHsv(h, s, v);

/** The swatches of an opening: the design's colours, then the page's, kept apart and at most 14. */
export const swatchColours = (design: readonly string[], page: readonly string[]): string[] => mergePalette([...design], [...page]);

/** Up to 8 colours of a rendered page (RGBA bytes). */
export const pagePalette = (rgba: ArrayLike<number>): string[] => dominantColors(rgba);

/** The popover's top-left corner for a wanted point, kept inside the window. */
export function popoverPlace(at: { x: number; y: number }, winW: number, winH: number): { left: number; top: number } {
  const clamp = (v: number, lo: number, hi: number) => Math.max(lo, Math.min(v, hi));
  return { left: clamp(at.x, EDGE, winW - POPOVER_W - EDGE), top: clamp(at.y, EDGE, winH - POPOVER_H - EDGE) };
}

/** Where a swatch button opens its popover: 6 px below it, or 6 px above when that would leave the window. */
export function swatchAnchor(button: { left: number; top: number; bottom: number }, winH: number): { x: number; y: number } {
  if (button.bottom + POPOVER_H + EDGE > winH) return { x: button.left, y: button.top - 6 - POPOVER_H };
  return { x: button.left, y: button.bottom + 6 };
}
