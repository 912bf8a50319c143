// Clean-up of texts the AI wrote and the ranking of the AI font catalogue:
// dates and past years brought up to today (except those the customer typed,
// `keep`), other handles replaced by the studio's, a text re-broken into a
// wanted number of lines, emphasised words as styled runs, and store fonts
// for a font description. All pure, except that the ranking remembers the
// catalogue's family name of each store font it gives.
import type { Run } from '../model/text/runs';
import { matchCase, studioHandle } from './brand';
import type { AiFontCatalog, AiFontEntry } from './types';

/** The number of code points of a text (what the AI counts as characters). */
export const codePoints = (t: string) => Array.from(t).length;

const VIET_LETTER = /[\u00C0-\u1EF9đĐ]/;

/** True when the text holds a Vietnamese letter. */
export const hasVietnamese = (text: string) => VIET_LETTER.test(text);

/** True when the customer's own wording holds the matched text (dates: any case). */
function kept(keep: string, match: string): boolean {
  return !!keep.trim() && keep.toLowerCase().includes(match.toLowerCase());
}

/** The width rule: two digits when the replaced digits were two or more. */
const widthOf = (value: number, replaced: string) => (replaced.length >= 2 ? String(value).padStart(2, '0') : String(value));

const MONTHS = ['january', 'february', 'march', 'april', 'may', 'june', 'july', 'august', 'september', 'october', 'november', 'december'];
const MONTH_WORDS = [...MONTHS, 'sept', 'jan', 'feb', 'mar', 'apr', 'jun', 'jul', 'aug', 'sep', 'oct', 'nov', 'dec'];
const SEP_RUN = '[ .,/-]';
const ORD = '(st|nd|rd|th)';
const NOT_WORD_BEFORE = '(?<![\\p{L}\\p{M}\\p{N}])';
const NOT_WORD_AFTER = '(?![\\p{L}\\p{M}\\p{N}])';

const YEAR_FIRST = /(?<!\d)(\d{4})([./-])(\d{1,2})\2(\d{1,2})(?!\d)/g;
const DAY_FIRST = /(?<!\d)(\d{1,2})([./-])(\d{1,2})\2(\d{4}|\d{2})(?!\d)/g;
const ENGLISH = new RegExp(
  `(?:(?<!\\d)(\\d{1,2})${ORD}?(${SEP_RUN}+))?${NOT_WORD_BEFORE}(${MONTH_WORDS.join('|')})${NOT_WORD_AFTER}(\\.?)(${SEP_RUN}*)(?:(\\d{1,2})${ORD}?(${SEP_RUN}+))?(?:(\\d{4})(?!\\d))?`,
  'giu',
);
const VI_DAY_MONTH = /(ngày)(\s+)(\d{1,2})(\s+)(tháng)(\s+)(\d{1,2})(?!\d)/giu;
const VI_MONTH_YEAR = /(tháng)(\s+)(\d{1,2})([\s,./-]+(?:năm\s+)?)(\d{4})(?!\d)/giu;

export function ordinalSuffix(day: number): string {
  const h = day % 100;
  if (h >= 11 && h <= 13) return 'th';
  return ['th', 'st', 'nd', 'rd'][day % 10] ?? 'th';
}

function monthInCase(word: string, month: number): string {
  const full = MONTHS.includes(word.toLowerCase());
  const name = MONTHS[month - 1]!;
  const base = full ? name : name.slice(0, 3);
  if (word === word.toUpperCase()) return base.toUpperCase();
  if (word[0] === word[0]!.toUpperCase()) return base[0]!.toUpperCase() + base.slice(1);
  return base;
}

