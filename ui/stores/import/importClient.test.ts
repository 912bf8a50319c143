// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Channel, deliverChannel, setInvokeForTests } from '../../platform/bridge';
import {
  DISPLAY_IMAGES_KEPT,
  cancelImport,
  clearDisplayCache,
  dropFilePaths,
  fileStamps,
  getDisplayImage,
  getDisplayImageSync,
  importCancelled,
  importDroppedFiles,
  importFiles,
  importFolder,
  invalidateDisplayImage,
  matchDroppedPaths,
  pathsExist,
} from './importClient';
import type { ImageMeta, ImportEvent } from '../../model/import/types';

type Handler = (args: Record<string, unknown>) => unknown;

/** A fake core: each command answers through its handler; calls are logged. */
function fakeCore(handlers: Record<string, Handler>) {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  setInvokeForTests(async (cmd, args) => {
    calls.push({ cmd, args });
    const h = handlers[cmd];
    if (!h) throw `command ${cmd} not available`;
    return h(args);
  });
  return calls;
}

export function meta(i: number): ImageMeta {
  return {
    id: `img_${i.toString(16).padStart(16, '0')}`,
    path: `/photos/p${i}.jpg`,
    name: `p${i}.jpg`,
    width: 300,
    height: 200,
    ratio: 1.5,
    capturedAt: '2024-05-01 10:00:00',
    thumb: 'data:image/jpeg;base64,AA==',
    isBw: false,
    stamp: `100-${i}`,
  };
}
const image = (i: number): ImportEvent => ({ kind: 'image', ...meta(i) });
const send = (ch: unknown, ...recs: ImportEvent[]) => deliverChannel((ch as Channel).id, recs);

function file(name: string, size: number, type = 'image/jpeg'): File {
  return new File([new Uint8Array(size).fill(65)], name, { type });
}

