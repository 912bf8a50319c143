// Font signatures: a short fingerprint of each font source a family was
// loaded from. Ink bounds measured in a family with signatures are keyed by
// them, so they stay valid across runs and are dropped when the family's
// file changes; families without one are measured afresh after font loads.
import { normFont } from '../fonts/names';
import { cssFamily } from './measure';

/** The family name trimmed, one pair of outer quotes removed, lower-cased. */
export function familyKey(family: string): string {
  let f = family.trim();
  if (f.startsWith('"') || f.startsWith("'")) f = f.slice(1);
  if (f.endsWith('"') || f.endsWith("'")) f = f.slice(0, -1);
  return f.toLowerCase();
}

function fnv(seed: number, sample: string, tail: string): number {
  let h = seed >>> 0;
  for (const part of [sample, tail])
    for (let i = 0; i < part.length; i++) {
      h ^= part.charCodeAt(i);
      h = Math.imul(h, 16777619) >>> 0;
    }
  return h >>> 0;
}

/**
 * The signature of a font source (its URL or data URI): the length in base
 * 36 and two hashes over every k-th character and the last 512.
 */
export function sourceSignature(source: string): string {
  const n = source.length;
  const k = Math.max(1, Math.floor(n / 6000));
  let sample = '';
  for (let i = 0; i < n; i += k) sample += source[i];
  const tail = source.slice(-512);
  return `${n.toString(36)}.${fnv(2166136261, sample, tail).toString(36)}.${fnv(374761393, sample, tail).toString(36)}`;
}

const signatures = new Map<string, string[]>();
const prefixMemo = new Map<string, string>();
const PREFIX_MEMO_MAX = 5000;

/**
 * Records that a family was loaded from a source. `replace` makes it the
 * family's only signature (its file was replaced). Returns the signature.
 */
export function registerFontSignature(family: string, source: string, replace = false): string {
  const key = familyKey(family);
  const sig = sourceSignature(source);
  const list = replace ? [] : (signatures.get(key) ?? []);
  if (!list.includes(sig)) list.push(sig);
  list.sort();
  signatures.set(key, list);
  prefixMemo.clear();
  return sig;
}

/** The signature prefix of a CSS font: its family's signatures joined with "+", or "~". */
export function signaturePrefix(css: string): string {
  const hit = prefixMemo.get(css);
  if (hit !== undefined) return hit;
  const list = signatures.get(familyKey(cssFamily(css)));
  const prefix = list?.length ? list.join('+') : '~';
  if (prefixMemo.size >= PREFIX_MEMO_MAX) prefixMemo.clear();
  prefixMemo.set(css, prefix);
  return prefix;
}

/** Forgets every signature (tests). */
export function resetFontSignatures(): void {
  signatures.clear();
  prefixMemo.clear();
}

const STYLE_WORDS = ['bold', 'black', 'heavy', 'semi', 'demi', 'extra', 'ultra', 'medium', 'light', 'thin', 'italic', 'oblique', 'condensed', 'narrow'];

/**
 * The names a font file is registered under: a styled face only under its
 * PostScript name, a regular face also under its family name.
 */
export function fontFaceNames(font: { family?: string; postscript?: string }): string[] {
  const family = (font.family ?? '').trim();
  const ps = (font.postscript ?? '').trim();
  const fam = normFont(family);
  const rest = fam ? normFont(ps).replace(fam, '') : normFont(ps);
  if (ps && STYLE_WORDS.some((w) => rest.includes(w))) return [ps];
  return [...new Set([family, ps].filter(Boolean))];
}

/** Fetches a font source into an object URL; null on any failure. */
export async function fetchFontObjectUrl(source: string): Promise<string | null> {
  try {
    const res = await fetch(source);
    if (!res.ok) return null;
    const blob = await res.blob();
    return blob.size ? URL.createObjectURL(blob) : null;
  } catch {
    return null;
  }
}

/** A font face of a family from a source (the object URL when given). */
export function makeFontFace(family: string, source: string, objectUrl?: string | null): FontFace {
  const url = (objectUrl || source).replace(/["\\\n]/g, (c) => encodeURIComponent(c));
  return new FontFace(family, `url("${url}")`);
}
