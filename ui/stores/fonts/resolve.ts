// Which font file serves a font name, and the names and styles around it:
// pure functions over the font index.
import { lettersKey, normFont } from '../../model/fonts/names';
import { CATEGORY_FALLBACKS, guessCategory, KNOWN_FONTS } from './tables';
import type { LoadedFont, ScannedFont } from '../../model/fonts/types';

export type { LoadedFont, ScannedFont };

const STYLE_WEIGHT = /bold|black|heavy|semi|demi|extra|ultra|medium|light|thin|hairline/;
const STYLE_SLANT = /italic|oblique|slanted|(^|[^a-z])it$/;
const STYLE_WIDTH = /condensed|narrow|compressed|expanded|wide/;

/** How far a face name is from the plain face of its family: 0 to 3. */
export function faceStyleRank(name: string, family: string): number {
  const rest = normFont(name).replace(normFont(family), '');
  let rank = 0;
  if (STYLE_WEIGHT.test(rest)) rank++;
  if (STYLE_SLANT.test(rest) || name.endsWith('-It')) rank++;
  if (STYLE_WIDTH.test(rest)) rank++;
  return rank;
}

export interface FontFileMaps {
  /** Exact names (PostScript names, families) → path. */
  exact: Map<string, string>;
  /** Font keys of the same → path. */
  norm: Map<string, string>;
}

const mapsMemo = new WeakMap<readonly ScannedFont[], FontFileMaps>();

/**
 * The look-up maps of an index: every PostScript name (first entry wins),
 * then every family to its most regular face (the first one on ties).
 */
export function fontFileMaps(index: readonly ScannedFont[]): FontFileMaps {
  const hit = mapsMemo.get(index);
  if (hit) return hit;
  const exact = new Map<string, string>();
  const norm = new Map<string, string>();
  for (const e of index) {
    if (!e.postscript) continue;
    if (!exact.has(e.postscript)) exact.set(e.postscript, e.path);
    const k = normFont(e.postscript);
    if (!norm.has(k)) norm.set(k, e.path);
  }
  const best = new Map<string, number>();
  for (const e of index) {
    if (!e.family) continue;
    const k = normFont(e.family);
    const rank = faceStyleRank(e.postscript || e.family, e.family);
    const before = best.get(k);
    if (before !== undefined && before <= rank) continue;
    best.set(k, rank);
    exact.set(e.family, e.path);
    norm.set(k, e.path);
  }
  const maps = { exact, norm };
  mapsMemo.set(index, maps);
  return maps;
}

/** The file that serves a name: the exact map, else the normalised one; null when none. */
export function fileFor(name: string, index: readonly ScannedFont[]): string | null {
  if (!name) return null;
  const m = fontFileMaps(index);
  return m.exact.get(name) ?? m.norm.get(normFont(name)) ?? null;
}

/**
 * The names a loaded file is registered under for the names it was asked
 * for: its PostScript name, every asked name, and its family when it has
 * no PostScript name or is the family's plain face.
 */
export function namesForLoadedFile(font: Pick<LoadedFont, 'family' | 'postscript'>, asked: readonly string[]): string[] {
  const out = new Set<string>();
  if (font.postscript) out.add(font.postscript);
  for (const n of asked) if (n) out.add(n);
  if (font.family && (!font.postscript || faceStyleRank(font.postscript, font.family) === 0)) out.add(font.family);
  return [...out];
}

/**
 * The substitutes to try for a name that is not installed: the known
 * font's preferred ones, then its category's fallbacks (guessed from the
 * name when the font is not known), never the name itself.
 */
export function substituteCandidates(name: string): string[] {
  const key = lettersKey(name);
  if (!key) return [];
  const known = KNOWN_FONTS.get(key);
  const category = known?.[0] ?? guessCategory(name);
  const out: string[] = [];
  for (const c of [...(known?.[1] ?? []), ...CATEGORY_FALLBACKS[category]])
    if (!out.includes(c) && lettersKey(c) !== key) out.push(c);
  return out;
}

/** The family a font name belongs to: its index entry's family, else the name itself. */
export function familyOfFont(name: string, index: readonly ScannedFont[]): string {
  if (!name) return '';
  const k = normFont(name);
  const e = index.find((f) => normFont(f.postscript) === k || normFont(f.family) === k);
  return e ? e.family : name;
}

const SEPARATORS = /^[\s\-_.]+/;

/**
 * The style part of a face name against its family, with a blank before
 * each capital that follows a small letter ("SemiBold" → "Semi Bold");
 * "Regular" when the name is the family.
 */
export function styleLabel(name: string, family: string): string {
  const rest = normFont(name).replace(normFont(family), '').replace(SEPARATORS, '');
  if (!rest) return 'Regular';
  // As many letters of the name as written, counted from its end without
  // the separators the key dropped ("Source Sans 3 Semi Bold" keeps its blank).
  let i = name.length;
  for (let kept = 0; i > 0 && kept < rest.length; ) {
    i--;
    if (!/[\s\-_]/.test(name[i]!)) kept++;
  }
  const tail = name.slice(i).replace(SEPARATORS, '');
  return tail.replace(/([a-z])([A-Z])/g, '$1 $2');
}

export interface FaceStyle {
  /** The font name to store. */
  name: string;
  /** The style shown. */
  label: string;
}

/** The faces of a family in the index, "Regular" first, then by label. */
export function stylesOfFamily(family: string, index: readonly ScannedFont[]): FaceStyle[] {
  const k = normFont(family);
  const seen = new Set<string>();
  const out: FaceStyle[] = [];
  for (const e of index) {
    if (normFont(e.family) !== k) continue;
    const name = e.postscript || e.family;
    if (seen.has(name)) continue;
    seen.add(name);
    out.push({ name, label: styleLabel(name, e.family) });
  }
  const regular = (s: FaceStyle) => (s.label === 'Regular' ? 0 : 1);
  return out.sort((a, b) => regular(a) - regular(b) || a.label.localeCompare(b.label));
}
