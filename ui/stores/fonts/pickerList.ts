// The font picker's list: the starred fonts and their seed, the category of
// a font name, and the rows shown, in order, filtered and paged.
import { browserStorage, readStoredJson, STORAGE_KEYS, writeStored, type StorageLike } from '../../platform/webStorage';
import { fileFor } from './resolve';
import type { LoadedFont, ScannedFont } from '../../model/fonts/types';

/** The starred fonts of a new installation; the order also ranks starred rows. */
export const FAVOURITE_SEED: readonly string[] = [
  'Gilroy-Regular', 'DesirableCalligraphy', 'Gilroy-Bold', 'Gilroy-Light', 'MyriadPro-Regular', 'SVN-GothamBook',
  'Montserrat-Light', 'ArsenicaTrial-LightItalic', 'MADESAONARA', 'MicrosoftYaHei', 'Montserrat-Regular',
  'SFUFutura12', 'Griffiths-Regular', 'Didot', 'FONTSPRINGDEMO-TheSeasonsItalic', 'DarkerGrotesque-SemiBold',
  'Karlotte', 'MicrosoftYaHei-Bold', 'Winterlady', 'Soligant', 'Welliams', 'CeremoniousOne', 'MicrosoftYaHeiLight',
  'PlayfairDisplay-Regular', 'Erangle-Regular', 'Gangitem-Regular', 'MADECanvas', 'NomarkRegular', 'AgathoRegular',
  'EdensorFree', 'AireBoldStd', 'Montserrat-Bold', 'Arcon-Regular', 'AstonScriptBold-Bold', 'NewYork',
  'SVN-GothamBold', 'BigCaslon-Medium', 'iCielGotham-Medium', 'FranklinGothic-Heavy', 'Montserrat-Medium',
  'TheExcitedRegular', 'Nebraska-Italic', '000CCDigitalDeliveryTeddyBear', 'CopperplateGothic-Light', 'SFUFutura07',
  'BellMT', 'Chemre-Regular', 'TheCastleElizah', 'Avenir-Roman', 'DPDidotHTF-MMedium', 'SVN-MillerBanner',
  'AdobeSongStd-Light', 'AmalfiCoast', 'HelveticaCE-Bold', 'MADESAONARA2', 'SVN-Gotham',
];

/** Rows shown at first, and added each time the list is scrolled near its end. */
export const PICKER_PAGE = 120;
/** How near the end of the list (in pixels) the next page is shown. */
export const PICKER_PAGE_EDGE = 120;

const textsOf = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);

/**
 * The starred fonts. The first time, the stored list is merged with the
 * seed (stored names first) and the seeding is remembered, so that a seed
 * name removed later stays removed. Without web storage: the seed.
 */
export function readFavourites(storage: StorageLike | null = browserStorage()): string[] {
  if (!storage) return [...FAVOURITE_SEED];
  let seeded: string | null;
  try {
    seeded = storage.getItem(STORAGE_KEYS.favFontsSeeded);
  } catch {
    return [...FAVOURITE_SEED];
  }
  const stored = textsOf(readStoredJson(STORAGE_KEYS.favFonts, storage));
  if (seeded !== null) return stored;
  const merged = [...new Set([...stored, ...FAVOURITE_SEED])];
  writeFavourites(merged, storage);
  writeStored(STORAGE_KEYS.favFontsSeeded, '1', storage);
  return merged;
}

export function writeFavourites(list: readonly string[], storage: StorageLike | null = browserStorage()): void {
  writeStored(STORAGE_KEYS.favFonts, JSON.stringify(list), storage);
}

export type FontCategory = 'hand' | 'sans' | 'serif' | 'other';
export type PickerCategory = 'all' | 'hand' | 'serif' | 'sans' | 'vn';