/** The text with its dates moved to today, keeping each date's format. */
export function refreshDates(text: string, keep = '', today: Date = new Date()): string {
  const d = today.getDate();
  const m = today.getMonth() + 1;
  const y = today.getFullYear();
  let out = String(text ?? '');
  out = out.replace(YEAR_FIRST, (all, _y: string, sep: string, mm: string, dd: string) =>
    Number(mm) > 12 || kept(keep, all) ? all : `${y}${sep}${widthOf(m, mm)}${sep}${widthOf(d, dd)}`,
  );
  out = out.replace(DAY_FIRST, (all, dd: string, sep: string, mm: string, yy: string) => {
    if (Number(mm) > 12 || Number(dd) > 31 || kept(keep, all)) return all;
    const year = yy.length === 2 ? String(y % 100).padStart(2, '0') : String(y);
    return `${widthOf(d, dd)}${sep}${widthOf(m, mm)}${sep}${year}`;
  });
  out = out.replace(
    ENGLISH,
    (all, d1: string | undefined, o1: string | undefined, s1: string | undefined, word: string, dot: string, s2: string, d2: string | undefined, o2: string | undefined, s3: string | undefined, yr: string | undefined) => {
      if ((!d1 && !d2 && !yr) || kept(keep, all)) return all;
      let r = '';
      if (d1) r += widthOf(d, d1) + (o1 ? ordinalSuffix(d) : '') + s1;
      r += monthInCase(word, m) + dot + s2;
      if (d2) r += widthOf(d, d2) + (o2 ? ordinalSuffix(d) : '') + s3;
      if (yr) r += String(y);
      return r;
    },
  );
  out = out.replace(VI_DAY_MONTH, (all, w1: string, b1: string, dd: string, b2: string, w2: string, b3: string, mm: string) =>
    kept(keep, all) ? all : `${w1}${b1}${widthOf(d, dd)}${b2}${w2}${b3}${widthOf(m, mm)}`,
  );
  out = out.replace(VI_MONTH_YEAR, (all, w: string, b: string, mm: string, mid: string) =>
    kept(keep, all) ? all : `${w}${b}${widthOf(m, mm)}${mid}${y}`,
  );
  return out;
}

/** Past years of this century (2000 on) replaced by the current year, unless the customer typed them. */
export function refreshYears(text: string, keep = '', today: Date = new Date()): string {
  const y = today.getFullYear();
  return String(text ?? '').replace(/(?<!\d)20\d{2}(?!\d)/g, (year) => (Number(year) < y && !keep.includes(year) ? String(y) : year));
}

const HANDLE = /@[\p{L}\p{M}\p{N}_.]+/gu;

/** Every handle replaced by the studio's. */
export function fixHandles(text: string, brand: string): string {
  const b = String(brand ?? '').trim();
  if (!b) return text;
  return text.replace(HANDLE, (h) => (b.startsWith('@') ? b : matchCase(h.slice(1), studioHandle(b))));
}

/** The text re-broken into `count` lines where it can be, by the wanted characters per line. */
export function fitLines(text: string, count: number, perLine?: readonly number[]): string {
  if (count <= 0) return text;
  let lines = String(text ?? '')
    .replace(/\r/g, '')
    .split('\n')
    .map((l) => l.trim())
    .filter(Boolean);
  if (!lines.length) lines = [''];
  while (lines.length > count) {
    const last = lines.pop()!;
    lines[lines.length - 1] = `${lines[lines.length - 1]} ${last}`;
  }
  const want = (i: number) => {
    const v = perLine?.[i];
    return typeof v === 'number' && v > 0 ? v : 1;
  };
  while (lines.length < count) {
    let at = 0;
    for (let i = 1; i < lines.length; i++) if (codePoints(lines[i]!) > codePoints(lines[at]!)) at = i;
    const chars = Array.from(lines[at]!);
    const blanks = chars.flatMap((c, i) => (c === ' ' ? [i] : []));
    if (!blanks.length) break;
    const point = (chars.length * want(at)) / (want(at) + want(at + 1));
    let best = blanks[0]!;
    for (const b of blanks) if (Math.abs(b - point) < Math.abs(best - point)) best = b;
    const head = chars.slice(0, best).join('').trim();
    const tail = chars.slice(best + 1).join('').trim();
    lines.splice(at, 1, head, tail);
  }
  return lines.join('\n');
}

const WORDLIKE = /[\p{L}\p{M}\p{N}]/u;
const escapeRe = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** The text as runs with the emphasised words (whole words, any case) in the style; nothing when none is found. */
export function emphasisRuns(text: string, words: readonly string[], style: { font?: string; italic?: boolean }): Run[] | undefined {
  if (!words.length || (!style.font && !style.italic)) return undefined;
  const marked = new Array<boolean>(text.length).fill(false);
  let any = false;
  for (const word of words) {
    if (!word) continue;
    for (const m of text.matchAll(new RegExp(escapeRe(word), 'giu'))) {
      const a = m.index!;
      const b = a + m[0].length;
      if ((a > 0 && WORDLIKE.test(text[a - 1]!)) || (b < text.length && WORDLIKE.test(text[b]!))) continue;
      for (let i = a; i < b; i++) marked[i] = true;
      any = any || b > a;
    }
  }
  if (!any) return undefined;
  const styled: Partial<Run> = {};
  if (style.font) styled.font = style.font;
  if (style.italic) styled.italic = true;
  const runs: Run[] = [];
  let start = 0;
  for (let i = 1; i <= text.length; i++) {
    if (i < text.length && marked[i] === marked[start]) continue;
    const piece = text.slice(start, i);
    runs.push(marked[start] ? { text: piece, ...styled } : { text: piece });
    start = i;
  }
  return runs;
}

