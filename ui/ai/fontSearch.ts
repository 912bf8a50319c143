// Finding a font by name: on this computer and in the font store first,
// then with the AI, which describes the font, names the font it was made
// from and proposes close web-font families; those are looked up in the
// web-font service and on the font-sharing sites, previewed, and can be
// installed with one click, which also replaces the missing font in the
// album. Also what the AI panel's Find-font mode needs of the fonts: the
// selected text layers, their sample text and applying a font to them.
import { runAiOperation, callAiText, type AiOp } from './call';
import { useAlbum } from '../stores/album/albumStore';
import { core, type ShareFont, type WebFont } from '../commands/commands';
import { openUrl } from '../platform/bridge';
import { readStored, STORAGE_KEYS } from '../platform/webStorage';
import { addFontFolder, userFontFolders } from '../stores/fonts/folders';
import { khoFileFor, khoFontNameForFile } from '../stores/fonts/kho';
import { ensureFonts, recheckHealthFonts, reindexFonts } from '../stores/fonts/loading';
import { lettersKey } from '../model/fonts/names';
import { useFontIndex } from '../stores/fonts/store';
import { applyFontToSelection, selectedTextKeys, selectedTextSample } from './fontImage/selection';
import { cleanFontName, previewWebFont, previewWeight } from './fontImage/web';

export { applyFontToSelection, cleanFontName, previewWebFont, previewWeight, selectedTextKeys, selectedTextSample };

const VIET_LETTERS = new Set(Array.from('ăâđêôơưàáạảãằắặẳẵầấậẩẫèéẹẻẽềếệểễìíịỉĩòóọỏõồốộổỗờớợởỡùúụủũừứựửữỳýỵỷỹ'));

/** The text holds one of the Vietnamese letters (any case): a font for it needs Vietnamese accents. */
export const hasVietnamese = (text: string): boolean => Array.from(text.toLowerCase()).some((c) => VIET_LETTERS.has(c));

/** A candidate: a web font's fields (font-site packs and local fonts fill them as they can) and what the search found. */
export interface FontSearchResult extends WebFont {
  /** The face that draws the preview. */
  preview: string;
  weight: number;
  /** The searched font itself. */
  exact: boolean;
  why: string;
  /** Served by the font store ("kho") or installed on this computer ("may"). */
  local?: 'kho' | 'may';
  share?: { source: string; slug: string; site: string; commercial: boolean; faces: number };
}

export interface FontSearchAnswer {
  note: string;
  results: FontSearchResult[];
}

export type FontSearchStage = 'kho' | 'ai' | 'lookup' | 'preview';

export const STAGE_LABELS: Record<FontSearchStage, string> = {
  kho: 'Looking in the font library…',
  ai: 'AI is looking for the font…',
  lookup: 'Checking Google Fonts and font sites…',
  preview: 'Downloading previews…',
};

const CATEGORY_LABELS: Record<string, string> = {
  serif: 'Serif',
  'sans-serif': 'Sans-serif',
  display: 'Display',
  handwriting: 'Script',
  monospace: 'Monospace',
};

/** The label of a web-font category (untranslated); any other is shown as it is. */
export const categoryLabel = (c: string): string => CATEGORY_LABELS[c] ?? c;

const SITE_LABELS: Record<string, string> = { dafont: 'DaFont', '1001fonts': '1001 Fonts' };
export const siteLabel = (source: string): string => SITE_LABELS[source] ?? source;

// ---------------------------------------------------------------- local fonts

const localResult = (family: string, local: 'kho' | 'may'): FontSearchResult => ({
  family,
  category: '',
  viet: true,
  weights: [400],
  italic: false,
  license: '',
  preview: family,
  weight: 400,
  exact: true,
  why: '',
  local,
});

function webFontFaceLoad(family: string): Promise<unknown> {
  const fonts = typeof document !== 'undefined' ? document.fonts : undefined;
  if (!fonts?.load) return Promise.resolve();
  return fonts.load(`100px "${family.replace(/["\\]/g, '')}"`).catch(() => undefined);
}

/** The font store's or this computer's font of that name (the name as typed, then cleaned), loaded; else null. */
export async function localLookup(name: string): Promise<FontSearchResult | null> {
  const typed = name.trim();
  const names = [...new Set([typed, cleanFontName(typed)].filter(Boolean))];
  const { index, addFonts } = useFontIndex.getState();
  let hit: FontSearchResult | null = null;
  for (const n of names) {
    const kho = khoFileFor(n);
    if (kho?.exact) {
      hit = localResult(khoFontNameForFile(kho.file) ?? n, 'kho');
      break;
    }
    const key = lettersKey(n);
    const entry = index.find((e) => lettersKey(e.family) === key || lettersKey(e.postscript) === key);
    if (entry) {
      hit = localResult(entry.family, 'may');
      break;
    }
  }
  if (!hit) return null;
  try {
    addFonts(await ensureFonts([hit.family], index));
  } catch {
    // drawn with whatever face the web view finds
  }
  await webFontFaceLoad(hit.family);
  return hit;
}

