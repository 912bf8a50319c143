import { browserStorage, readStored, STORAGE_KEYS } from '../platform/webStorage';
import { DICTIONARY_ENTRIES } from './dictionary';

export type Language = 'vi' | 'en';

export type TranslationTable = ReadonlyMap<string, string>;

export const DICTIONARY: TranslationTable = new Map(DICTIONARY_ENTRIES);
const EMPTY: TranslationTable = new Map();

/**
 * The stored language: "en" and "vi" are honoured; anything else, a missing
 * value or storage that cannot be read means Vietnamese.
 */
export function readLanguage(storage: Pick<Storage, 'getItem'> | null | undefined): Language {
  // Nothing in the UI writes this key.
  return readStored(STORAGE_KEYS.language, storage ?? null) === 'en' ? 'en' : 'vi';
}

export function tableFor(language: Language): TranslationTable {
  return language === 'vi' ? DICTIONARY : EMPTY;
}

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;

/** The placeholder names of a text, e.g. "Tờ {n}" → ["n"]. */
export function placeholdersOf(text: string): string[] {
  return Array.from(text.matchAll(PLACEHOLDER), (m) => m[1]!);
}

/**
 * Looks `text` up in `table` (unknown texts pass unchanged) and fills the
 * placeholders named in `values`; placeholders without a value stay as they are.
 */
export function translateWith(
  table: TranslationTable,
  text: string,
  values?: Record<string, unknown>,
): string {
  const found = table.get(text) ?? text;
  if (!values) return found;
  return found.replace(PLACEHOLDER, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(values, name) ? String(values[name]) : whole,
  );
}

// Chosen once when the interface loads; a change shows after a reload, so a
// screen never mixes two languages.
export const LANGUAGE: Language = readLanguage(browserStorage());
const TABLE = tableFor(LANGUAGE);

/** The text in the interface language, with placeholders filled. */
export function translateUi(text: string, values?: Record<string, unknown>): string {
  return translateWith(TABLE, text, values);
}

/**
 * The suffix of an album's own photo folder ("<album> - Ảnh", which holds the
 * "Lop" layer folder). It is part of a path on disk, so it is the Vietnamese
 * text in every interface language: were it translated, switching to English
 * would make every existing album's photo and layer folders look missing.
 */
export const PHOTOS_FOLDER_SUFFIX: string = DICTIONARY.get('Photos folder suffix')!;
