// The core's commands as the web UI calls them: one typed wrapper per
// command, named exactly as the command (src/lib/commands.cpp), taking its
// arguments object with their camelCase keys and answering its result. The
// wrappers go through `invoke` of the bridge, which stays the one door to
// the core; nothing else in the UI names a command.
//
// To add a command: one line in the table below, `name: command<Args, Result>()`
// (no arguments: `command<void, Result>()`; a command that answers nothing
// resolves null).
import type { ImageMeta } from '../model/document/types';
import type { KhoFontCatalog, LoadFontsRecord, ScannedFont } from '../model/fonts/types';
import type { DragItem, ImportEvent } from '../model/import/types';
import { invoke, invokeBytes, type Channel, type InvokeArgs } from '../platform/bridge';

/** A layout of a layout library (`scan_layout_library`). */
export interface LibraryItem {
  id: string;
  category: string;
  name: string;
  jsonPath: string;
  thumbPath: string | null;
  bgPath: string | null;
  fgPath: string | null;
  slotCount: number;
  added: string | null;
  ratioWH: number | null;
  sourcePath: string | null;
}

/** A typography preset as a library scan lists it (`scan_typo_library`). */
export interface TypoItem {
  id: string;
  category: string;
  rawId: string;
  ratioWH: number;
  texts: unknown;
  previewPath: string;
  decoPath: string | null;
  textPath: string | null;
  added: string | null;
  parts: boolean;
  base: boolean;
  elements: unknown;
  slots: unknown;
  partPaths: Record<string, string>;
  sourcePath: string | null;
  stub?: boolean;
}

/** An element of an element folder (`scan_element_folder`). */
export interface ElementItem {
  id: string;
  category: string;
  name: string;
  ratioWH: number;
  path: string;
  isPsd: boolean;
  thumbPath: string | null;
  added?: string;
}

/** A saved design of a design library (`scan_design_library`). */
export interface DesignItem {
  id: string;
  category: string;
  name: string;
  kind: 'album' | 'page' | 'typo';
  path: string;
  thumbPath: string | null;
  modified: number;
  size: string | null;
}

/** The studio's two logo files, each a full path or null. */
export interface StudioLogos {
  dark: string | null;
  light: string | null;
}

/** A family of the web-font service (`webfont_lookup`). */
export interface WebFont {
  family: string;
  category: string;
  viet: boolean;
  weights: number[];
  italic: boolean;
  license: string;
}

/** A fetched web-font face: its file and the file as a data URI. */
export interface FetchedFont {
  file: string;
  dataUri: string;
}

/** A font pack found on a font-sharing site (`sharefont_search`). */
export interface ShareFont {
  source: string;
  slug: string;
  name: string;
  license: string;
  commercial: boolean;
}

/** A fetched font-site pack: its faces and the preview face as a data URI. */
export interface SharePack {
  faces: { file: string; family: string; style: string; viet: boolean }[];
  preview: number;
  dataUri: string;
}

/** `CacheInfo`: the size of the caches the core measures or clears. */
export interface CacheInfo {
  bytes: number;
  files: number;
}

/** One layer of a Photoshop document written out as a PNG (`psd_extract_layers`). */
export interface PsdLayerRecord {
  name: string;
  groups: string[];
  x: number;
  y: number;
  w: number;
  h: number;
  ratioWH: number;
  opacity: number;
  blend: string | null;
  png: string;
}

/** The layers of a Photoshop document with its size (`OutPsd`). */
export interface PsdRecord {
  w: number;
  h: number;
  layers: PsdLayerRecord[];
}

/** A file of an export: its name, its bytes in base64 and the print resolution to stamp. */
export interface ExportFile {
  name: string;
  b64: string;
  dpi?: number | null;
}

/** A layer of a layered Photoshop document to write (`PsdLayerIn`). */
export interface PsdLayerIn {
  name: string;
  group: string;
  x: number;
  y: number;
  png: string;
}

