// A small in-memory core for the tests of project files, tabs and health:
// files with contents and times, photo files that import, the file
// dialogs and message boxes answered from queues.
import { deliverChannel, setInvokeForTests, type Channel } from '../../platform/bridge';
import { useAlbum } from './albumStore';
import { useHealth } from './health';
import { useProject } from './projectStore';
import { resetSavingForTests } from './saving';
import type { ImageMeta } from '../../model/document/types';

/** The photo id of a path, as the core derives it (any stable function of the path text does here). */
export function idOfPath(path: string): string {
  let h = 0x811c9dc5;
  for (const ch of path) h = Math.imul(h ^ ch.codePointAt(0)!, 0x01000193) >>> 0;
  return `img_${h.toString(16).padStart(8, '0')}${(h ^ 0x5bd1e995).toString(16).padStart(8, '0')}`.slice(0, 20);
}

export function photoAt(path: string, extra: Partial<ImageMeta> = {}): ImageMeta {
  const name = path.split('/').pop() ?? path;
  return { id: idOfPath(path), path, name, width: 30, height: 20, ratio: 1.5, capturedAt: '', thumb: '', isBw: false, stamp: '1-1', ...extra };
}

export interface FakeFile {
  text?: string;
  /** A photo file: what importing it gives. */
  photo?: Partial<ImageMeta>;
  mtime: number;
  /** The file stamp (size and time). */
  stamp: string;
}

export interface FakeCore {
  files: Map<string, FakeFile>;
  calls: { cmd: string; args: Record<string, unknown> }[];
  /** Answers of the next save, open and folder dialogs (null = cancelled). */
  saveAnswers: (string | null)[];
  openAnswers: (string | null)[];
  /** Answers of the next Yes/No boxes. */
  askAnswers: boolean[];
  messages: string[];
  asked: string[];
  /** Paths whose save fails. */
  failSaves: Set<string>;
  /** Commands that fail as a whole. */
  failCommands: Set<string>;
  /** Commands answered by a test's own handler. */
  answers: Map<string, (args: Record<string, unknown>) => unknown>;
  /** Holds every save until released, to see the queue's order. */
  holdSaves: boolean;
  release(): void;
  putText(path: string, text: string): void;
  putPhoto(path: string, photo?: Partial<ImageMeta>, stamp?: string): void;
  text(path: string): string | undefined;
  saves(): string[];
  uninstall(): void;
}

export function installFakeCore(): FakeCore {
  let clock = 1000;
  const held: (() => void)[] = [];
  const core: FakeCore = {
    files: new Map(),
    calls: [],
    saveAnswers: [],
    openAnswers: [],
    askAnswers: [],
    messages: [],
    asked: [],
    failSaves: new Set(),
    failCommands: new Set(),
    answers: new Map(),
    holdSaves: false,
    release: () => {
      for (const r of held.splice(0)) r();
    },
    putText: (path, text) => void core.files.set(path, { text, mtime: ++clock, stamp: `${text.length}-${clock}` }),
    putPhoto: (path, photo = {}, stamp) => void core.files.set(path, { photo, mtime: ++clock, stamp: stamp ?? `100-${clock}` }),
    text: (path) => core.files.get(path)?.text,
    saves: () => core.calls.filter((c) => c.cmd === 'save_project').map((c) => c.args.path as string),
    uninstall: () => setInvokeForTests(null),
  };
  const folderFiles = (dir: string) => [...core.files.keys()].filter((p) => p.startsWith(`${dir}/`) && core.files.get(p)!.photo);

  const handlers: Record<string, (a: Record<string, unknown>) => unknown> = {
    save_project: async (a) => {
      if (core.holdSaves) await new Promise<void>((r) => held.push(r));
      const path = a.path as string;
      if (core.failSaves.has(path)) throw `Lưu lỗi: Permission denied`;
      core.putText(path, a.content as string);
      return null;
    },
    open_project: (a) => {
      const t = core.files.get(a.path as string)?.text;
      if (t === undefined) throw 'Mở lỗi: No such file or directory';
      return t;
    },
    file_mtime_ms: (a) => {
      const f = core.files.get(a.path as string);
      if (!f) throw 'No such file or directory';
      return f.mtime;
    },
    file_stamps: (a) => (a.paths as string[]).map((p) => core.files.get(p)?.stamp ?? ''),
    paths_exist: (a) => (a.paths as string[]).map((p) => core.files.has(p)),
    path_ids: (a) => (a.paths as string[]).map(idOfPath),
    list_image_files: (a) => folderFiles(a.path as string),
    copy_files: (a) => {
      const failed: string[] = [];
      for (const [from, to] of a.pairs as [string, string][]) {
        const f = core.files.get(from);
        if (!f) failed.push(to);
        else {
          const there = core.files.get(to);
          if (!there || there.stamp !== f.stamp) core.files.set(to, { ...f });
        }
      }
      return failed;
    },
    import_files: (a) => {
      const ch = a.onEvent as Channel;
      const paths = a.paths as string[];
      const records: unknown[] = [{ kind: 'started', total: paths.length }];
      let ok = 0;
      for (const p of paths) {
        const f = core.files.get(p);
        if (f?.photo) {
          ok++;
          records.push({ kind: 'image', ...photoAt(p, f.photo) });
        } else records.push({ kind: 'failed', path: p, error: 'missing' });
      }
      records.push({ kind: 'done', ok, failed: paths.length - ok });
      setTimeout(() => deliverChannel(ch.id, records), 0);
      return null;
    },
    update_recent_menu: () => null,
    'plugin:dialog|save': () => core.saveAnswers.shift() ?? null,
    'plugin:dialog|open': () => core.openAnswers.shift() ?? null,
    'plugin:dialog|message': (a) => {
      core.messages.push(a.message as string);
      return 'Ok';
    },
    'plugin:dialog|ask': (a) => {
      core.asked.push(a.message as string);
      return core.askAnswers.shift() ?? false;
    },
  };
  setInvokeForTests(async (cmd, args) => {
    core.calls.push({ cmd, args });
    if (core.failCommands.has(cmd)) throw `${cmd}: Input/output error`;
    const h = core.answers.get(cmd) ?? handlers[cmd];
    return h ? h(args) : null;
  });
  return core;
}

/** A fresh start for a test: empty web storage, album, health and project, no save waiting, a fake core. */
export function freshDocument(): FakeCore {
  localStorage.clear();
  resetSavingForTests();
  const core = installFakeCore();
  useAlbum.getState().resetAlbum();
  useHealth.getState().clear();
  useProject.getState().closeProject();
  return core;
}

/** A project file's text with `spreads` empty spreads of a 30x30 album. */
export function albumJson(spreads = 1, over: Record<string, unknown> = {}): string {
  return JSON.stringify({
    version: 1,
    size: '30x30',
    bgColor: '#ffffff',
    currentIndex: 0,
    imagePaths: [],
    spreads: Array.from({ length: spreads }, (_, i) => ({ id: `sp_${i}`, templateId: '', imageIds: [] })),
    photoMeta: {},
    settings: {},
    ...over,
  });
}