const CATEGORY_TESTS: ReadonlyArray<readonly [RegExp, FontCategory]> = [
  [/script|brush|\bhand|calligr|signature|cursive|\bwrite|dancing|sacramento|allura|vibes|pacifico|kalam|thuphap|thu phap|viet tay|hoa my|hoamy/, 'hand'],
  [/sans|grotesq|grotesk|gothic|helvetica|arial|roboto|\binter\b|futura|avenir|montserrat|gilroy|circular|\bneue\b|verdana|tahoma|calibri|khong chan/, 'sans'],
  [/serif|times|garamond|georgia|playfair|didot|bodoni|baskerville|caslon|minion|\broman\b|cochin|trajan|co chan|cochan/, 'serif'],
];

export function fontCategory(name: string): FontCategory {
  const lower = name.toLowerCase();
  return CATEGORY_TESTS.find(([re]) => re.test(lower))?.[1] ?? 'other';
}

export interface PickerRow {
  name: string;
  /** A face of the name is registered. */
  loaded: boolean;
  /** The index file to load, for rows of the index. */
  path?: string;
  /** The album uses the name and it is not installed. */
  missing: boolean;
}

export interface RowSources {
  /** The album's missing fonts. */
  missing: readonly string[];
  value: string;
  /** Whether the current value is missing. */
  valueMissing: boolean;
  fonts: readonly LoadedFont[];
  index: readonly ScannedFont[];
  favourites: readonly string[];
}

/**
 * Every font the picker lists, each name once: the album's missing fonts,
 * the current value when it is missing, the loaded fonts, then every family
 * of the index (with the file that serves it). Starred rows first, by their
 * place in the seed; then missing rows; then by name.
 */
export function pickerRows(src: RowSources): PickerRow[] {
  const rows: PickerRow[] = [];
  const listed = new Set<string>();
  const add = (row: PickerRow) => {
    if (!row.name || listed.has(row.name)) return;
    listed.add(row.name);
    rows.push(row);
  };
  for (const name of src.missing) add({ name, loaded: false, missing: true });
  if (src.valueMissing) add({ name: src.value, loaded: false, missing: true });
  for (const f of src.fonts) add({ name: f.family, loaded: true, missing: false });
  for (const e of src.index) {
    if (!e.family || listed.has(e.family)) continue;
    add({ name: e.family, loaded: false, path: fileFor(e.family, src.index) ?? e.path, missing: false });
  }
  const fav = new Set(src.favourites);
  const seedRank = (n: string) => {
    const i = FAVOURITE_SEED.indexOf(n);
    return i < 0 ? FAVOURITE_SEED.length : i;
  };
  return rows.sort((a, b) => {
    const fa = fav.has(a.name);
    const fb = fav.has(b.name);
    if (fa !== fb) return fa ? -1 : 1;
    if (fa) {
      const d = seedRank(a.name) - seedRank(b.name);
      if (d) return d;
    }
    if (a.missing !== b.missing) return a.missing ? -1 : 1;
    return a.name.localeCompare(b.name);
  });
}

export interface RowFilter {
  favouritesOnly: boolean;
  favourites: readonly string[];
  category: PickerCategory;
  search: string;
  /** The families with a Vietnamese file in the index. */
  vietnamese: ReadonlySet<string>;
}

/** The rows the switches and the search text keep. */
export function filterRows(rows: readonly PickerRow[], f: RowFilter): PickerRow[] {
  const fav = new Set(f.favourites);
  const q = f.search.trim().toLowerCase();
  return rows.filter((r) => {
    if (f.favouritesOnly && !fav.has(r.name)) return false;
    if (f.category === 'vn' ? !f.vietnamese.has(r.name) : f.category !== 'all' && fontCategory(r.name) !== f.category) return false;
    return !q || r.name.toLowerCase().includes(q);
  });
}

/** The families of the index with a file that covers Vietnamese. */
export function vietnameseFamilies(index: readonly ScannedFont[]): Set<string> {
  return new Set(index.filter((e) => e.hasVietnamese).map((e) => e.family));
}