/** A dropped browser file's name and bytes (base64), for staging. */
export interface DroppedFileData {
  name: string;
  data: string;
}

/** A store kind's catalogue on this computer (`kho_local`). */
export interface KhoLocal {
  ready: boolean;
  version: string;
  count: number;
}

/** A store kind's catalogue after a sync (`kho_sync`). */
export interface KhoSynced {
  version: string;
  changed: boolean;
  count: number;
}

/** A design template of the store (`kho_scan_designs`). */
export interface KhoDesign {
  id: string;
  category: string;
  name: string;
  path: string;
  thumbPath: string | null;
  added: string | null;
}

/** A store item that could not be made available, with the reason's code. */
export interface KhoFail {
  id: string;
  error: string;
}

/** Featured ranks per kind: item id → rank (1 = first). */
export type FeaturedByKind = Record<string, Record<string, number>>;

/** The external editor: a program and the arguments before the file; an empty program is "not set". */
export interface EditorSetting {
  program: string;
  args: string[];
}

/** What the page may see of the vendor account (never the token). */
export interface AccountInfo {
  baseUrl: string;
  hasToken: boolean;
}

/** A progress record of a pack sync (`SyncEvent`). */
export type SyncEvent =
  | { kind: 'started'; total: number; version: string }
  | { kind: 'file'; done: number; total: number; name: string }
  | { kind: 'done'; downloaded: number; removed: number; kept: number; version: string; pack_kind: string };

/** An AI prompt part: a text, a photo file sent at `max` px, or a ready JPEG. */
export type AiPart =
  | { kind: 'text'; text: string }
  | { kind: 'path'; path: string; max: number }
  | { kind: 'jpeg'; data: string };

/** Thinking and media levels of an AI text request. */
export interface AiCheap {
  media?: string | null;
  thinking?: string | null;
}

/** The answer of an AI text request. */
export interface AiReply {
  json: unknown;
  tokensIn: number;
  tokensOut: number;
  model: string;
  provider: string;
}

/** The answer of an AI image request: the drawn image as base64. */
export interface AiImage {
  data: string;
  mime: string;
  tokensIn: number;
  tokensOut: number;
  provider: string;
}

/** One font of the AI font catalogue, described by the traits the AI names. */
export interface AiFontEntry {
  i: number;
  loai: string;
  net: string;
  rong: string;
  tuong_phan: string;
  nghieng: boolean;
  chi_hoa: boolean;
  loi_dau: boolean;
  mo_ta: string;
  file: string;
  family: string;
  style: string;
  viet: boolean;
  dung: number;
}

/** The AI font catalogue: entries keyed by their index as a decimal text. */
export type AiFontCatalog = Record<string, AiFontEntry>;

/** One checked installer entry of the latest-version document. */
export interface LatestInfo {
  version: string;
  name: string;
  size: number;
  sha256: string;
  notes: string | null;
}

/** A plain progress record: store items made available, installer bytes received. */
export interface UpdProgress {
  done: number;
  total: number;
}

// A command's argument and result types, carried by the table entry.
interface Spec<A, R> {
  readonly __args?: A;
  readonly __result?: R;
}
const command = <A, R = null>(): Spec<A, R> => ({});

type Wrappers<T> = {
  [K in keyof T]: T[K] extends Spec<infer A, infer R> ? (A extends void ? () => Promise<R> : (args: A) => Promise<R>) : never;
};

function wrap<T extends Record<string, Spec<unknown, unknown>>>(table: T): Wrappers<T> {
  const out: Record<string, (args?: InvokeArgs) => Promise<unknown>> = {};
  // A Blob as `bytes` goes as the call's binary body, never as text.
  for (const name of Object.keys(table))
    out[name] = (args) => {
      const { bytes, ...rest } = args ?? {};
      return typeof Blob !== 'undefined' && bytes instanceof Blob ? invokeBytes(name, rest, bytes) : invoke(name, args ?? {});
    };
  return out as Wrappers<T>;
}

