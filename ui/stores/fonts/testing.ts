// Fakes for the font modules' tests: a web view whose font set is a list,
// index entries, and a core that answers the font commands from a table.
import { setInvokeForTests } from '../../platform/bridge';
import type { FontEnvironment } from './registry';
import type { LoadFontsRecord, ScannedFont } from '../../model/fonts/types';

export interface FakeFace {
  family: string;
  source: string;
}

/** A font environment that keeps the font set as a list; data URIs containing "broken" fail to load. */
export function fakeFontEnvironment() {
  const set: FakeFace[] = [];
  const urls: string[] = [];
  const env: FontEnvironment = {
    objectUrl: async (dataUri) => {
      urls.push(dataUri);
      return `blob:${urls.length}`;
    },
    loadFace: async (family, dataUri) => {
      if (dataUri.includes('broken')) throw new Error('refused');
      return { family, source: dataUri } as unknown as FontFace;
    },
    add: (face) => void set.push(face as unknown as FakeFace),
    remove: (face) => {
      const i = set.indexOf(face as unknown as FakeFace);
      if (i >= 0) set.splice(i, 1);
    },
  };
  /** The families in the font set, in the order added. */
  const families = () => set.map((f) => f.family);
  return { env, set, urls, families };
}

/** An index entry for a file named after its PostScript name. */
export function entry(family: string, postscript: string, folder = '/fonts', hasVietnamese = true): ScannedFont {
  return { family, postscript, path: `${folder}/${postscript}.ttf`, hasVietnamese };
}

/** What `load_fonts` answers for a path of the index: names from the entry, data naming the path. */
export function loadedFrom(index: readonly ScannedFont[], path: string): LoadFontsRecord {
  const e = index.find((f) => f.path === path);
  const file = path.slice(path.lastIndexOf('/') + 1);
  if (!e) return { family: file, postscript: file, dataUri: '', hasVietnamese: false, file, error: `${path}: No such file or directory` };
  return { family: e.family, postscript: e.postscript, dataUri: `data:font/ttf;base64,${btoa(path)}`, hasVietnamese: e.hasVietnamese, file };
}

export type CoreCall = { cmd: string; args: Record<string, unknown> };

/** Installs a fake core: each command answers through its handler; others reject. Answers the call log. */
export function fakeCore(handlers: Record<string, (args: Record<string, unknown>) => unknown>): CoreCall[] {
  const calls: CoreCall[] = [];
  setInvokeForTests(async (cmd, args) => {
    calls.push({ cmd, args });
    const h = handlers[cmd];
    if (!h) throw new Error(`unexpected command ${cmd}`);
    return h(args);
  });
  return calls;
}
