// A scripted core for the library tests: each command answers from its
// handler (a thrown value becomes the command's error text); every call is
// noted. Library records with small defaults.
import { setInvokeForTests } from '../shell/bridge';
import type { DesignItem, ElementItem, LibraryItem, TypoItem } from './wrappers';

export type Handler = (args: Record<string, unknown>) => unknown;

export function fakeCore(handlers: Record<string, Handler> = {}) {
  const calls: Array<[string, Record<string, unknown>]> = [];
  setInvokeForTests(async (cmd, args) => {
    calls.push([cmd, args]);
    const h = handlers[cmd];
    if (!h) throw `command ${cmd} not available`;
    return h(args);
  });
  return {
    calls,
    handlers,
    count: (cmd: string) => calls.filter(([c]) => c === cmd).length,
    args: (cmd: string) => calls.filter(([c]) => c === cmd).map(([, a]) => a),
  };
}

export const layoutRow = (id: string, extra: Partial<LibraryItem> = {}): LibraryItem => {
  const cut = id.lastIndexOf('/');
  const category = cut < 0 ? '' : id.slice(0, cut);
  const name = id.slice(cut + 1);
  return {
    id,
    category,
    name,
    jsonPath: `/lib/${category}/${name}.json`,
    thumbPath: null,
    bgPath: null,
    fgPath: null,
    slotCount: 1,
    added: null,
    ratioWH: null,
    sourcePath: null,
    ...extra,
  };
};

export const typoRow = (id: string, extra: Partial<TypoItem> = {}): TypoItem => {
  const cut = id.lastIndexOf('/');
  return {
    id,
    category: id.slice(0, Math.max(0, cut)),
    rawId: id.slice(cut + 1),
    ratioWH: 2,
    texts: [],
    previewPath: `/typo/${id}.preview.png`,
    decoPath: null,
    textPath: null,
    added: null,
    parts: false,
    base: false,
    elements: [],
    slots: [],
    partPaths: {},
    sourcePath: null,
    ...extra,
  };
};

export const elementRow = (id: string, extra: Partial<ElementItem> = {}): ElementItem => {
  const cut = id.lastIndexOf('/');
  const name = id.slice(cut + 1);
  return { id, category: id.slice(0, Math.max(0, cut)), name, ratioWH: 1, path: `/el/${id}.png`, isPsd: false, thumbPath: null, ...extra };
};

export const designRow = (name: string, extra: Partial<DesignItem> = {}): DesignItem => ({
  id: `mau/${name}.vrmau`,
  category: 'mau',
  name,
  kind: 'album',
  path: `/designs/${name}.vrmau`,
  thumbPath: null,
  modified: 0,
  size: null,
  ...extra,
});
