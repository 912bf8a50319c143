// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { type Channel, deliverChannel, setInvokeForTests } from '../shell/bridge';
import {
  importDropIntoAlbum,
  importDropPathsIntoAlbum,
  importFolderIntoAlbum,
  type AlbumImportSink,
  type ImportProgress,
} from './albumImport';
import { cancelImport } from './importClient';
import type { SkippedFile } from './skipped';
import type { ImageMeta, ImportEvent } from './types';

const meta = (i: number): ImageMeta => ({
  id: `img_${String(i).padStart(16, '0')}`,
  path: `/shoot/p${i}.jpg`,
  name: `p${i}.jpg`,
  width: 30,
  height: 20,
  ratio: 1.5,
  capturedAt: '2024-05-01 10:00:00',
  thumb: 'data:image/jpeg;base64,AA==',
  isBw: false,
  stamp: '1-1',
});

function sink() {
  const log: (ImportProgress | null)[] = [];
  const photos: ImageMeta[] = [];
  const alerts: string[] = [];
  const importing: boolean[] = [];
  const skipped: SkippedFile[][] = [];
  const s: AlbumImportSink = {
    setImportProgress: (p) => void log.push(p),
    addPhoto: (p) => void photos.push(p),
    alert: (t) => void alerts.push(t),
    setImporting: (v) => void importing.push(v),
    skipped: (f) => void skipped.push(f),
  };
  return { s, log, photos, alerts, importing, skipped };
}

const file = (name: string, size: number, type: string) => new File([new Uint8Array(size)], name, { type });

afterEach(() => setInvokeForTests(null));

describe('importDropPathsIntoAlbum (a drop the web view gave no file objects for)', () => {
  it('imports the pictures among the recorded paths from where they lie', async () => {
    let imported: string[] = [];
    setInvokeForTests(async (cmd, args) => {
      if (cmd === 'drag_paths')
        return [
          { path: '/shoot/p1.JPG', size: 2 },
          { path: '/shoot/notes.txt', size: 1 },
          { path: '/shoot/ảnh 2.heic', size: 3 },
        ];
      if (cmd === 'import_files') {
        imported = args.paths as string[];
        deliverChannel((args.onEvent as Channel).id, [{ kind: 'started', total: 2 }, { kind: 'image', ...meta(1) }, { kind: 'image', ...meta(2) }, { kind: 'done', ok: 2, failed: 0 }]);
        return null;
      }
      throw `unexpected ${cmd}`;
    });
    const { s, log, photos } = sink();
    await importDropPathsIntoAlbum(s);
    expect(imported).toEqual(['/shoot/p1.JPG', '/shoot/ảnh 2.heic']);
    expect(photos).toEqual([meta(1), meta(2)]);
    expect(log[0]).toEqual({ phase: 'stage', done: 0, total: 2 });
    expect(log[log.length - 1]).toBeNull();
  });

  it('shows nothing when the drop held no pictures, or the shell knows none', async () => {
    for (const items of [[{ path: '/a/doc.pdf', size: 1 }], [], null]) {
      const cmds: string[] = [];
      setInvokeForTests(async (cmd) => {
        cmds.push(cmd);
        if (items === null) throw 'no shell';
        return items;
      });
      const { s, log } = sink();
      await importDropPathsIntoAlbum(s);
      expect([cmds, log]).toEqual([['drag_paths'], []]);
    }
  });
});

describe('importDropIntoAlbum', () => {
  it('shows nothing and imports nothing for a drop without images', async () => {
    const cmds: string[] = [];
    setInvokeForTests(async (cmd) => void cmds.push(cmd));
    const { s, log } = sink();
    await importDropIntoAlbum([file('a.pdf', 3, 'application/pdf')], s);
    expect(log).toEqual([]);
    expect(cmds).toEqual([]);
  });

  it('fills the album with the records in order, with progress, and clears it', async () => {
    let imported: string[] = [];
    setInvokeForTests(async (cmd, args) => {
      if (cmd === 'drag_paths') return [{ path: '/shoot/p1.jpg', size: 2 }, { path: '/shoot/p2.jpg', size: 3 }];
      if (cmd === 'import_files') {
        imported = args.paths as string[];
        const recs: ImportEvent[] = [
          { kind: 'started', total: 2 },
          { kind: 'image', ...meta(2) },
          { kind: 'image', ...meta(1) },
          { kind: 'done', ok: 2, failed: 0 },
        ];
        deliverChannel((args.onEvent as Channel).id, recs);
        return null;
      }
      throw `unexpected ${cmd}`;
    });
    const { s, log, photos, alerts } = sink();
    await importDropIntoAlbum(
      [file('p1.jpg', 2, 'image/jpeg'), file('notes.txt', 1, 'text/plain'), file('p2.jpg', 3, 'image/jpeg')],
      s,
    );
    expect(imported).toEqual(['/shoot/p1.jpg', '/shoot/p2.jpg']);
    expect(photos).toEqual([meta(2), meta(1)]);
    expect(photos[0]).not.toHaveProperty('kind');
    expect(log).toEqual([
      { phase: 'stage', done: 0, total: 2 },
      { phase: 'read', done: 0, total: 2 },
      { phase: 'read', done: 1, total: 2 },
      { phase: 'read', done: 2, total: 2 },
      null,
      null,
    ]);
    expect(alerts).toEqual([]);
  });

  it('reports a failed import once and still clears the progress', async () => {
    setInvokeForTests(async (cmd) => {
      if (cmd === 'drag_paths') return [{ path: '/shoot/p1.jpg', size: 2 }];
      throw 'Không đọc được thư mục';
    });
    const { s, log, alerts } = sink();
    await importDropIntoAlbum([file('p1.jpg', 2, 'image/png')], s);
    expect(alerts).toEqual(['Lỗi khi nạp ảnh vừa thả: Không đọc được thư mục']);
    expect(log.at(-1)).toBeNull();
  });
});

