// The sample library: every sample design analysed for Build from sample is
// kept on this machine so that it can be built again without a second
// analysis. The index of records lives in web storage; the images, far
// larger, live in IndexedDB ("vr-ai-samples", store "uri", keyed by the
// sample id). Nothing of it reaches the core.
import { create } from 'zustand';
import { LANGUAGE, type Language } from '../../i18n';
import { readStoredJson, STORAGE_KEYS, writeStored } from '../../shell/webStorage';
import type { SampleSpec } from '../types';
import { jpegOf, loadImage, newCanvas } from './canvas';

export interface AiSample {
  id: string;
  name: string;
  path: string;
  /** JPEG data URI, longest side at most 220 px; "" when none could be made. */
  thumb: string;
  w: number;
  h: number;
  spec: SampleSpec;
  at: number;
  usedAt: number;
  builds: number;
}

/** What an analysis hands the library. */
export interface AnalysedSample {
  path: string;
  /** JPEG data URI, longer side 1600 px. */
  uri: string;
  w: number;
  h: number;
  spec: SampleSpec;
}

export const SAMPLE_LIMIT = 60;
const THUMB_SIDE = 220;
export const BAD_SAMPLE_IMAGE = 'ảnh mẫu hỏng';

/**
 * The id of a sample path: FNV-1a over its UTF-16 units, "s" and base 36.
 * Paths are compared exactly: on this file system two paths that differ in
 * letter case are two files.
 */
export function sampleId(path: string): string {
  let h = 2166136261;
  for (let i = 0; i < path.length; i++) {
    h ^= path.charCodeAt(i);
    h = Math.imul(h, 16777619) >>> 0;
  }
  return `s${(h >>> 0).toString(36)}`;
}

/** The last component of a path, or the whole path when that is empty. */
export function sampleName(path: string): string {
  const parts = path.split(/[/\\]/);
  return parts[parts.length - 1] || path;
}

// ---------------------------------------------------------------- images (IndexedDB)

/** Where the sample images are kept; a failing put, delete or clear is ignored by the callers. */
export interface SampleImages {
  get(id: string): Promise<string | undefined>;
  put(id: string, uri: string): Promise<void>;
  delete(id: string): Promise<void>;
  clear(): Promise<void>;
}

const DB_NAME = 'vr-ai-samples';
const DB_STORE = 'uri';

function openDb(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    if (typeof indexedDB === 'undefined') {
      reject(new Error('no IndexedDB'));
      return;
    }
    const req = indexedDB.open(DB_NAME, 1);
    req.onupgradeneeded = () => {
      if (!req.result.objectStoreNames.contains(DB_STORE)) req.result.createObjectStore(DB_STORE);
    };
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error ?? new Error('IndexedDB open failed'));
  });
}

/** One transaction on the store; its request's result once the transaction completes; the database is closed either way. */
async function oneTransaction<T>(mode: IDBTransactionMode, work: (store: IDBObjectStore) => IDBRequest): Promise<T> {
  const db = await openDb();
  return new Promise<T>((resolve, reject) => {
    let req: IDBRequest;
    try {
      const tx = db.transaction(DB_STORE, mode);
      req = work(tx.objectStore(DB_STORE));
      tx.oncomplete = () => {
        db.close();
        resolve(req.result as T);
      };
      tx.onerror = tx.onabort = () => {
        db.close();
        reject(tx.error ?? new Error('IndexedDB failed'));
      };
    } catch (e) {
      db.close();
      reject(e);
    }
  });
}

const indexedDbImages: SampleImages = {
  get: async (id) => {
    const v = await oneTransaction<unknown>('readonly', (s) => s.get(id));
    return typeof v === 'string' ? v : undefined;
  },
  put: async (id, uri) => void (await oneTransaction('readwrite', (s) => s.put(uri, id))),
  delete: async (id) => void (await oneTransaction('readwrite', (s) => s.delete(id))),
  clear: async () => void (await oneTransaction('readwrite', (s) => s.clear())),
};

let images: SampleImages = indexedDbImages;

/** Replaces where images are kept (tests); none puts IndexedDB back. */
export function setSampleImages(store: SampleImages | null): void {
  images = store ?? indexedDbImages;
}

// ---------------------------------------------------------------- thumbnails

