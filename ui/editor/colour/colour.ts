// Colour maths of the colour picker: "#rrggbb" texts, HSV, the colours a
// design already uses (kept apart by a minimum distance), the palette of the
// rendered page and where the popover opens. Pure.

export interface Rgb {
  r: number;
  g: number;
  b: number;
}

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
  const m = /^#?([0-9a-f]{6})$/i.exec(text.trim());
  return m ? `#${m[1]!.toLowerCase()}` : null;
}

export function hexToRgb(hex: string): Rgb | null {
  const h = parseHex(hex);
  if (!h) return null;
  const n = parseInt(h.slice(1), 16);
  return { r: (n >> 16) & 255, g: (n >> 8) & 255, b: n & 255 };
}

const byte = (x: number) => Math.max(0, Math.min(255, Math.round(x)));

export const rgbToHex = ({ r, g, b }: Rgb) => `#${[r, g, b].map((c) => byte(c).toString(16).padStart(2, '0')).join('')}`;

export function hsvToRgb({ h, s, v }: Hsv): Rgb {
  const f = (n: number) => {
    const k = (n + h / 60) % 6;
    return (v - v * s * Math.max(0, Math.min(k, 4 - k, 1))) * 255;
  };
  return { r: f(5), g: f(3), b: f(1) };
}

export function rgbToHsv({ r, g, b }: Rgb): Hsv {
  const R = r / 255;
  const G = g / 255;
  const B = b / 255;
  const max = Math.max(R, G, B);
  const min = Math.min(R, G, B);
  const d = max - min;
  let h = 0;
  if (d > 0) {
    if (max === R) h = 60 * (((G - B) / d) % 6);
    else if (max === G) h = 60 * ((B - R) / d + 2);
    else h = 60 * ((R - G) / d + 4);
  }
  if (h < 0) h += 360;
  return { h, s: max > 0 ? d / max : 0, v: max };
}

export const hsvToHex = (c: Hsv) => rgbToHex(hsvToRgb(c));

/** The HSV of a colour text; an unparsable one counts as white. */
export const hexToHsv = (hex: string) => rgbToHsv(hexToRgb(hex) ?? { r: 255, g: 255, b: 255 });

export const rgbDistance = (a: Rgb, b: Rgb) => Math.hypot(a.r - b.r, a.g - b.g, a.b - b.b);

/** The colours to offer: valid ones only, each at least 18 apart from those kept, at most 14. */
export function swatchColours(colours: readonly (string | null | undefined)[], minDist = 18, max = 14): string[] {
  const kept: Array<{ hex: string; rgb: Rgb }> = [];
  for (const c of colours) {
    if (kept.length >= max) break;
    const hex = c ? parseHex(c) : null;
    const rgb = hex && hexToRgb(hex);
    if (!hex || !rgb) continue;
    if (kept.every((k) => rgbDistance(k.rgb, rgb) >= minDist)) kept.push({ hex, rgb });
  }
  return kept.map((k) => k.hex);
}

/**
 * Up to 8 colours of a picture (RGBA bytes): opaque pixels grouped by the
 * top 4 bits of each channel, the largest groups first, each group's average
 * taken when it lies at least 48 from those taken.
 */
export function pagePalette(rgba: ArrayLike<number>, max = 8): string[] {
  const count = new Uint32Array(4096);
  const sum = new Float64Array(4096 * 3);
  for (let i = 0; i + 3 < rgba.length; i += 4) {
    if (rgba[i + 3]! < 128) continue;
    const r = rgba[i]!;
    const g = rgba[i + 1]!;
    const b = rgba[i + 2]!;
    const k = ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
    count[k]!++;
    sum[k * 3] += r;
    sum[k * 3 + 1] += g;
    sum[k * 3 + 2] += b;
  }
  const groups: number[] = [];
  for (let k = 0; k < 4096; k++) if (count[k]) groups.push(k);
  groups.sort((a, b) => count[b]! - count[a]!);
  const taken: Rgb[] = [];
  for (const k of groups) {
    if (taken.length >= max) break;
    const n = count[k]!;
    const c = { r: sum[k * 3]! / n, g: sum[k * 3 + 1]! / n, b: sum[k * 3 + 2]! / n };
    if (taken.every((t) => rgbDistance(t, c) >= 48)) taken.push(c);
  }
  return taken.map(rgbToHex);
}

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
