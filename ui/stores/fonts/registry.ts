// The faces this window registered, by name: local font files beside one
// another, store fonts replacing whatever the name had. Every face goes
// into the document's font set and is announced to the text engine, whose
// measurements depend on it. Module state for the life of the window.
import { create } from 'zustand';
import { fetchFontObjectUrl, makeFontFace, notifyFontsChanged, registerFontSignature } from '../../model/text';
import { faceKey, normFont } from '../../model/fonts/names';

/** What registering a face needs of the web view; tests install a fake. */
export interface FontEnvironment {
  /** An object URL holding a data URI's bytes, or null when it cannot be made. */
  objectUrl(dataUri: string): Promise<string | null>;
  /** A loaded face of the name; rejects when the web view refuses the file. */
  loadFace(name: string, dataUri: string, objectUrl: string | null): Promise<FontFace>;
  add(face: FontFace): void;
  remove(face: FontFace): void;
}

const browserEnvironment: FontEnvironment = {
  objectUrl: fetchFontObjectUrl,
  loadFace: (name, dataUri, url) => makeFontFace(name, dataUri, url).load(),
  add: (face) => document.fonts.add(face),
  remove: (face) => void document.fonts.delete(face),
};

let env: FontEnvironment = browserEnvironment;

export function setFontEnvironment(e: FontEnvironment | null): void {
  env = e ?? browserEnvironment;
}

/** Registered faces by face key. */
const faces = new Map<string, FontFace[]>();
/** Font keys of every registered name. */
const fontKeys = new Set<string>();
/** Face keys whose faces came from the store, and of those the ones that are the font itself. */
const storeKeys = new Set<string>();
const exactStoreKeys = new Set<string>();
/** Face keys of store names whose file the web view refused. */
const rejectedStore = new Set<string>();
/** Font keys of names drawn in a substitute file. */
const substituted = new Set<string>();

/** Raised each time a store face is registered, so that views showing fonts re-render. */
export const useKhoFontsVersion = create<{ v: number }>()(() => ({ v: 0 }));

export const hasFontKeyFace = (name: string) => fontKeys.has(normFont(name));
export const hasStoreFace = (name: string) => storeKeys.has(faceKey(name));
export const hasExactStoreFace = (name: string) => exactStoreKeys.has(faceKey(name));
export const isRejectedStoreName = (name: string) => rejectedStore.has(faceKey(name));
export const wasSubstituted = (name: string) => substituted.has(normFont(name));
export const markSubstituted = (name: string) => void substituted.add(normFont(name));

/** Whether a name is drawn in a stand-in: a substitute file, or a store file that is not the font. */
export function isSubstituteFont(name: string): boolean {
  return wasSubstituted(name) || (hasStoreFace(name) && !hasExactStoreFace(name));
}

/** An object URL made at most once per file, and only when a face needs it. */
function urlOnce(dataUri: string): () => Promise<string | null> {
  let url: Promise<string | null> | null = null;
  return () => (url ??= env.objectUrl(dataUri).catch(() => null));
}

async function addFace(name: string, dataUri: string, url: () => Promise<string | null>): Promise<FontFace> {
  const face = await env.loadFace(name, dataUri, await url());
  env.add(face);
  return face;
}

/**
 * Registers a local file's faces under the names (empty names and names a
 * store face holds are skipped); a face that does not load loses only its
 * own name. With `track` false the faces stay out of the registry.
 */
export async function registerLocalFaces(dataUri: string, names: readonly string[], track = true): Promise<void> {
  const url = urlOnce(dataUri);
  for (const name of names) {
    if (!name || hasStoreFace(name)) continue;
    let face: FontFace;
    try {
      face = await addFace(name, dataUri, url);
    } catch {
      continue;
    }
    registerFontSignature(name, dataUri);
    notifyFontsChanged();
    if (!track) continue;
    const key = faceKey(name);
    faces.set(key, [...(faces.get(key) ?? []), face]);
    fontKeys.add(normFont(name));
  }
}

/**
 * Registers a store file's faces: each replaces every face the name had.
 * Answers the names whose face did not load; they are marked rejected.
 */
export async function registerStoreFaces(dataUri: string, names: ReadonlyArray<{ name: string; exact: boolean }>): Promise<string[]> {
  if (!names.length) return [];
  const url = urlOnce(dataUri);
  const refused: string[] = [];
  for (const { name, exact } of names) {
    const key = faceKey(name);
    let face: FontFace;
    try {
      face = await env.loadFace(name, dataUri, await url());
    } catch {
      rejectedStore.add(key);
      refused.push(name);
      continue;
    }
    for (const old of faces.get(key) ?? []) env.remove(old);
    env.add(face);
    registerFontSignature(name, dataUri, true);
    notifyFontsChanged();
    faces.set(key, [face]);
    fontKeys.add(normFont(name));
    storeKeys.add(key);
    if (exact) exactStoreKeys.add(key);
    else exactStoreKeys.delete(key);
    useKhoFontsVersion.setState((s) => ({ v: s.v + 1 }));
  }
  return refused;
}

/** Forgets every registered face (tests). */
export function resetFontRegistry(): void {
  faces.clear();
  fontKeys.clear();
  storeKeys.clear();
  exactStoreKeys.clear();
  rejectedStore.clear();
  substituted.clear();
  useKhoFontsVersion.setState({ v: 0 });
}
