// Building the font index and loading the fonts texts name into the web
// view: from the file that serves each name, else from a substitute, with
// the store asked first for names no local file serves. Also which names
// are missing, for project health, the picker and export.
import { useHealth } from '../album/health';
import type { Template } from '../../model/templates/types';
import { core } from '../../commands/commands';
import { fontFaceNames } from '../../model/text';
import { addTextFonts, albumFontNames, drawnFontNames } from './albumNames';
import { systemFontDirs, userFontFolders } from './folders';
import { normFont } from '../../model/fonts/names';
import { hasExactStoreFace, hasFontKeyFace, hasStoreFace, isRejectedStoreName, markSubstituted, registerLocalFaces, wasSubstituted } from './registry';
import { fileFor, namesForLoadedFile, substituteCandidates } from './resolve';
import { useFontIndex } from './store';
import type { LoadedFont, LoadFontsRecord, ScannedFont } from '../../model/fonts/types';

// ---------------------------------------------------------------- store hooks

/** Loads whatever the store has for the names; installed by the store fonts. */
export type KhoFontProvider = (names: string[]) => Promise<unknown>;

let khoProvider: KhoFontProvider | null = null;
let khoExact: ((name: string) => boolean) | null = null;

export function setKhoFontProvider(p: KhoFontProvider | null): void {
  khoProvider = p;
}

/** Installs the test of whether the store serves a name as the font itself. */
export function setKhoExactCheck(check: ((name: string) => boolean) | null): void {
  khoExact = check;
}

// ---------------------------------------------------------------- the index

export interface SystemFonts {
  total: number;
  /** Always empty: the scan loads nothing. */
  loaded: LoadedFont[];
  entries: ScannedFont[];
}

/**
 * Scans the system font folders, then the user's, one after another; a
 * folder that cannot be scanned is skipped, and a file met twice is listed
 * once.
 */
export async function loadSystemFonts(): Promise<SystemFonts> {
  const folders = [...(await systemFontDirs()), ...userFontFolders()];
  const seen = new Set<string>();
  const entries: ScannedFont[] = [];
  for (const path of folders) {
    let found: ScannedFont[];
    try {
      found = await core.scan_font_folder({ path });
    } catch {
      continue;
    }
    for (const e of found) {
      if (seen.has(e.path)) continue;
      seen.add(e.path);
      entries.push(e);
    }
  }
  return { total: entries.length, loaded: [], entries };
}

/** Scans again, replaces the index and loads the album's fonts; answers the number of entries. */
export async function reindexFonts(): Promise<number> {
  const { entries } = await loadSystemFonts();
  useFontIndex.getState().setIndex(entries);
  await ensureAlbumFonts();
  return entries.length;
}

// ---------------------------------------------------------------- loading

/** A substitute's file for a name no file serves; each name is substituted once. */
function substituteFile(name: string, index: readonly ScannedFont[]): string | null {
  if (wasSubstituted(name)) return null;
  for (const c of substituteCandidates(name)) {
    const file = fileFor(c, index);
    if (file) {
      markSubstituted(name);
      return file;
    }
  }
  return null;
}

async function loadNames(names: readonly string[], index: readonly ScannedFont[], album: boolean): Promise<LoadedFont[]> {
  if (!names.length || !index.length) return [];
  if (khoProvider) {
    const local = (n: string) => fileFor(n, index) !== null || (album && hasFontKeyFace(n));
    const ask = names.filter((n) => n && !local(n) && !hasStoreFace(n) && !isRejectedStoreName(n));
    if (ask.length) await khoProvider(ask).catch(() => {});
  }
  const byFile = new Map<string, string[]>();
  for (const n of names) {
    if (!n || hasStoreFace(n) || hasFontKeyFace(n)) continue;
    const file = fileFor(n, index) ?? substituteFile(n, index);
    if (!file) continue;
    const group = byFile.get(file);
    if (group) group.push(n);
    else byFile.set(file, [n]);
  }
  if (!byFile.size) return [];
  const paths = [...byFile.keys()];
  let answered: LoadFontsRecord[];
  try {
    answered = await core.load_fonts({ paths });
  } catch (e) {
    if (album) return [];
    throw e;
  }
  const out: LoadedFont[] = [];
  for (let i = 0; i < paths.length; i++) {
    const font = readFont(answered[i]);
    if (!font) continue;
    await registerLocalFaces(font.dataUri, namesForLoadedFile(font, byFile.get(paths[i]!)!));
    out.push(font);
  }
  return out;
}

