// The measurement provider the layout runs on, and the CSS font strings
// every measurement uses. The real provider is `textMetrics` (canvas 2D);
// tests pass a fixed-width one (./testing).

/** Drawn-pixel extents of a text around its pen position, in px. */
export interface Ink {
  left: number;
  right: number;
  asc: number;
  desc: number;
}

export interface VMetrics {
  asc: number;
  desc: number;
}

export interface TextMeasurer {
  /** Advance width of the text in px, letter spacing `ls` px after every character included. */
  width(text: string, css: string, ls: number): number;
  /** Ink extents of the text drawn at the pen position. */
  ink(text: string, css: string, ls: number): Ink;
  /** Ascent and descent of the font (of the letter "M"). */
  vmetrics(css: string): VMetrics;
  /**
   * Optional: the advance of every UTF-16 prefix of the text (length + 1
   * entries, the first 0). Providers with a memo answer it as one entry;
   * without it the layout measures each prefix with `width`.
   */
  offsets?(text: string, css: string, ls: number): readonly number[];
}

/** The families every text falls back to, in order. */
export const FALLBACK_FAMILIES = '"EB Garamond", Georgia, serif';

const quoteFamily = (family: string) => `"${family.replace(/["\\]/g, '').trim()}"`;

/** "italic bold 12px "Family", "EB Garamond", Georgia, serif". */
export function cssFont(family: string | undefined, px: number, bold = false, italic = false): string {
  const fam = (family ?? '').trim();
  const families = fam ? `${quoteFamily(fam)}, ${FALLBACK_FAMILIES}` : FALLBACK_FAMILIES;
  return `${italic ? 'italic ' : ''}${bold ? 'bold ' : ''}${px}px ${families}`;
}

const SIZE = /(\d*\.?\d+(?:e[-+]?\d+)?)px/i;

/** The size in px a CSS font string names (0 when none). */
export function cssSize(css: string): number {
  const m = SIZE.exec(css);
  return m ? Number(m[1]) : 0;
}

/** The same font at another size. */
export function cssAtSize(css: string, px: number): string {
  return css.replace(SIZE, `${px}px`);
}

/** The first family a CSS font string names. */
export function cssFamily(css: string): string {
  const rest = css.replace(/^.*?\d*\.?\d+(?:e[-+]?\d+)?px(?:\/\S+)?\s*/i, '');
  const first = rest.split(',')[0] ?? '';
  return first.trim();
}

/** The number of code points of a text. */
export function codePoints(text: string): number {
  let n = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c < 0xdc00 || c > 0xdfff) n++;
    else if (i === 0 || text.charCodeAt(i - 1) < 0xd800 || text.charCodeAt(i - 1) > 0xdbff) n++;
  }
  return n;
}

export const isBlank = (c: string) => c === ' ' || c === '\t';
export const isBlankText = (t: string) => !t.replace(/\s+/g, '');
