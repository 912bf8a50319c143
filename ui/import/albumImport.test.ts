// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { type Channel, deliverChannel, setInvokeForTests } from '../shell/bridge';
import { importDropIntoAlbum, type AlbumImportSink, type ImportProgress } from './albumImport';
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
  const s: AlbumImportSink = {
    setImportProgress: (p) => void log.push(p),
    addPhoto: (p) => void photos.push(p),
    alert: (t) => void alerts.push(t),
  };
  return { s, log, photos, alerts };
}

const file = (name: string, size: number, type: string) => new File([new Uint8Array(size)], name, { type });

afterEach(() => setInvokeForTests(null));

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
