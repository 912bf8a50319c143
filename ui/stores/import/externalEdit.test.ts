// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { initialAlbumData, useAlbum } from '../album/albumStore';
import type { ElementLayer, Spread } from '../../model/document/types';
import { clearElementImages } from '../library/library';
import { setInvokeForTests } from '../../platform/bridge';
import { installRootServices, resetRootServicesForTests } from '../window/rootServices';
import {
  WATCH_LIFETIME_MS,
  WATCH_POLL_MS,
  editElementInPhotoshop,
  editInPhotoshop,
  projectLopDir,
  relinkLayerFiles,
  stopWatch,
  watchEditedFile,
} from './externalEdit';

const REFUSAL = 'Bản này không mở tài nguyên trong Photoshop được.';
const sp = (id: string, elements: ElementLayer[] = []): Spread => ({
  id,
  templateId: 'L',
  elementsFrom: 'L',
  imageIds: [],
  transforms: {},
  textEdits: {},
  addedTexts: [],
  typos: [],
  elements,
});
const el = (id: string, patch: Partial<ElementLayer> = {}): ElementLayer => ({ id, elementId: '', ratioWH: 1, x: 0, y: 0, w: 0.2, ...patch });

/** A fake core: modification times per path, and every call noted. */
function fakeCore(over: Record<string, (a: Record<string, unknown>) => unknown> = {}) {
  const mtimes = new Map<string, number>();
  const calls: [string, Record<string, unknown>][] = [];
  setInvokeForTests(async (cmd, args) => {
    calls.push([cmd, args]);
    if (over[cmd]) return over[cmd]!(args);
    if (cmd === 'file_mtime_ms') {
      const t = mtimes.get(args.path as string);
      if (t === undefined) throw 'File not found';
      return t;
    }
    if (cmd === 'open_in_editor') return null;
    throw `command ${cmd} not available`;
  });
  return { mtimes, calls, count: (cmd: string) => calls.filter(([c]) => c === cmd).length };
}

const project = (path: string | null, name: string | null = 'Trip') => installRootServices({ project: () => ({ path, name }) });

beforeEach(() => {
  vi.useFakeTimers();
  useAlbum.setState({ ...initialAlbumData(), size: '30x30', spreads: [sp('a'), sp('b')], currentIndex: 0 });
});
afterEach(() => {
  for (const p of ['/p/a.jpg', '/p/b.jpg']) stopWatch(p);
  vi.useRealTimers();
  setInvokeForTests(null);
  resetRootServicesForTests();
});

describe('the watch of an edited file', () => {
  test('two saves within one poll refresh once; later saves again; nothing after 15 minutes', async () => {
    const core = fakeCore();
    core.mtimes.set('/p/a.jpg', 1000);
    const changed: string[] = [];
    watchEditedFile('/p/a.jpg', 1000, (p) => changed.push(p));
    core.mtimes.set('/p/a.jpg', 1001); // within the threshold: not a save
    await vi.advanceTimersByTimeAsync(WATCH_POLL_MS);
    expect(changed).toEqual([]);
    core.mtimes.set('/p/a.jpg', 2000);
    core.mtimes.set('/p/a.jpg', 2500);
    await vi.advanceTimersByTimeAsync(WATCH_POLL_MS);
    expect(changed).toEqual(['/p/a.jpg']);
    await vi.advanceTimersByTimeAsync(WATCH_POLL_MS * 3);
    expect(changed).toHaveLength(1);
    core.mtimes.delete('/p/a.jpg'); // a failed request is tried again
    await vi.advanceTimersByTimeAsync(WATCH_POLL_MS);
    core.mtimes.set('/p/a.jpg', 9000);
    await vi.advanceTimersByTimeAsync(WATCH_POLL_MS);
    expect(changed).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(WATCH_LIFETIME_MS);
    const polls = core.count('file_mtime_ms');
    core.mtimes.set('/p/a.jpg', 99999);
    await vi.advanceTimersByTimeAsync(WATCH_POLL_MS * 4);
    expect(core.count('file_mtime_ms')).toBe(polls);
    expect(changed).toHaveLength(2);
  });

  test('opening the file again restarts its one watch', async () => {
    const core = fakeCore();
    core.mtimes.set('/p/a.jpg', 5);
    const first: string[] = [];
    const second: string[] = [];
    watchEditedFile('/p/a.jpg', 5, (p) => first.push(p));
    watchEditedFile('/p/a.jpg', 5, (p) => second.push(p));
    core.mtimes.set('/p/a.jpg', 50);
    await vi.advanceTimersByTimeAsync(WATCH_POLL_MS);
    expect([first, second, core.count('file_mtime_ms')]).toEqual([[], ['/p/a.jpg'], 1]);
  });

  test('editInPhotoshop watches from the time before opening and refreshes the photo', async () => {
    const core = fakeCore({ reload_image: () => ({ ...photo, width: 99 }) });
    const photo = { id: 'img_1', path: '/p/a.jpg', name: 'a.jpg', width: 10, height: 10, ratio: 1, capturedAt: '', thumb: '', isBw: false, stamp: '1-1' };
    useAlbum.setState({ images: [photo] });
    core.mtimes.set('/p/a.jpg', 700);
    await editInPhotoshop('/p/a.jpg');
    core.mtimes.set('/p/a.jpg', 800);
    await vi.advanceTimersByTimeAsync(WATCH_POLL_MS);
    expect(useAlbum.getState().images[0]!.width).toBe(99);
    expect(useAlbum.getState().imageVersions['/p/a.jpg']).toBe(1);
  });

  test('a refused open rejects with the core text and starts no watch', async () => {
    const core = fakeCore({ open_in_editor: () => Promise.reject(REFUSAL) });
    core.mtimes.set('/p/b.jpg', 1);
    await expect(editInPhotoshop('/p/b.jpg')).rejects.toBe(REFUSAL);
    await vi.advanceTimersByTimeAsync(WATCH_POLL_MS * 2);
    expect(core.count('file_mtime_ms')).toBe(1);
  });
});

