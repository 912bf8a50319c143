// A fixed-width measurement provider for tests of code built on the engine:
// every character advances `em` × the size (combining marks 0), letter
// spacing follows every character, and ink covers the advance of the
// non-blank characters from `asc` × size above the baseline to `desc` ×
// size below it. Sizes are read from the CSS font string.
import { cssSize, isBlank, type Ink, type TextMeasurer } from './measure';

export interface FixedWidthOptions {
  em?: number;
  asc?: number;
  desc?: number;
  /** Font ascent and descent (vertical metrics), per size. */
  fontAsc?: number;
  fontDesc?: number;
}

const MARK = /\p{M}/u;

export function fixedWidthMeasurer(o: FixedWidthOptions = {}): TextMeasurer & { calls: { width: number; ink: number } } {
  const em = o.em ?? 0.5;
  const calls = { width: 0, ink: 0 };
  const advance = (text: string, size: number, ls: number) => {
    let w = 0;
    for (const ch of text) w += (MARK.test(ch) ? 0 : em * size) + ls;
    return w;
  };
  return {
    calls,
    width(text, css, ls) {
      calls.width++;
      return advance(text, cssSize(css), ls);
    },
    ink(text, css, ls): Ink {
      calls.ink++;
      const size = cssSize(css);
      let a = 0;
      while (a < text.length && isBlank(text[a])) a++;
      let b = text.length;
      while (b > a && isBlank(text[b - 1])) b--;
      if (a >= b) return { left: 0, right: 0, asc: 0, desc: 0 };
      const left = -advance(text.slice(0, a), size, ls);
      const right = advance(text.slice(0, b), size, ls) - ls;
      return { left, right, asc: (o.asc ?? 0.7) * size, desc: (o.desc ?? 0.2) * size };
    },
    vmetrics(css) {
      const size = cssSize(css);
      return { asc: (o.fontAsc ?? 0.8) * size, desc: (o.fontDesc ?? 0.2) * size };
    },
  };
}