// ---------------------------------------------------------------- font ranking

export const FONT_WEIGHTS = ['hairline', 'light', 'regular', 'bold', 'black'] as const;

const RELATED: Record<string, readonly string[]> = {
  didone: ['didone', 'serif'],
  serif: ['serif', 'didone', 'slab'],
  sans: ['sans', 'geometric_sans'],
  geometric_sans: ['geometric_sans', 'sans'],
  script: ['script', 'handwritten'],
  handwritten: ['handwritten', 'script'],
  condensed: ['condensed', 'display', 'sans'],
  display: ['display', 'condensed', 'didone'],
  slab: ['slab', 'serif'],
  blackletter: ['blackletter'],
  decorative: ['decorative', 'display'],
  mono: ['mono'],
};

const LOWER_LETTER = /[a-z\u00E0-\u1EF9đ]/;
const UNUSABLE_FILE = /(trial|demo|personal).?use/i;
const EAST_ASIAN_OR_SYSTEM =
  /yahei|msyh|simsun|simhei|nsimsun|mingliu|pmingliu|kaiti|fangsong|dengxian|microsoft ?jhenghei|msjh|meiryo|ms ?gothic|ms ?mincho|yu ?gothic|yu ?mincho|gulim|dotum|batang|gungsuh|malgun|arial ?black|ariblk/i;

/** What the ranking is asked for. */
export interface FontQuery {
  kind: string;
  weight?: string;
  width?: string;
  italic?: boolean;
  text: string;
  upper: boolean;
}

const displayNames = new Map<string, string>();

function entriesOf(catalog: AiFontCatalog | readonly AiFontEntry[]): AiFontEntry[] {
  if (Array.isArray(catalog)) return catalog.filter((e) => e && typeof e === 'object');
  const c = catalog as AiFontCatalog;
  return Object.keys(c)
    .sort((a, b) => Number(a) - Number(b))
    .map((k) => c[k]!)
    .filter((e) => e && typeof e === 'object');
}

/** Up to `limit` store font names for a font description, best first. */
export function rankCatalogFonts(
  catalog: AiFontCatalog | readonly AiFontEntry[],
  q: FontQuery,
  nameOf: (file: string) => string | null | undefined,
  limit = 3,
): string[] {
  const text = String(q.text ?? '');
  const viet = hasVietnamese(text);
  const small = !q.upper && LOWER_LETTER.test(text);
  const accepted = RELATED[q.kind] ?? [q.kind];
  const w = FONT_WEIGHTS.indexOf((q.weight ?? 'regular') as (typeof FONT_WEIGHTS)[number]);
  const taken = new Set<string>();
  const scored: Array<{ name: string; score: number }> = [];
  for (const e of entriesOf(catalog)) {
    const file = String(e.file ?? '');
    const family = String(e.family ?? '');
    if (e.loai === 'broken' || !accepted.includes(e.loai)) continue;
    if (UNUSABLE_FILE.test(file) || EAST_ASIAN_OR_SYSTEM.test(`${file} ${family}`)) continue;
    if ((viet && !e.viet) || (small && e.chi_hoa)) continue;
    const name = nameOf(file);
    if (!name || taken.has(name)) continue;
    taken.add(name);
    displayNames.set(name, family);
    const ew = FONT_WEIGHTS.indexOf(e.net as (typeof FONT_WEIGHTS)[number]);
    let score = e.loai === q.kind ? 3 : 1;
    if (w >= 0 && ew >= 0) score += Math.max(0, 2 - Math.abs(ew - w));
    if (q.width && e.rong === q.width) score += 1;
    if (q.italic !== undefined && e.nghieng === q.italic) score += 1;
    if (viet && e.loi_dau) score -= 2;
    score += Math.min(1, (Number(e.dung) || 0) / 40);
    scored.push({ name, score });
  }
  scored.sort((a, b) => b.score - a.score || a.name.localeCompare(b.name));
  return scored.slice(0, limit).map((s) => s.name);
}

/** The catalogue family of a store font the ranking gave, else the name spelt out. */
export function fontDisplayName(name: string): string {
  return displayNames.get(name) ?? name.replace(/[-_]+/g, ' ').replace(/(\p{Ll})(\p{Lu})/gu, '$1 $2');
}
