// A scripted core for the library tests: each command answers from its
// handler (a thrown value becomes the command's error text); every call is
// noted. Library records with small defaults.
import { setInvokeForTests } from '../../platform/bridge';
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

/** A file of the fake disk: what was written, and for designs their kind. */
export interface FakeFile {
  text: string;
  kind?: string;
  thumb?: string | null;
}

const dirOf = (p: string) => p.slice(0, p.lastIndexOf('/'));
const baseOf = (p: string) => p.slice(p.lastIndexOf('/') + 1);
const stemOfName = (n: string) => (n.lastIndexOf('.') > 0 ? n.slice(0, n.lastIndexOf('.')) : n);

/**
 * Library folders on a fake disk, answering the scan, read and write
 * commands the way the core does (new names numbered " (n)", depth rules
 * of the scans kept simple: a folder's own files only).
 */
export function fakeDisk(files: Record<string, FakeFile> = {}) {
  const disk = new Map(Object.entries(files));
  const free = (dir: string, stem: string, ext: string) => {
    let p = `${dir}/${stem}${ext}`;
    for (let n = 2; disk.has(p); n++) p = `${dir}/${stem} (${n})${ext}`;
    return p;
  };
  const inDir = (dir: string) => [...disk.keys()].filter((p) => dirOf(p) === dir.replace(/\/+$/, ''));
  const handlers: Record<string, Handler> = {
    scan_layout_library: ({ root }) =>
      inDir(root as string)
        .filter((p) => p.endsWith('.json'))
        .map((p) => layoutRow(`${baseOf(root as string)}/${stemOfName(baseOf(p))}`, { jsonPath: p })),
    read_layout_json: ({ path }) => {
      const f = disk.get(path as string);
      if (!f) throw 'Đọc layout lỗi: not found';
      return f.text;
    },
    scan_element_folder: ({ root, prefix }) =>
      inDir(root as string)
        .filter((p) => /\.(png|psd|webp|svg|gif)$/i.test(p))
        .map((p) => elementRow(`${prefix ?? ''}${baseOf(root as string)}/${stemOfName(baseOf(p))}`, { path: p, isPsd: /\.psd$/i.test(p) })),
    scan_design_library: ({ root }) =>
      inDir(root as string)
        .filter((p) => p.endsWith('.vrmau'))
        .map((p) =>
          designRow(stemOfName(baseOf(p)), {
            id: `${baseOf(root as string)}/${baseOf(p)}`,
            category: baseOf(root as string),
            kind: (disk.get(p)!.kind ?? 'album') as DesignItem['kind'],
            path: p,
          }),
        ),
    write_design_file: ({ dir, name, kind, json, thumbB64 }) => {
      const p = free(dir as string, name as string, '.vrmau');
      disk.set(p, { text: json as string, kind: kind === 'page' || kind === 'typo' ? (kind as string) : 'album', thumb: (thumbB64 as string) ?? null });
      return p;
    },
    read_design_file: ({ path }) => {
      const f = disk.get(path as string);
      if (!f) throw 'Không đọc được mẫu: not found';
      return f.text;
    },
    write_user_element: ({ dir, name, b64 }) => {
      const p = free(dir as string, stemOfName(name as string), '.png');
      disk.set(p, { text: b64 as string });
      return p;
    },
    copy_files: ({ pairs }) => {
      const failed: string[] = [];
      for (const [from, to] of pairs as [string, string][]) {
        const f = disk.get(from);
        if (f) disk.set(to, { ...f });
        else failed.push(to);
      }
      return failed;
    },
    delete_pack_item: ({ path }) => (disk.delete(path as string) ? 1 : 0),
  };
  return { disk, handlers };
}
