// The font records the core answers and the font modules pass around.

/** One font file of the index (`scan_font_folder`). */
export interface ScannedFont {
  family: string;
  postscript: string;
  path: string;
  hasVietnamese: boolean;
}

/** One loaded font file (`load_fonts`); kept in the font store with an empty `dataUri`. */
export interface LoadedFont {
  family: string;
  postscript?: string;
  dataUri: string;
  hasVietnamese: boolean;
  file: string;
}

/** A `load_fonts` answer: a path that could not be read carries `error` and no data. */
export type LoadFontsRecord = LoadedFont & { error?: string };

/** A font name of the store's catalogue: its file, and whether that file is the font ("CÓ") or a stand-in ("THIẾU"). */
export interface KhoFontEntry {
  file: string;
  status: string;
  sub?: { kind?: string; why?: string };
}

/** The store's font catalogue (`kho_font_catalog`), or one built from an older font folder. */
export interface KhoFontCatalog {
  version: string;
  names: Record<string, KhoFontEntry> | null;
  lookup: Record<string, string> | null;
  files: unknown[];
}