// ---------------------------------------------------------------- previews

async function addFace(name: string, dataUri: string): Promise<void> {
  if (typeof FontFace === 'undefined' || typeof document === 'undefined') return;
  const face = new FontFace(name, `url(${JSON.stringify(dataUri)})`);
  await face.load();
  document.fonts.add(face);
}

/** Downloads a font-site pack's preview face as a candidate; null when it fails. */
export async function previewShareFont(row: ShareFont, names: readonly string[]): Promise<FontSearchResult | null> {
  try {
    const pack = await core.sharefont_fetch({ source: row.source, slug: row.slug });
    const face = pack.faces[pack.preview];
    if (!face) return null;
    const preview = `__vrsh ${row.source}-${row.slug}`;
    await addFace(preview, pack.dataUri);
    const keys = new Set(names.map(lettersKey));
    return {
      family: face.family,
      category: '',
      viet: face.viet,
      weights: [400],
      italic: false,
      license: row.license,
      preview,
      weight: 400,
      exact: keys.has(lettersKey(row.name)) || keys.has(lettersKey(face.family)),
      why: '',
      share: { source: row.source, slug: row.slug, site: siteLabel(row.source), commercial: row.commercial, faces: pack.faces.length },
    };
  } catch {
    return null;
  }
}

/** Font-site packs for the names, previewed, one per family, at most `limit`. */
export async function searchFontSites(names: readonly string[], limit = 4): Promise<FontSearchResult[]> {
  const list = [...new Set(names.map((n) => n.trim()).filter(Boolean))];
  if (!list.length) return [];
  let rows: ShareFont[];
  try {
    rows = await core.sharefont_search({ names: list });
  } catch {
    return [];
  }
  const out: FontSearchResult[] = [];
  for (const row of rows) {
    if (out.length >= limit) break;
    const c = await previewShareFont(row, list);
    if (c && !out.some((x) => x.family === c.family)) out.push(c);
  }
  return out;
}

// ---------------------------------------------------------------- the AI search

export const fontNameSchema = {
  type: 'object',
  properties: {
    mo_ta: { type: 'string' },
    goc: { type: 'array', items: { type: 'string' } },
    goi_y: {
      type: 'array',
      items: { type: 'object', properties: { family: { type: 'string' }, ly_do: { type: 'string' } }, required: ['family', 'ly_do'] },
    },
  },
  required: ['mo_ta', 'goi_y'],
};

export function fontNamePrompt(font: string, sample: string): string {
  return [
    `A Vietnamese studio making wedding albums opened a design that uses the font "${font}", which is not installed on this computer; the text set in it reads "${sample}".`,
    '1) mo_ta: ONE short sentence in Vietnamese: what kind of typeface it is (style, mood) and whether it is a free Google Font or a commercial / Vietnamese-ized font (names starting SVN-, UTM, VNF, iCiel, FS… are Vietnamese-ized versions of other fonts — name the original font if you know it).',
    `2) goc: the ORIGINAL (non-Vietnamized) font family name(s) "${font}" is based on, as published on font sites (e.g. "SVN-Riesling" → "Riesling"); [] if unknown.`,
    `3) goi_y: 8 font families from GOOGLE FONTS (exact Google Fonts family names) that look the closest to "${font}", closest first. If "${font}" itself (or its original) is on Google Fonts, put it first. ly_do: why it is close, in Vietnamese, max 8 words.`,
  ].join('\n');
}

const str = (v: unknown) => (typeof v === 'string' ? v.trim() : '');
const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

/** The AI's answer read defensively: its note, the original names and the suggested families with reasons. */
export function readFontNameAnswer(answer: unknown): { note: string; origins: string[]; suggestions: { family: string; why: string }[] } {
  const a = answer && typeof answer === 'object' ? (answer as Record<string, unknown>) : {};
  const seen = new Set<string>();
  const suggestions: { family: string; why: string }[] = [];
  for (const raw of list(a.goi_y)) {
    const o = raw && typeof raw === 'object' ? (raw as Record<string, unknown>) : {};
    const family = str(o.family);
    if (!family || seen.has(family.toLowerCase())) continue;
    seen.add(family.toLowerCase());
    suggestions.push({ family, why: str(o.ly_do) });
  }
  return { note: str(a.mo_ta), origins: list(a.goc).map(str).filter(Boolean), suggestions };
}