export const core = wrap({
  // ---- application shell
  update_recent_menu: command<{ recents: [string, string][] }>(),
  app_data_dir: command<void, string>(),
  app_log: command<{ line: string }>(),
  total_memory_mb: command<void, number>(),
  drag_paths: command<void, DragItem[]>(),

  // ---- album document and project files
  startup_file: command<void, string | null>(),
  open_project: command<{ path: string }, string>(),
  save_project: command<{ path: string; content: string }>(),
  album_claim: command<{ path: string }>(),
  album_release: command<{ path: string }>(),
  album_changed: command<{ path: string }, boolean>(),
  album_copy: command<{ path: string }, string>(),
  album_keep_mine: command<{ path: string }, string>(),

  // ---- photo previews and caches
  get_display_image: command<{ path: string }, string>(),
  get_export_image: command<{ path: string; maxPx?: number | null }, string>(),
  release_export_cache: command<void, number>(),
  spread_thumb_put: command<{ key: string; dataUrl: string }>(),
  spread_thumb_get: command<{ key: string }, string | null>(),
  cache_info: command<void, CacheInfo>(),
  clear_cache: command<void, CacheInfo>(),

  // ---- photo import
  import_files: command<{ paths: string[]; onEvent: Channel<ImportEvent> }>(),
  import_folder: command<{ path: string; onEvent: Channel<ImportEvent> }>(),
  list_image_files: command<{ path: string }, string[]>(),
  file_stamps: command<{ paths: string[] }, string[]>(),
  paths_exist: command<{ paths: string[] }, boolean[]>(),
  reload_image: command<{ path: string }, ImageMeta>(),
  file_mtime_ms: command<{ path: string }, number>(),
  path_ids: command<{ paths: string[] }, string[]>(),
  cancel_import: command<void>(),
  stage_dropped: command<{ files: DroppedFileData[] }, string[]>(),
  copy_files: command<{ pairs: [string, string][] }, string[]>(),
  open_in_editor: command<{ path: string }>(),
  editor_get: command<void, EditorSetting>(),
  editor_set: command<{ program: string; args: string[] }, EditorSetting>(),

  // ---- layout templates from PSD
  psd_extract_layers: command<{ path: string; outDir: string }, PsdRecord>(),
  import_psd_layout: command<{ psd: string; outDir: string; id: string }, number>(),

  // ---- export
  write_export: command<{ dir: string; files: ExportFile[] }, string>(),
  make_export_dir: command<{ parent: string; base: string }, string>(),
  write_layer_png: command<{ dir: string; name: string; b64: string }, string>(),
  write_user_element: command<{ dir: string; name: string; b64: string }, string>(),
  write_layered_psd: command<{ dir: string; name: string; width: number; height: number; layers: PsdLayerIn[]; flat: string }, string>(),
  reveal_in_folder: command<{ path: string }>(),
  open_folder: command<{ path: string }>(),
  export_upload: command<{ dir: string; upload: string | null; offset: number; b64: string; file?: string }, string>(),
  export_upload_commit: command<{ dir: string; upload: string; name: string }, string>(),
  export_upload_discard: command<{ dir: string; upload: string }>(),
  write_export_bytes: command<{ dir: string; name: string; bytes: Blob; dpi?: number }, string>(),
  export_upload_bytes: command<{ dir: string; upload: string | null; offset: number; bytes: Blob; file?: string }, string>(),

  // ---- fonts
  scan_font_folder: command<{ path: string }, ScannedFont[]>(),
  load_fonts: command<{ paths: string[] }, LoadFontsRecord[]>(),
  webfont_lookup: command<{ families: string[] }, WebFont[]>(),
  webfont_fetch: command<{ family: string; weight: number; italic: boolean }, FetchedFont>(),
  webfont_install: command<{ family: string; weight: number; italic: boolean }, string>(),
  sharefont_search: command<{ names: string[] }, ShareFont[]>(),
  sharefont_fetch: command<{ source: string; slug: string }, SharePack>(),
  sharefont_install: command<{ source: string; slug: string }, string>(),

  // ---- resource libraries
  scan_layout_library: command<{ root: string }, LibraryItem[]>(),
  read_layout_json: command<{ path: string }, string>(),
  read_layout_json_full: command<{ path: string }, string>(),
  read_layout_bg_path: command<{ path: string }, string | null>(),
  read_layout_bg: command<{ folder: string; name: string }, string | null>(),
  read_layout_fg_path: command<{ path: string }, string | null>(),
  read_layout_sibling: command<{ path: string; name: string }, string | null>(),
  delete_pack_item: command<{ path: string; trashRoot: string | null }, number>(),
  scan_typo_library: command<{ root: string }, TypoItem[]>(),
  read_typo_deco: command<{ path: string }, string | null>(),
  scan_element_folder: command<{ root: string; prefix: string | null }, ElementItem[]>(),
  read_element_image: command<{ path: string }, string>(),
  scan_design_library: command<{ root: string }, DesignItem[]>(),
  read_design_file: command<{ path: string }, string>(),
  write_design_file: command<{ dir: string; name: string; kind: string; json: string; thumbB64?: string | null }, string>(),
  studio_logos: command<void, StudioLogos>(),
  studio_logo_save: command<{ kind: string; src: string }, StudioLogos>(),
  studio_logo_clear: command<{ kind: string }, StudioLogos>(),
  resource_builder_ok: command<{ builderDir: string }, boolean>(),
  rebuild_pack_item: command<{ builderDir: string; kind: string; psd: string; outDir: string; id: string }, string>(),
  kho_typo_full: command<{ id: string }, TypoItem | null>(),

  // ---- content store
  kho_local: command<{ kind: string }, KhoLocal>(),
  kho_set_legacy: command<{ kind: string; dir: string | null }>(),
  kho_sync: command<{ kind: string }, KhoSynced>(),
  kho_ensure: command<{ kind: string; ids: string[]; onEvent: Channel<UpdProgress> }, KhoFail[]>(),
  kho_featured: command<void, FeaturedByKind | null>(),
  kho_scan_layouts: command<void, LibraryItem[]>(),
  kho_scan_typos: command<void, TypoItem[]>(),
  kho_scan_elements: command<void, ElementItem[]>(),
  kho_scan_designs: command<void, KhoDesign[]>(),
  kho_font_catalog: command<void, KhoFontCatalog | null>(),
  kho_font_data: command<{ file: string }, string>(),
  hub_links: command<void, unknown>(),

  // ---- vendor account
  account_get: command<void, AccountInfo>(),
  account_set: command<{ baseUrl: string; token?: string | null }, AccountInfo>(),

  // ---- resource pack sync
  sync_pack_vendor: command<{ kind: string; dest: string; onEvent: Channel<SyncEvent> }, string>(),

  // ---- AI assistant
  ai_gemini: command<{ parts: AiPart[]; schema: unknown; temperature?: number | null; cheap?: AiCheap | null; opId: string }, AiReply>(),
  ai_gemini_image: command<{ prompt: string; images: AiPart[]; aspect: string; size: string; opId: string; tag?: string | null }, AiImage>(),
  ai_image: command<{ path: string; max: number }, string>(),
  ai_provider: command<void, string>(),
  ai_set_provider: command<{ name: string }, string>(),
  ai_font_catalog: command<void, AiFontCatalog>(),

  // ---- self-update
  latest_installer_info: command<void, LatestInfo | null>(),
  update_download: command<{ info: LatestInfo; onEvent: Channel<UpdProgress> }, string>(),
  update_install: command<{ path: string }>(),
  update_cancel: command<void>(),
});

export type CoreCommands = typeof core;
export type CommandName = keyof CoreCommands;
