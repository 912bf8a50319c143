// Web storage for the whole UI: the one list of the keys the UI keeps there,
// and reads and writes that never fail towards the caller. No storage, an
// entry that cannot be read or a full quota all count as "nothing stored";
// each caller applies its own default.
//
// A new stored value gets its key here, under the common "pagemora2." prefix.

export const STORAGE_KEYS = {
  /** The recent albums: JSON list of {path, name, size, openedAt}, newest first. */
  recents: 'pagemora2.recents',
  /** The keyboard map: JSON object from action id to combination. */
  keymap: 'pagemora2.keymap',
  /** The interface language ("en" shows the English source texts). */
  language: 'pagemora2.lang',
  /** The main window's layout: pages strip, panel widths, open states, sides. */
  stripShown: 'pagemora2.ui.strip',
  libraryWidth: 'pagemora2.ui.leftW',
  editorWidth: 'pagemora2.ui.propsW',
  libraryOpen: 'pagemora2.ui.leftOpen',
  editorCollapsed: 'pagemora2.ui.propsMin',
  swapSides: 'pagemora2.ui.swapSides',
  /** Set once the editor panel was first opened on its AI tab. */
  aiTabSeen: 'pagemora2.aiTabV1',
  /** The studio name last entered in the AI panel, as typed. */
  aiBrand: 'pagemora2.aiBrand',
  /** The AI runs: JSON list of history rows, newest first, at most 300. */
  aiHistory: 'pagemora2.aiHistory',
  /** Hashes of the texts AI suggestions put into albums: JSON list, newest first, at most 2000. */
  aiWritten: 'pagemora2.aiWritten',
  /** The samples analysed for Build from sample: JSON list of records, newest analysis first, at most 60. */
  aiSamples: 'pagemora2.aiSamples',
  /** "text" builds only a sample's texts; anything else builds its ornaments too. */
  aiLearnDecor: 'pagemora2.aiLearn.decor',
  /** "0" keeps the hub from opening at start. */
  hubAtStart: 'pagemora2.hub.showOnStartup',
  /** The canvas loupe: JSON {size, zoom, centered}. */
  loupe: 'pagemora2.ui.loupe',
  /** The user's own album settings defaults (JSON). */
  customDefaults: 'pagemora2.customDefaults',
  /** The user's own layouts (JSON list). */
  customLayouts: 'pagemora2.customLayouts',
  /** Followed by a project path: the index 0..4 of the next backup slot of that album. */
  backupSlot: 'pagemora2.backupIdx:',
  /** Test mode only: the backup interval in milliseconds (the end-to-end tests shorten it). */
  testBackupMs: 'pagemora2.test.backupMs',
  /** The resource library folders: layouts, typography presets, saved designs, elements, Mine. */
  layoutLibrary: 'pagemora2.layoutLibrary',
  typoLibrary: 'pagemora2.typoLibrary',
  designLibrary: 'pagemora2.designLibrary',
  elementFolder: 'pagemora2.elementFolder',
  userLibrary: 'pagemora2.userLibrary',
  /** Older release addresses of the layout and typography packs; only ever removed. */
  layoutReleaseUrl: 'pagemora2.layoutReleaseUrl',
  typoReleaseUrl: 'pagemora2.typoReleaseUrl',
  /** The favourite library items: JSON list of ids, most recently marked first. */
  favorites: 'pagemora2.favorites',
  /** "1" while the layout dock shows layouts with any frame count. */
  layoutAnyCount: 'pagemora2.layoutAnyCount',
  /** The library panel's thumbnail size, 1 to 6. */
  libraryThumb: 'pagemora2.lib.thumb',
  /** The resource builder's folder (it holds rebuild_one.py). */
  builderDir: 'pagemora2.builderDir',
  /** Font folders scanned besides the system ones: JSON list of paths. */
  fontFolders: 'pagemora2.fontFolders',
  /** The site whose "/search?q=" the font search dialogs open in the browser. */
  fontSearchSite: 'pagemora2.fontSearchSite',
  /** The starred fonts of the font picker: JSON list of names. */
  favFonts: 'pagemora2.favFonts',
  /** "1" once the starred fonts were seeded. */
  favFontsSeeded: 'pagemora2.favFontsSeeded',
  /** "0" turns the layers panel's thumbnails off. */
  layerThumbs: 'pagemora2.layers.thumbs',
  /** The open state of a collapsible group of the editor panels: this prefix and the group id ("1" open, "0" closed). */
  panelGroupPrefix: 'pagemora2.pc.',
  /** The export dialog's JPEG level (0 … 12), file-name prefix and parent folder. */
  exportJpgLevel: 'pagemora2.export.jpgLevel',
  exportPrefix: 'pagemora2.export.prefix',
  exportFolder: 'pagemora2.exportFolder',
  /** The layout folder of an older release, still read for full-resolution layout backgrounds. */
  legacyLayoutFolder: 'pagemora.layoutFolder',
  /** The version of the last update offer put off with "Later". */
  updateDismissed: 'pagemora2.updateDismissed',
  /** The store item ids already announced: JSON object from kind to id list. */
  khoSeen: 'pagemora2.khoSeen',
} as const;

export type StorageKey = (typeof STORAGE_KEYS)[keyof typeof STORAGE_KEYS] | `${typeof STORAGE_KEYS.backupSlot}${string}`;

/** The key of an album's next backup slot. */
export const backupSlotKey = (projectPath: string): StorageKey => `${STORAGE_KEYS.backupSlot}${projectPath}`;

/** The parts of web storage the UI uses; tests pass a map-backed fake. */
export type StorageLike = Pick<Storage, 'getItem' | 'setItem'>;

/** The page's local storage, or null where there is none or it is blocked. */
export function browserStorage(): Storage | null {
  try {
    const s = (globalThis as { localStorage?: Storage }).localStorage;
    return s ?? null;
  } catch {
    return null;
  }
}

/** The stored text, or null when absent or unreadable. */
export function readStored(
  key: StorageKey,
  storage: Pick<Storage, 'getItem'> | null | undefined = browserStorage(),
): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** Stores a text; a failed write only loses the remembered value. */
export function writeStored(
  key: StorageKey,
  value: string,
  storage: Pick<Storage, 'setItem'> | null | undefined = browserStorage(),
): void {
  try {
    storage?.setItem(key, value);
  } catch {
    // full or blocked: the old value stays
  }
}

/** Forgets a stored text; a failure leaves it in place. */
export function removeStored(
  key: StorageKey,
  storage: Pick<Storage, 'removeItem'> | null | undefined = browserStorage(),
): void {
  try {
    storage?.removeItem(key);
  } catch {
    // blocked: the value stays
  }
}

/** The stored JSON value, or undefined when absent, unreadable or not JSON. */
export function readStoredJson(
  key: StorageKey,
  storage: Pick<Storage, 'getItem'> | null | undefined = browserStorage(),
): unknown {
  const text = readStored(key, storage);
  if (text == null) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}
