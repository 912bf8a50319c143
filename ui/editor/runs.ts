// Rich-text runs: a text split into pieces that carry their own style.
// Missing fields take the text's base value.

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

type Style = Omit<Run, 'text'>;

export const toLf = (t: string) => t.replace(/\r\n?/g, '\n');

function styleOf(r: Run): Style {
  const { text: _t, ...style } = r;
  return style;
}

function sameStyle(a: Style, b: Style): boolean {
  const keys = new Set([...Object.keys(a), ...Object.keys(b)]);
  for (const k of keys) if (JSON.stringify(a[k]) !== JSON.stringify(b[k])) return false;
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

/** The runs when they belong to the text, else the whole text as one plain run. */
export function normalizeRuns(runs: Run[] | undefined | null, text: string): Run[] {
  const t = toLf(text);
  if (Array.isArray(runs) && runs.length) {
    const joined = toLf(runs.map((r) => r.text ?? '').join(''));
    if (joined === t) return mergeRuns(runs.map((r) => ({ ...r, text: toLf(r.text ?? '') })));
  }
  return t ? [{ text: t }] : [];
}

function perChar(runs: Run[]): Style[] {
  const out: Style[] = [];
  for (const r of runs) {
    const s = styleOf(r);
    for (let i = 0; i < [...r.text].length; i++) out.push(s);
  }
  return out;
}

function fromChars(chars: string[], styles: Style[]): Run[] {
  return mergeRuns(chars.map((c, i) => ({ ...styles[i], text: c })));
}

/** Restyles characters [a, b) of the runs. */
export function restyleRange(runs: Run[], a: number, b: number, style: Style): Run[] {
  const lo = Math.min(a, b);
  const hi = Math.max(a, b);
  const chars = runs.flatMap((r) => [...r.text]);
  const styles = perChar(runs).map((s, i) => (i >= lo && i < hi ? { ...s, ...style } : s));
  return fromChars(chars, styles);
}

/** Carries the styles of the runs of an old text over to a new text. */
export function carryRuns(runs: Run[], oldText: string, newText: string): Run[] {
  const oldRuns = normalizeRuns(runs, oldText);
  const before = [...toLf(oldText)];
  const after = [...toLf(newText)];
  const styles = perChar(oldRuns);
  if (!after.length) return [];
  if (!styles.length) return [{ text: after.join('') }];
  let p = 0;
  while (p < before.length && p < after.length && before[p] === after[p]) p++;
  let q = 0;
  while (q < before.length - p && q < after.length - p && before[before.length - 1 - q] === after[after.length - 1 - q]) q++;
  const out: Style[] = [];
  for (let i = 0; i < p; i++) out.push(styles[i]);
  const inserted = after.length - p - q;
  let middle: Style;
  if (p > 0 && after[p - 1] === '\n' && q > 0) middle = styles[before.length - q];
  else if (p > 0) middle = styles[p - 1];
  else if (q > 0) middle = styles[before.length - q];
  else middle = styles[0];
  for (let i = 0; i < inserted; i++) out.push(middle);
  for (let i = before.length - q; i < before.length; i++) out.push(styles[i]);
  return fromChars(after, out);
}

/** Multiplies sizes (not within 1e-6 of 1) and sets a colour. */
export function scaleRuns(runs: Run[], opts: { color?: string; sizeMul?: number }): Run[] {
  const k = opts.sizeMul;
  const scale = k !== undefined && Math.abs(k - 1) > 1e-6;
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
