// Element tones: a picture recoloured by a colour that keeps its luma, a
// hue turn, and saturation and lightness moved towards or away from their
// limits. Shared by the canvas and the export renderer.
import type { Tone } from '../../model/templates/textRules';
import type { PixelData } from './filters';

const clamp01 = (v: number) => Math.min(1, Math.max(0, v));
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

export function toneActive(t: Tone | null | undefined): t is Tone {
  return !!t && (!!t.colorize || !!t.hue || !!t.sat || !!t.light);
}

function rgbToHsl(r: number, g: number, b: number): [number, number, number] {
  r /= 255;
  g /= 255;
  b /= 255;
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const l = (max + min) / 2;
  if (max === min) return [0, 0, l];
  const d = max - min;
  const s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
  let h: number;
  if (max === r) h = (g - b) / d + (g < b ? 6 : 0);
  else if (max === g) h = (b - r) / d + 2;
  else h = (r - g) / d + 4;
  return [h * 60, s, l];
}

function hslToRgb(h: number, s: number, l: number): [number, number, number] {
  const k = (n: number) => (n + h / 30) % 12;
  const a = s * Math.min(l, 1 - l);
  const f = (n: number) => l - a * Math.max(-1, Math.min(k(n) - 3, 9 - k(n), 1));
  return [f(0) * 255, f(8) * 255, f(4) * 255];
}

/** One colour under a tone. */
export function toneColor(r: number, g: number, b: number, t: Tone): [number, number, number] {
  const c = /^#[0-9a-f]{6}$/i.test(t.colorize ?? '') ? parseInt(t.colorize!.slice(1), 16) : -1;
  if (c >= 0) {
    const L = (0.299 * r + 0.587 * g + 0.114 * b) / 255;
    const mix = (ch: number) => (L <= 0.5 ? ch * 2 * L : ch + (255 - ch) * (2 * L - 1));
    r = mix((c >> 16) & 255);
    g = mix((c >> 8) & 255);
    b = mix(c & 255);
  }
  const hue = finite(t.hue) ? t.hue : 0;
  const sat = finite(t.sat) ? t.sat : 0;
  const light = finite(t.light) ? t.light : 0;
  if (!hue && !sat && !light) return [r, g, b];
  let [h, s, l] = rgbToHsl(r, g, b);
  if (hue) h = (((h + hue) % 360) + 360) % 360;
  if (sat > 0 && s > 0) s = s + (1 - s) * (sat / 100);
  else if (sat < 0) s = s * (1 - Math.min(100, -sat) / 100);
  if (light > 0) l = l + (1 - l) * (light / 100);
  else if (light < 0) l = l * (1 - Math.min(100, -light) / 100);
  return hslToRgb(h, clamp01(s), clamp01(l));
}

const MEMO_MAX = 65536;

/** The pixels recoloured in place; fully transparent pixels stay as they are. */
export function tonePixels(img: PixelData, t: Tone): void {
  const memo = new Map<number, number>();
  const d = img.data;
  for (let o = 0; o < d.length; o += 4) {
    if (d[o + 3] === 0) continue;
    const key = (d[o] << 16) | (d[o + 1] << 8) | d[o + 2];
    let v = memo.get(key);
    if (v === undefined) {
      const [r, g, b] = toneColor(d[o], d[o + 1], d[o + 2], t);
      v = (Math.round(clamp01(r / 255) * 255) << 16) | (Math.round(clamp01(g / 255) * 255) << 8) | Math.round(clamp01(b / 255) * 255);
      if (memo.size < MEMO_MAX) memo.set(key, v);
    }
    d[o] = (v >> 16) & 255;
    d[o + 1] = (v >> 8) & 255;
    d[o + 2] = v & 255;
  }
}
