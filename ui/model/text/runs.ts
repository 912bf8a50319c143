// Rich-text runs: a text split into pieces that carry their own style.
// Missing fields take the text's base value. Every index is a UTF-16 index
// into the text, as the layout, the caret and the editor's text field count;
// a border never falls between the two halves of a surrogate pair.

export interface Run {
  text: string;
  font?: string;
  color?: string;
  sizeFrac?: number;
  tracking?: number;
  bold?: boolean;
  italic?: boolean;
  caps?: string;
  baselineShift?: number;
  leading?: number;
  kern?: number;
  hScale?: number;
  vScale?: number;
  [key: string]: unknown;
}

export type RunStyle = Omit<Run, 'text'>;

export const toLf = (t: string) => t.replace(/\r\n?/g, '\n');

const isLow = (c: number) => c >= 0xdc00 && c <= 0xdfff;

/** Moves an index off the middle of a surrogate pair (to the pair's start). */
export function snapIndex(text: string, i: number): number {
  const k = Math.max(0, Math.min(i, text.length));
  return k > 0 && k < text.length && isLow(text.charCodeAt(k)) ? k - 1 : k;
}

function styleOf(r: Run): RunStyle {
  const { text: _t, ...style } = r;
  return style;
}

/** Runs compare equal when every field but `text` is equal. */
export function sameStyle(a: RunStyle, b: RunStyle): boolean {
  const keys = new Set([...Object.keys(a), ...Object.keys(b)]);
  for (const k of keys) if (k !== 'text' && JSON.stringify(a[k]) !== JSON.stringify(b[k])) return false;
  return true;
}

/** Merges equal neighbours and drops empty runs. */
export function mergeRuns(runs: Run[]): Run[] {
  const out: Run[] = [];
  for (const r of runs) {
    if (!r.text) continue;
    const last = out[out.length - 1];
    if (last && sameStyle(styleOf(last), styleOf(r))) out[out.length - 1] = { ...last, text: last.text + r.text };
    else out.push({ ...r });
  }
  return out;
}

/**
 * Whether a run list belongs to a text: its run texts (line breaks as LF)
 * spell the text; for upper-case display equal length with equal upper-case
 * forms is enough.
 */
export function runsBelongTo(runs: readonly Run[] | undefined | null, text: string, caps = false): runs is Run[] {
  if (!Array.isArray(runs) || !runs.length) return false;
  const t = toLf(text);
  const joined = toLf(runs.map((r) => (typeof r?.text === 'string' ? r.text : '')).join(''));
  if (joined === t) return true;
  return caps && joined.length === t.length && joined.toUpperCase() === t.toUpperCase();
}

/**
 * The runs when they belong to the text, re-cut over the text's own
 * characters; else the whole text as one plain run.
 */
export function normalizeRuns(runs: Run[] | undefined | null, text: string, caps = false): Run[] {
  const t = toLf(text);
  if (runsBelongTo(runs, t, caps)) {
    let at = 0;
    const cut = runs.map((r) => {
      const n = toLf(typeof r.text === 'string' ? r.text : '').length;
      const piece = { ...r, text: t.slice(at, at + n) };
      at += n;
      return piece;
    });
    return mergeRuns(cut);
  }
  return t ? [{ text: t }] : [];
}

/** The runs with a border at index i (runs that already have one are kept). */
export function splitRuns(runs: Run[], i: number): Run[] {
  const out: Run[] = [];
  let at = 0;
  for (const r of runs) {
    const end = at + r.text.length;
    if (i > at && i < end) {
      const k = snapIndex(r.text, i - at);
      if (k > 0) {
        out.push({ ...r, text: r.text.slice(0, k) }, { ...r, text: r.text.slice(k) });
        at = end;
        continue;
      }
    }
    out.push(r);
    at = end;
  }
  return out;
}

/** Restyles characters [a, b) of the runs. */
export function restyleRange(runs: Run[], a: number, b: number, style: RunStyle): Run[] {
  const text = runs.map((r) => r.text).join('');
  const lo = snapIndex(text, Math.min(a, b));
  const hi = snapIndex(text, Math.max(a, b));
  const cut = splitRuns(splitRuns(runs, lo), hi);
  let at = 0;
  const out = cut.map((r) => {
    const inside = at >= lo && at + r.text.length <= hi && r.text.length > 0;
    at += r.text.length;
    return inside ? { ...r, ...style, text: r.text } : r;
  });
  return mergeRuns(out);
}

/** The style of every UTF-16 unit of the runs. */
function perUnit(runs: Run[]): RunStyle[] {
  const out: RunStyle[] = [];
  for (const r of runs) {
    const s = styleOf(r);
    for (let i = 0; i < r.text.length; i++) out.push(s);
  }
  return out;
}

/** Carries the styles of the runs of an old text over to a new text. */
export function carryRuns(runs: Run[], oldText: string, newText: string): Run[] {
  const oldRuns = normalizeRuns(runs, oldText);
  const before = toLf(oldText);
  const after = toLf(newText);
  const styles = perUnit(oldRuns);
  if (!after.length) return [];
  if (!styles.length) return [{ text: after }];
  let p = 0;
  while (p < before.length && p < after.length && before[p] === after[p]) p++;
  p = Math.min(snapIndex(before, p), snapIndex(after, p));
  let q = 0;
  while (q < before.length - p && q < after.length - p && before[before.length - 1 - q] === after[after.length - 1 - q]) q++;
  while (q > 0 && (snapIndex(before, before.length - q) !== before.length - q || snapIndex(after, after.length - q) !== after.length - q)) q--;
  const out: RunStyle[] = [];
  for (let i = 0; i < p; i++) out.push(styles[i]);
  const inserted = after.length - p - q;
  let middle: RunStyle;
  if (p > 0 && after[p - 1] === '\n' && q > 0) middle = styles[before.length - q];
  else if (p > 0) middle = styles[p - 1];
  else if (q > 0) middle = styles[before.length - q];
  else middle = styles[0];
  for (let i = 0; i < inserted; i++) out.push(middle);
  for (let i = before.length - q; i < before.length; i++) out.push(styles[i]);
  const pieces: Run[] = [];
  for (let i = 0; i < after.length; i++) pieces.push({ ...out[i], text: after[i] });
  return mergeRuns(pieces);
}

/** Multiplies sizes (not within 1e-6 of 1) and sets a colour. */
export function scaleRuns(runs: Run[], opts: { color?: string; sizeMul?: number }): Run[] {
  const k = opts.sizeMul;
  const scale = k !== undefined && Number.isFinite(k) && Math.abs(k - 1) > 1e-6;
  return runs.map((r) => {
    const out = { ...r };
    if (scale) {
      if (typeof r.sizeFrac === 'number') out.sizeFrac = r.sizeFrac * k!;
      if (typeof r.leading === 'number') out.leading = r.leading * k!;
      if (typeof r.baselineShift === 'number') out.baselineShift = r.baselineShift * k!;
    }
    if (opts.color !== undefined) out.color = opts.color;
    return out;
  });
}