/** Exact candidates first, then web fonts before font-site packs; stable otherwise. */
export function orderResults(results: readonly FontSearchResult[]): FontSearchResult[] {
  const rank = (r: FontSearchResult) => (r.exact ? 0 : 2) + (r.share ? 1 : 0);
  return results
    .map((r, i) => ({ r, i }))
    .sort((a, b) => rank(a.r) - rank(b.r) || a.i - b.i)
    .map((x) => x.r);
}

/** The AI search of a name, as part of the action `op`; `stage` hears each step. */
export async function aiFontSearch(font: string, sample: string, op: AiOp, stage: (s: FontSearchStage) => void = () => {}): Promise<FontSearchAnswer> {
  stage('ai');
  const slice = (sample || font).slice(0, 120);
  const reply = await callAiText(op, [{ kind: 'text', text: fontNamePrompt(font, slice) }], fontNameSchema, 0.3, { thinking: 'low' });
  const { note, origins, suggestions } = readFontNameAnswer(reply.json);
  stage('lookup');
  const cleaned = cleanFontName(font);
  const sites = searchFontSites([font, cleaned, ...origins]);
  const found = (await core.webfont_lookup({ families: [cleaned, ...suggestions.map((s) => s.family)] })).slice(0, 6);
  stage('preview');
  const out: FontSearchResult[] = [];
  for (const f of found) {
    const pv = await previewWebFont(f);
    if (!pv) continue;
    const exact = f.family.toLowerCase() === cleaned.toLowerCase();
    const why = exact ? '' : (suggestions.find((s) => s.family.toLowerCase() === f.family.toLowerCase())?.why ?? '');
    out.push({ ...pv, exact, why });
  }
  for (const c of await sites) if (!out.some((x) => x.family.toLowerCase() === c.family.toLowerCase())) out.push(c);
  return { note, results: orderResults(out) };
}

/** Searches a name: locally unless `online`, else with the AI as its own operation. */
export async function searchFontByName(font: string, sample: string, online: boolean, stage: (s: FontSearchStage) => void = () => {}): Promise<FontSearchAnswer> {
  if (!online) {
    stage('kho');
    const hit = await localLookup(font);
    if (hit) return { note: '', results: [hit] };
  }
  return runAiOperation(`Find font: ${font}`, (op) => aiFontSearch(font, sample, op, stage));
}

// ---------------------------------------------------------------- installing and using

/** Installs a found font unless it is already here; answers whether it was installed. */
async function installFont(c: FontSearchResult): Promise<boolean> {
  if (c.local) return false;
  const dir = c.share
    ? await core.sharefont_install({ source: c.share.source, slug: c.share.slug })
    : await core.webfont_install({ family: c.family, weight: c.weight, italic: false });
  if (!userFontFolders().includes(dir)) addFontFolder(dir);
  await reindexFonts();
  return true;
}

function replaceInAlbum(family: string, replace: string | undefined): void {
  if (replace && replace !== family) useAlbum.getState().replaceFonts({ [replace]: family });
}

/** Installs a found font when needed, then puts it in place of `replace` in the whole album (one undo step). */
export async function installAndUse(c: FontSearchResult, replace?: string): Promise<void> {
  await installFont(c);
  replaceInAlbum(c.family, replace);
  await recheckHealthFonts(true);
}

/** The AI panel's use of a found font: installed when needed, the optional replacement, the index refreshed. */
export async function installFoundFont(c: FontSearchResult, replace?: string): Promise<boolean> {
  const installed = await installFont(c);
  replaceInAlbum(c.family, replace);
  await recheckHealthFonts(true);
  return installed;
}

const DEFAULT_SEARCH_SITE = 'https://www.google.com';

/** The browser address of a web search for "{font} font" on the search site of the settings. */
export function fontWebSearchUrl(font: string, site: string | null = readStored(STORAGE_KEYS.fontSearchSite)): string {
  let base = DEFAULT_SEARCH_SITE;
  if (site) {
    try {
      const u = new URL(site.trim());
      if (u.protocol === 'https:' || u.protocol === 'http:') base = u.origin;
    } catch {
      // a setting that is not an address keeps the default site
    }
  }
  return `${base}/search?q=${encodeURIComponent(`${font} font`)}`;
}

/** Opens that web search in the system browser (through the shell's restricted URL opener). */
export function openFontWebSearch(font: string): Promise<void> {
  return openUrl(fontWebSearchUrl(font));
}