/** A `load_fonts` record as a loaded font; null for a file that could not be read (an error and no data). */
export function readFont(rec: LoadFontsRecord | undefined): LoadedFont | null {
  if (!rec || rec.error !== undefined || !rec.dataUri) return null;
  const { error: _unread, ...font } = rec;
  return font;
}

/** Loads the files that serve the names into the web view; answers the loaded fonts (the caller adds them). */
export function ensureFonts(names: readonly string[], index: readonly ScannedFont[]): Promise<LoadedFont[]> {
  return loadNames(names, index, false);
}

/** Loads every font the album's texts name and adds them to the font store; never fails. */
export async function ensureAlbumFonts(): Promise<void> {
  const { index } = useFontIndex.getState();
  if (!index.length) return;
  const loaded = await loadNames([...albumFontNames()], index, true).catch(() => []);
  useFontIndex.getState().addFonts(loaded);
}

/** Loads the fonts a layout's texts name and adds them to the font store. */
export async function ensureTemplateFonts(layout: Pick<Template, 'texts'>): Promise<void> {
  const names = new Set<string>();
  for (const t of layout.texts ?? []) addTextFonts(names, t);
  const { index } = useFontIndex.getState();
  if (!names.size || !index.length) return;
  useFontIndex.getState().addFonts(await ensureFonts([...names], index));
}

/** Registers a loaded file under its family and PostScript name (a styled face only under the latter). */
export function registerLoadedFont(font: LoadedFont): Promise<void> {
  return registerLocalFaces(font.dataUri, fontFaceNames(font), false);
}

// ---------------------------------------------------------------- missing fonts

const knownMemo = new WeakMap<readonly ScannedFont[], Set<string>>();

function knownKeys(index: readonly ScannedFont[]): Set<string> {
  let keys = knownMemo.get(index);
  if (!keys) {
    keys = new Set(index.flatMap((e) => [normFont(e.family), normFont(e.postscript)]));
    knownMemo.set(index, keys);
  }
  return keys;
}

export interface MissingOptions {
  /**
   * Count a store font only when its face was registered, not when the
   * store merely lists it: before an export, a store font that failed to
   * load would print in a fallback.
   */
  registeredOnly?: boolean;
}

/**
 * The names that neither a family nor a PostScript name of the index has
 * (compared by font key) and that the store does not serve as the font
 * itself; sorted, each once.
 */
export function missingAmong(names: Iterable<string>, index: readonly ScannedFont[], opts: MissingOptions = {}): string[] {
  const known = knownKeys(index);
  const out = new Set<string>();
  for (const n of names) {
    if (!n || known.has(normFont(n)) || hasExactStoreFace(n)) continue;
    if (!opts.registeredOnly && khoExact?.(n)) continue;
    out.add(n);
  }
  return [...out].sort((a, b) => a.localeCompare(b));
}

/**
 * Recomputes the missing fonts project health shows. Nothing while the
 * index is empty, nor, unless forced, while health lists none.
 */
export async function recheckHealthFonts(force = false): Promise<void> {
  const { index } = useFontIndex.getState();
  if (!index.length) return;
  const health = useHealth.getState();
  if (!force && health.missingFonts.length === 0) return;
  health.setMissingFonts(missingAmong(drawnFontNames(), index));
}
