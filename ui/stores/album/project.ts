// The project file: the album document as one compact JSON object, and the
// three core commands that find, read and write it.
import { translateUi } from '../../i18n';
import { core } from '../../commands/commands';
import { setPreferredSource } from '../../model/templates/model';
import { ALBUM_SETTINGS, PHOTO_META, readRecord, SPREAD, writeRecord } from '../../model/document/fileRecords';
import { newId } from '../../model/document/ids';
import { normalizeSpread, withoutCover } from '../../model/document/model';
import { DEFAULT_SETTINGS } from '../../model/document/settings';
import type { AlbumDoc, AlbumSettings, PhotoMeta, Spread } from '../../model/document/types';

export const PROJECT_VERSION = 1;

/** What the health store and an open in progress add to the photo paths. */
export interface PathSources {
  missing?: string[];
  unloaded?: string[];
  pending?: string[];
}

export interface ProjectFile {
  version: number;
  size: string | null;
  bgColor: string;
  density?: string;
  currentIndex: number;
  imagePaths: string[];
  spreads: Spread[];
  photoMeta: Record<string, PhotoMeta>;
  settings: AlbumSettings;
}

export function projectImagePaths(doc: Pick<AlbumDoc, 'images'>, extra: PathSources = {}): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const p of [
    ...doc.images.map((i) => i.path),
    ...(extra.missing ?? []),
    ...(extra.unloaded ?? []),
    ...(extra.pending ?? []),
  ])
    if (!seen.has(p)) {
      seen.add(p);
      out.push(p);
    }
  return out;
}

export function serializeProject(doc: AlbumDoc, extra: PathSources = {}): string {
  const file: ProjectFile = {
    version: PROJECT_VERSION,
    size: doc.size ?? null,
    bgColor: doc.bgColor,
    density: doc.density ?? undefined,
    currentIndex: doc.currentIndex,
    imagePaths: projectImagePaths(doc, extra),
    spreads: doc.spreads.map((s) => writeRecord(s, SPREAD) as Spread),
    photoMeta: mapValues(doc.photoMeta, (m) => writeRecord(m, PHOTO_META) as PhotoMeta),
    settings: writeRecord(doc.settings, ALBUM_SETTINGS) as AlbumSettings,
  };
  return JSON.stringify(file);
}

/** The album as read from a project file; photos are imported again from `imagePaths`. */
export type ParsedProject = Omit<ProjectFile, 'version'>;

/** The refusal of a file that is not an album, a dictionary text shown in the interface language. */
export const NOT_A_PROJECT = 'This file is not an album project.';

const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v);

/** The same map with each value replaced; the map itself when none changed. */
function mapValues<V>(m: Record<string, V>, fn: (v: V) => V): Record<string, V> {
  let out: Record<string, V> | null = null;
  for (const [k, v] of Object.entries(m)) {
    const w = fn(v);
    if (w !== v) (out ??= { ...m })[k] = w;
  }
  return out ?? m;
}

export function settingsFromFile(raw: unknown): AlbumSettings {
  const file = isObject(raw) ? raw : {};
  const s: AlbumSettings = { ...DEFAULT_SETTINGS, ...(readRecord(file, ALBUM_SETTINGS) as Partial<AlbumSettings>) };
  if (file.borderPt === undefined && typeof file.borderMm === 'number') s.borderPt = (file.borderMm * 72) / 25.4;
  if (file.gapPt === undefined && typeof file.gapMm === 'number') s.gapPt = (file.gapMm * 72) / 25.4;
  return s;
}

/**
 * Parses a project file. A parse error is thrown as it is; a text that is
 * not one JSON object is refused rather than opened as a broken album.
 */
export function parseProject(text: string): ParsedProject {
  const raw: unknown = JSON.parse(text);
  if (!isObject(raw)) throw new Error(translateUi(NOT_A_PROJECT));
  const spreads = (Array.isArray(raw.spreads) ? raw.spreads : [])
    .filter(isObject)
    .map((s, i) => {
      const spread = normalizeSpread({ ...(readRecord(s, SPREAD) as Spread), id: typeof s.id === 'string' && s.id ? s.id : newId('sp') });
      return i === 0 ? spread : withoutCover(spread);
    });
  // The index points into the spreads the file really has.
  const idx = typeof raw.currentIndex === 'number' && Number.isFinite(raw.currentIndex) ? Math.trunc(raw.currentIndex) : 0;
  const out: ParsedProject = {
    size: typeof raw.size === 'string' ? raw.size : null,
    bgColor: typeof raw.bgColor === 'string' ? raw.bgColor : '#ffffff',
    currentIndex: Math.max(0, Math.min(idx, spreads.length - 1)),
    imagePaths: Array.isArray(raw.imagePaths) ? raw.imagePaths.filter((p): p is string => typeof p === 'string') : [],
    spreads,
    photoMeta: isObject(raw.photoMeta) ? mapValues(raw.photoMeta, (m) => readRecord(m, PHOTO_META)) as Record<string, PhotoMeta> : {},
    settings: settingsFromFile(raw.settings),
  };
  if (raw.density !== undefined && raw.density !== null) out.density = String(raw.density);
  return out;
}

/** Parses a project file and hands its layout source to the template model. */
export function readProject(text: string): ParsedProject {
  const p = parseProject(text);
  setPreferredSource(p.settings.layoutSource);
  return p;
}

// ---------------------------------------------------------------- core commands

export function startupFile(): Promise<string | null> {
  return core.startup_file();
}

export function openProject(path: string): Promise<string> {
  return core.open_project({ path });
}

export function saveProject(path: string, content: string): Promise<null> {
  return core.save_project({ path, content });
}