describe('the layer-files folder', () => {
  test.each([
    ['/Users/x/Albums/Trip.album', 'Đà:Lạt*', '/Users/x/Albums/Đà_Lạt_ - Ảnh/Lop', '/'],
    ['C:\\Albums\\Trip.album', null, 'C:\\Albums\\album - Ảnh\\Lop', '\\'],
    ['Trip.album', 'Trip', './Trip - Ảnh/Lop', '/'],
  ])('%s named %s', (path, name, dir, sep) => {
    project(path, name);
    expect(projectLopDir()).toEqual({ dir, sep });
  });

  test('a project never saved has none', () => {
    project(null);
    expect(projectLopDir()).toBeNull();
  });
});

describe('relinkLayerFiles', () => {
  test('a project moved with its photo folder gets its element layers relinked', async () => {
    project('/new/disk/Trip.album');
    const moved = '/new/disk/Trip - Ảnh/Lop/flower.png';
    useAlbum.setState({
      spreads: [
        sp('a', [el('e1', { srcPath: '/old/place/Trip - Ảnh/Lop/Flower.PNG' }), el('e2', { srcPath: '/elements/ok.png' })]),
        sp('b', [el('e3', { srcPath: '/old/place/Trip - Ảnh/Lop/gone.png' })]),
      ],
    });
    const listed: string[] = [];
    const loadable = new Set([moved, '/elements/ok.png']);
    clearElementImages();
    fakeCore({
      list_image_files: (a) => {
        listed.push(a.path as string);
        return a.path === '/new/disk/Trip - Ảnh/Lop' ? [moved] : [];
      },
      read_element_image: (a) => {
        if (!loadable.has(a.path as string)) throw 'No such file or directory';
        return 'data:image/png;base64,AA==';
      },
    });
    expect(await relinkLayerFiles()).toBe(1); // gone.png is nowhere
    expect(useAlbum.getState().spreads[0]!.elements!.map((e) => e.srcPath)).toEqual([moved, '/elements/ok.png']);
    expect(useAlbum.getState().spreads[1]!.elements![0]!.srcPath).toBe('/old/place/Trip - Ảnh/Lop/gone.png');
    expect(listed).toEqual(['/new/disk/Trip - Ảnh/Lop']);
  });

  test('nothing to do without a saved project or element files', async () => {
    const core = fakeCore();
    project(null);
    expect(await relinkLayerFiles()).toBe(0);
    project('/a/T.album');
    expect(await relinkLayerFiles()).toBe(0);
    expect(core.calls).toEqual([]);
  });
});

describe('editElementInPhotoshop', () => {
  test('a never-saved project gets the save-first message and nothing is written', async () => {
    const core = fakeCore();
    project(null);
    useAlbum.setState({ spreads: [sp('a', [el('e1', { src: 'data:image/png;base64,AA==' })])] });
    expect(await editElementInPhotoshop('e1')).toBe('Hãy lưu dự án trước — bản hoạ tiết đem sửa được giữ cạnh file dự án.');
    expect(core.calls).toEqual([]);
  });

  test('a missing or vector layer has no image', async () => {
    fakeCore();
    project('/a/T.album');
    useAlbum.setState({ spreads: [sp('a', [el('v', { vector: { shape: 'rect', fill: '#000', strokeFrac: 0, radiusFrac: 0 } })])] });
    for (const id of ['v', 'nope']) expect(await editElementInPhotoshop(id)).toBe('Lớp này không có ảnh để sửa.');
  });

  test('an inline image is kept as a layer file, the layer points at it, and the core refuses it', async () => {
    const core = fakeCore({
      write_layer_png: (a) => `${a.dir}/${a.name}`,
      open_in_editor: () => Promise.reject(REFUSAL),
    });
    project('/a/Trip.album');
    useAlbum.setState({ spreads: [sp('a', [el('e1', { src: 'data:image/png;base64,iVBOR', ratioWH: 2 })])] });
    await expect(editElementInPhotoshop('e1')).rejects.toBe(REFUSAL);
    const write = core.calls.find(([c]) => c === 'write_layer_png')![1];
    expect(write).toEqual({ dir: '/a/Trip - Ảnh/Lop', name: 'element.png', b64: 'iVBOR' });
    const e = useAlbum.getState().spreads[0]!.elements![0]!;
    expect([e.srcPath, e.src, e.ratioWH]).toEqual(['/a/Trip - Ảnh/Lop/element.png', undefined, 2]);
  });
});