describe('importFolderIntoAlbum', () => {
  const folderCore = (recs: (args: Record<string, unknown>) => ImportEvent[], seen: string[] = []) =>
    setInvokeForTests(async (cmd, args) => {
      seen.push(cmd);
      if (cmd === 'cancel_import') return null;
      if (cmd !== 'import_folder') throw `unexpected ${cmd}`;
      deliverChannel((args.onEvent as Channel).id, recs(args));
      return null;
    });

  it('adds every photo as it arrives and counts failures in the progress', async () => {
    let folder = '';
    folderCore((args) => {
      folder = args.path as string;
      return [
        { kind: 'started', total: 3 },
        { kind: 'image', ...meta(3) },
        { kind: 'failed', path: '/shoot/bad.jpg', error: 'Không đọc được ảnh (lỗi giải mã)' },
        { kind: 'image', ...meta(1) },
        { kind: 'done', ok: 2, failed: 1 },
      ];
    });
    const { s, log, photos, alerts, importing } = sink();
    await importFolderIntoAlbum('/shoot ảnh', s);
    expect(folder).toBe('/shoot ảnh');
    expect(photos).toEqual([meta(3), meta(1)]);
    expect(log).toEqual([
      { phase: 'read', done: 0, total: 0 },
      { phase: 'read', done: 0, total: 3 },
      { phase: 'read', done: 1, total: 3 },
      { phase: 'read', done: 2, total: 3 },
      { phase: 'read', done: 3, total: 3 },
      null,
      null,
    ]);
    expect(importing[0]).toBe(true);
    expect(importing.at(-1)).toBe(false);
    expect(alerts).toEqual([]);
  });

  it('still adds the photos arriving after a cancellation, without moving the progress', async () => {
    folderCore(() => {
      cancelImport();
      return [
        { kind: 'started', total: 2 },
        { kind: 'image', ...meta(1) },
        { kind: 'image', ...meta(2) },
        { kind: 'done', ok: 2, failed: 0 },
      ];
    });
    const { s, log, photos } = sink();
    await importFolderIntoAlbum('/shoot', s);
    expect(photos).toEqual([meta(1), meta(2)]);
    expect(log).toEqual([{ phase: 'read', done: 0, total: 0 }, null, null]);
  });

  it('alerts a folder that cannot be imported and resets the import state', async () => {
    setInvokeForTests(async () => {
      throw 'Không phải thư mục: /shoot/p1.jpg';
    });
    const { s, log, alerts, importing } = sink();
    await importFolderIntoAlbum('/shoot/p1.jpg', s);
    expect(alerts).toEqual(['Nạp thư mục lỗi: Không phải thư mục: /shoot/p1.jpg']);
    expect(log.at(-1)).toBeNull();
    expect(importing.at(-1)).toBe(false);
  });
});

describe('the files an import leaves out', () => {
  const bad = [
    { path: '/shoot/cut.jpg', error: 'Không đọc được ảnh (lỗi giải mã)' },
    { path: '/shoot/fake.jpg', error: 'Không đọc được ảnh (không phải ảnh)' },
    { path: '/shoot/empty.jpg', error: 'File rỗng' },
  ];
  const events = (n: number): ImportEvent[] => [
    { kind: 'started', total: n + 1 },
    { kind: 'image', ...meta(1) },
    ...bad.slice(0, n).map((b) => ({ kind: 'failed' as const, ...b })),
    { kind: 'done', ok: 1, failed: n },
  ];
  const core = (recs: ImportEvent[]) =>
    setInvokeForTests(async (cmd, args) => {
      if (cmd === 'drag_paths') return [{ path: '/shoot/p1.jpg', size: 1 }, ...bad.map((b) => ({ path: b.path, size: 1 }))];
      if (cmd !== 'import_folder' && cmd !== 'import_files') throw `unexpected ${cmd}`;
      deliverChannel((args.onEvent as Channel).id, recs);
      return null;
    });

  it.each([
    ['a folder', (s: AlbumImportSink) => importFolderIntoAlbum('/shoot', s), 3, [bad]],
    ['a drop of paths', (s: AlbumImportSink) => importDropPathsIntoAlbum(s), 3, [bad]],
    ['a folder with none left out', (s: AlbumImportSink) => importFolderIntoAlbum('/shoot', s), 0, []],
  ] as const)('%s reports every file it left out, with its reason, once', async (_what, run, n, want) => {
    core(events(n));
    const { s, photos, skipped } = sink();
    await run(s);
    expect(photos).toEqual([meta(1)]);
    expect(skipped).toEqual(want);
  });
});