beforeEach(() => {
  vi.useFakeTimers();
  clearDisplayCache();
});
afterEach(() => {
  setInvokeForTests(null);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function track<T>(p: Promise<T>) {
  const state = { settled: false, error: undefined as unknown };
  p.then(
    () => (state.settled = true),
    (e) => {
      state.settled = true;
      state.error = e;
    },
  );
  return state;
}

describe('runImportCommand', () => {
  it('hands every record over in order, one per event-loop turn, then resolves', async () => {
    fakeCore({
      import_files: (a) => {
        send(a.onEvent, { kind: 'started', total: 3 }, image(1), image(2), image(3), { kind: 'done', ok: 3, failed: 0 });
        return null;
      },
    });
    const seen: string[] = [];
    const run = track(importFiles(['/a'], (e) => seen.push(e.kind === 'image' ? e.id : e.kind)));
    await vi.advanceTimersToNextTimerAsync();
    expect(seen).toEqual(['started']);
    await vi.advanceTimersToNextTimerAsync();
    expect(seen).toEqual(['started', meta(1).id]);
    await vi.advanceTimersByTimeAsync(10);
    expect(seen).toEqual(['started', meta(1).id, meta(2).id, meta(3).id, 'done']);
    expect(run.settled).toBe(true);
    expect(run.error).toBeUndefined();
  });

  it('with a turn budget hands over the queued records in one turn, then tells the turn ended', async () => {
    fakeCore({
      import_files: (a) => {
        send(a.onEvent, { kind: 'started', total: 3 }, image(1), image(2), image(3), { kind: 'done', ok: 3, failed: 0 });
        return null;
      },
    });
    const seen: string[] = [];
    const run = track(
      importFiles(['/a'], (e) => seen.push(e.kind === 'image' ? e.id : e.kind), { turnMs: 1000, onTurnEnd: () => seen.push('turn') }),
    );
    await vi.advanceTimersToNextTimerAsync();
    expect(seen).toEqual(['started', meta(1).id, meta(2).id, meta(3).id, 'done', 'turn']);
    await vi.advanceTimersByTimeAsync(0);
    expect(run.settled).toBe(true);
    expect(run.error).toBeUndefined();
  });

  it('waits for records that arrive after the command has returned', async () => {
    let ch: unknown;
    fakeCore({
      import_folder: (a) => {
        ch = a.onEvent;
        send(ch, { kind: 'started', total: 2 }, { kind: 'done', ok: 1, failed: 1 });
        return null;
      },
    });
    const seen: ImportEvent[] = [];
    const run = track(importFolder('/shoot', (e) => seen.push(e)));
    await vi.advanceTimersByTimeAsync(1000);
    expect(run.settled).toBe(false);
    send(ch, image(7), { kind: 'failed', path: '/shoot/bad.jpg', error: 'Không đọc được ảnh (lỗi giải mã)' });
    await vi.advanceTimersByTimeAsync(10);
    expect(run.settled).toBe(true);
    expect(seen.map((e) => e.kind)).toEqual(['started', 'done', 'image', 'failed']);
  });

  it('ends the wait 20 s after the last record when records were lost', async () => {
    let ch: unknown;
    fakeCore({
      import_files: (a) => {
        ch = a.onEvent;
        send(ch, { kind: 'started', total: 3 }, image(1), { kind: 'done', ok: 3, failed: 0 });
        return null;
      },
    });
    const run = track(importFiles(['/a', '/b', '/c'], () => {}));
    await vi.advanceTimersByTimeAsync(15_000);
    send(ch, image(2)); // a late record restarts the idle time
    await vi.advanceTimersByTimeAsync(19_000);
    expect(run.settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1_100);
    expect(run.settled).toBe(true);
  });

  it('never times out while the command is still running', async () => {
    let ch: unknown;
    let reply!: (v: null) => void;
    fakeCore({
      import_folder: (a) => {
        ch = a.onEvent;
        send(ch, { kind: 'started', total: 1 });
        return new Promise((r) => (reply = r));
      },
    });
    const run = track(importFolder('/big', () => {}));
    await vi.advanceTimersByTimeAsync(120_000);
    expect(run.settled).toBe(false);
    send(ch, image(1), { kind: 'done', ok: 1, failed: 0 });
    await vi.advanceTimersByTimeAsync(10);
    expect(run.settled).toBe(false);
    reply(null);
    await vi.advanceTimersByTimeAsync(0);
    expect(run.settled).toBe(true);
  });

  it("rejects at once with the core's error text", async () => {
    fakeCore({
      import_folder: (a) => {
        throw `Không phải thư mục: ${a.path}`;
      },
    });
    await expect(importFolder('/nope', () => {})).rejects.toBe('Không phải thư mục: /nope');
  });

  it('keeps going when a handler throws', async () => {
    const err = vi.spyOn(console, 'error').mockImplementation(() => {});
    fakeCore({
      import_files: (a) => {
        send(a.onEvent, { kind: 'started', total: 2 }, image(1), image(2), { kind: 'done', ok: 2, failed: 0 });
        return null;
      },
    });
    const ids: string[] = [];
    const p = importFiles(['/a'], (e) => {
      if (e.kind === 'image') {
        ids.push(e.id);
        if (e.id === meta(1).id) throw new Error('boom');
      }
    });
    await vi.advanceTimersByTimeAsync(10);
    await p;
    expect(ids).toEqual([meta(1).id, meta(2).id]);
    expect(err).toHaveBeenCalledWith('import event', expect.any(Error));
  });

  it('closes its channel once done, so stray records are dropped', async () => {
    let ch: unknown;
    fakeCore({
      import_files: (a) => {
        ch = a.onEvent;
        send(ch, { kind: 'started', total: 0 }, { kind: 'done', ok: 0, failed: 0 });
        return null;
      },
    });
    const seen: ImportEvent[] = [];
    const p = importFiles([], (e) => seen.push(e));
    await vi.advanceTimersByTimeAsync(10);
    await p;
    send(ch, image(9));
    await vi.advanceTimersByTimeAsync(10);
    expect(seen.map((e) => e.kind)).toEqual(['started', 'done']);
  });
});

describe('cancelImport', () => {
  it('marks the latest import cancelled and tells the core, ignoring its failure', async () => {
    const calls = fakeCore({
      import_files: (a) => {
        send(a.onEvent, { kind: 'started', total: 0 }, { kind: 'done', ok: 0, failed: 0 });
        return null;
      },
    });
    const p = importFiles([], () => {});
    expect(importCancelled()).toBe(false);
    cancelImport(); // cancel_import is unknown to this core: the failure is swallowed
    expect(importCancelled()).toBe(true);
    await vi.advanceTimersByTimeAsync(10);
    await p;
    expect(calls.map((c) => c.cmd)).toEqual(['import_files', 'cancel_import']);
    const q = importFiles([], () => {});
    expect(importCancelled()).toBe(false);
    await vi.advanceTimersByTimeAsync(10);
    await q;
  });
});

describe('file commands', () => {
  it('answers empty lists without asking the core', async () => {
    const calls = fakeCore({});
    await expect(pathsExist([])).resolves.toEqual([]);
    await expect(fileStamps([])).resolves.toEqual([]);
    expect(calls).toEqual([]);
  });

  it('passes lists through', async () => {
    const calls = fakeCore({ paths_exist: (a) => (a.paths as string[]).map((p) => p !== '/gone') });
    await expect(pathsExist(['/a', '/gone'])).resolves.toEqual([true, false]);
    expect(calls[0]).toEqual({ cmd: 'paths_exist', args: { paths: ['/a', '/gone'] } });
  });
});

describe('matchDroppedPaths', () => {
  const f = (name: string, size: number) => ({ name, size });
  it.each([
    ['no files', [], [{ path: '/a.jpg', size: 1 }], null],
    ['no drag items', [f('a.jpg', 1)], [], null],
    ['one match', [f('a.jpg', 1)], [{ path: '/x/a.jpg', size: 1 }], ['/x/a.jpg']],
    [
      'in file order',
      [f('b.jpg', 2), f('a.jpg', 1)],
      [{ path: '/x/a.jpg', size: 1 }, { path: '/y/b.jpg', size: 2 }],
      ['/y/b.jpg', '/x/a.jpg'],
    ],
    ['size differs', [f('a.jpg', 1)], [{ path: '/x/a.jpg', size: 2 }], null],
    ['backslash paths', [f('a.jpg', 1)], [{ path: 'C:\\x\\a.jpg', size: 1 }], ['C:\\x\\a.jpg']],
    [
      'two candidates for one file',
      [f('IMG_1.jpg', 5), f('IMG_1.jpg', 5)],
      [{ path: '/d1/IMG_1.jpg', size: 5 }, { path: '/d2/IMG_1.jpg', size: 5 }],
      null,
    ],
    ['decomposed name', [f('A\u0300nh.jpg'.normalize('NFD'), 3)], [{ path: '/x/Ành.jpg'.normalize('NFC'), size: 3 }], ['/x/Ành.jpg'.normalize('NFC')]],
    ['a file without its item', [f('a.jpg', 1), f('c.jpg', 1)], [{ path: '/x/a.jpg', size: 1 }], null],
  ])('%s', (_n, files, items, want) => {
    expect(matchDroppedPaths(files, items)).toEqual(want);
  });
});

describe('dropped files', () => {
  it('uses the real paths when the drag pasteboard knows them', async () => {
    const calls = fakeCore({ drag_paths: () => [{ path: '/shoot/a.jpg', size: 4 }] });
    await expect(dropFilePaths([file('a.jpg', 4)])).resolves.toEqual(['/shoot/a.jpg']);
    expect(calls.map((c) => c.cmd)).toEqual(['drag_paths']);
  });

  it('stages the files one by one when the match fails, and fails with a staging failure', async () => {
    vi.useRealTimers();
    let n = 0;
    const calls = fakeCore({
      drag_paths: () => {
        throw 'no drop';
      },
      stage_dropped: (a) => {
        const [one] = a.files as { name: string; data: string }[];
        if (one!.name === 'bad.jpg') throw 'disk full';
        return [`/tmp/stage/${++n}-${one!.name}`];
      },
    });
    await expect(dropFilePaths([file('a.jpg', 3), file('b.jpg', 2)])).resolves.toEqual([
      '/tmp/stage/1-a.jpg',
      '/tmp/stage/2-b.jpg',
    ]);
    const staged = calls.filter((c) => c.cmd === 'stage_dropped').map((c) => c.args.files);
    expect(staged).toEqual([[{ name: 'a.jpg', data: 'QUFB' }], [{ name: 'b.jpg', data: 'QUE=' }]]);
    await expect(dropFilePaths([file('bad.jpg', 1)])).rejects.toBe('disk full');
  });

  it('stages twenty images six at a time with progress, then imports them in order', async () => {
    vi.useRealTimers();
    let inFlight = 0;
    let most = 0;
    const calls = fakeCore({
      drag_paths: () => [],
      stage_dropped: async (a) => {
        inFlight++;
        most = Math.max(most, inFlight);
        await new Promise((r) => setTimeout(r, 2));
        inFlight--;
        const [one] = a.files as { name: string }[];
        return one!.name === 'p13.jpg' ? [] : [`/stage/${one!.name}`];
      },
      import_files: (a) => {
        send(a.onEvent, { kind: 'started', total: 0 }, { kind: 'done', ok: 0, failed: 0 });
        return null;
      },
    });
    const files = [...Array.from({ length: 20 }, (_, i) => file(`p${i}.jpg`, 1)), file('notes.txt', 1, 'text/plain')];
    const progress: string[] = [];
    await importDroppedFiles(files, () => {}, (d, t) => progress.push(`${d}/${t}`));
    expect(most).toBe(6);
    expect(progress).toEqual(Array.from({ length: 21 }, (_, i) => `${i}/20`));
    const imp = calls.find((c) => c.cmd === 'import_files')!;
    expect(imp.args.paths).toEqual(
      Array.from({ length: 20 }, (_, i) => `/stage/p${i}.jpg`).filter((p) => p !== '/stage/p13.jpg'),
    );
  });

  it('stops staging and skips the import when cancelled', async () => {
    vi.useRealTimers();
    let stagedCalls = 0;
    const calls = fakeCore({
      drag_paths: () => [],
      stage_dropped: async (a) => {
        stagedCalls++;
        if (stagedCalls === 3) cancelImport();
        await new Promise((r) => setTimeout(r, 1));
        return [`/stage/${(a.files as { name: string }[])[0]!.name}`];
      },
      cancel_import: () => null,
    });
    await importDroppedFiles(Array.from({ length: 20 }, (_, i) => file(`p${i}.jpg`, 1)), () => {});
    expect(stagedCalls).toBe(6); // the six already taken finish; no new file is taken
    expect(calls.some((c) => c.cmd === 'import_files')).toBe(false);
  });

  it('imports nothing for a drop without images', async () => {
    const calls = fakeCore({});
    await importDroppedFiles([file('a.pdf', 1, 'application/pdf')], () => {});
    expect(calls).toEqual([]);
  });
});

describe('display images', () => {
  function core() {
    return fakeCore({ get_display_image: (a) => `data:image/jpeg;base64,${a.path}` });
  }
  const asked = (calls: { cmd: string; args: Record<string, unknown> }[], path: string) =>
    calls.filter((c) => c.cmd === 'get_display_image' && c.args.path === path).length;

  it('shares a request and keeps the result', async () => {
    const calls = core();
    const [a, b] = await Promise.all([getDisplayImage('/p/1'), getDisplayImage('/p/1')]);
    expect(a).toBe('data:image/jpeg;base64,/p/1');
    expect(b).toBe(a);
    expect(getDisplayImageSync('/p/1')).toBe(a);
    await getDisplayImage('/p/1');
    expect(asked(calls, '/p/1')).toBe(1);
  });

  it.each([
    [DISPLAY_IMAGES_KEPT, false],
    [DISPLAY_IMAGES_KEPT + 1, true],
  ])('after %d photos the first is dropped: %s', async (n, dropped) => {
    const calls = core();
    for (let i = 0; i < n; i++) await getDisplayImage(`/p/${i}`);
    expect(getDisplayImageSync('/p/0') === undefined).toBe(dropped);
    await getDisplayImage('/p/0');
    expect(asked(calls, '/p/0')).toBe(dropped ? 2 : 1);
  });

  it('counts a synchronous hit as a use', async () => {
    core();
    for (let i = 0; i < DISPLAY_IMAGES_KEPT; i++) await getDisplayImage(`/p/${i}`);
    getDisplayImageSync('/p/0');
    await getDisplayImage('/p/new');
    expect(getDisplayImageSync('/p/0')).toBeDefined();
    expect(getDisplayImageSync('/p/1')).toBeUndefined();
  });

  it('does not keep a failure', async () => {
    let fail = true;
    fakeCore({
      get_display_image: () => {
        if (fail) throw 'not jpeg';
        return 'data:ok';
      },
    });
    await expect(getDisplayImage('/p/x')).rejects.toBe('not jpeg');
    fail = false;
    await expect(getDisplayImage('/p/x')).resolves.toBe('data:ok');
  });

  it('asks again after a path is invalidated, and drops an answer that was overtaken', async () => {
    let version = 1;
    const calls = fakeCore({ get_display_image: async () => `v${version}` });
    await getDisplayImage('/p/e');
    const stale = getDisplayImage('/p/new'); // still in flight
    invalidateDisplayImage('/p/new');
    await stale;
    expect(getDisplayImageSync('/p/new')).toBeUndefined();
    version = 2;
    invalidateDisplayImage('/p/e');
    await expect(getDisplayImage('/p/e')).resolves.toBe('v2');
    expect(asked(calls, '/p/e')).toBe(2);
  });
});