async function webThumb(uri: string): Promise<string> {
  const img = await loadImage(uri, BAD_SAMPLE_IMAGE);
  const scale = Math.min(1, THUMB_SIDE / Math.max(img.naturalWidth, img.naturalHeight));
  const { canvas, ctx } = newCanvas(Math.max(1, Math.round(img.naturalWidth * scale)), Math.max(1, Math.round(img.naturalHeight * scale)));
  ctx.drawImage(img, 0, 0, canvas.width, canvas.height);
  return jpegOf(canvas, 0.8);
}

let makeThumb: (uri: string) => Promise<string> = webThumb;

/** Replaces the thumbnail maker (tests); none puts the canvas one back. */
export function setSampleThumbMaker(fn: ((uri: string) => Promise<string>) | null): void {
  makeThumb = fn ?? webThumb;
}

// ---------------------------------------------------------------- the index

function readList(): AiSample[] {
  const v = readStoredJson(STORAGE_KEYS.aiSamples);
  if (!Array.isArray(v)) return [];
  return v.filter((e): e is AiSample => !!e && typeof e === 'object' && typeof (e as AiSample).id === 'string');
}

export interface AiSamplesState {
  list: AiSample[];
}

export const useAiSamples = create<AiSamplesState>()(() => ({ list: readList() }));

/** Reads the index from web storage again (tests, a reload). */
export function reloadAiSamples(): void {
  useAiSamples.setState({ list: readList() });
}

function setList(list: AiSample[]): void {
  useAiSamples.setState({ list });
  writeStored(STORAGE_KEYS.aiSamples, JSON.stringify(list));
}

const ignore = () => {};

/** Adds or refreshes the sample's record, stores its image, and answers its id. */
export async function addAiSample(s: AnalysedSample): Promise<string> {
  const id = sampleId(s.path);
  const old = useAiSamples.getState().list.find((e) => e.id === id);
  let thumb = old?.thumb ?? '';
  if (!old) {
    try {
      thumb = await makeThumb(s.uri);
    } catch {
      thumb = '';
    }
  }
  const now = Date.now();
  const entry: AiSample = {
    id,
    name: sampleName(s.path),
    path: s.path,
    thumb,
    w: s.w,
    h: s.h,
    spec: s.spec,
    at: old?.at ?? now,
    usedAt: now,
    builds: old?.builds ?? 0,
  };
  const all = [entry, ...useAiSamples.getState().list.filter((e) => e.id !== id)];
  for (const gone of all.slice(SAMPLE_LIMIT)) images.delete(gone.id).catch(ignore);
  setList(all.slice(0, SAMPLE_LIMIT));
  await images.put(id, s.uri).catch(ignore);
  return id;
}

/** Counts one more build of the sample, in place. */
export function markSampleBuilt(id: string): void {
  const list = useAiSamples.getState().list;
  if (!list.some((e) => e.id === id)) return;
  setList(list.map((e) => (e.id === id ? { ...e, builds: (e.builds || 0) + 1, usedAt: Date.now() } : e)));
}

export async function removeAiSample(id: string): Promise<void> {
  setList(useAiSamples.getState().list.filter((e) => e.id !== id));
  await images.delete(id).catch(ignore);
}

export async function clearAiSamples(): Promise<void> {
  setList([]);
  await images.clear().catch(ignore);
}

/** The stored image of a sample, or nothing. */
export async function aiSampleImage(id: string): Promise<string | undefined> {
  try {
    return await images.get(id);
  } catch {
    return undefined;
  }
}

// ---------------------------------------------------------------- what the history panel shows

const two = (n: number) => String(n).padStart(2, '0');

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

/** Day, month, local hours and minutes in the interface language: "5 thg 3 · 09:07", "5 Mar · 09:07". */
export function shortDate(ms: number, lang: Language = LANGUAGE): string {
  const d = new Date(ms);
  const day = lang === 'en' ? `${d.getDate()} ${MONTHS[d.getMonth()]}` : `${d.getDate()} thg ${d.getMonth() + 1}`;
  return `${day} · ${two(d.getHours())}:${two(d.getMinutes())}`;
}

/** "" for none, whole seconds ("1s") below a minute, else minutes, "p" and two-digit seconds ("2p05"). */
export function shortDuration(ms: number): string {
  if (!(ms > 0)) return '';
  if (ms < 60_000) return `${Math.max(1, Math.round(ms / 1000))}s`;
  const s = Math.round(ms / 1000);
  return `${Math.floor(s / 60)}p${two(s % 60)}`;
}
