import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { STORAGE_KEYS } from '../../shell/webStorage';
import type { SampleSpec } from '../types';
import {
  addAiSample,
  aiSampleImage,
  clearAiSamples,
  markSampleBuilt,
  reloadAiSamples,
  removeAiSample,
  sampleId,
  sampleName,
  setSampleImages,
  setSampleThumbMaker,
  shortDate,
  shortDuration,
  useAiSamples,
  SAMPLE_LIMIT,
} from './library';

const spec = (style: string): SampleSpec => ({ style, bgs: [], photos: [], texts: [], decor: [] });

class MemoryStorage {
  map = new Map<string, string>();
  getItem = (k: string) => this.map.get(k) ?? null;
  setItem = (k: string, v: string) => void this.map.set(k, v);
  removeItem = (k: string) => void this.map.delete(k);
}

let storage: MemoryStorage;
let images: Map<string, string>;

beforeEach(() => {
  storage = new MemoryStorage();
  vi.stubGlobal('localStorage', storage);
  images = new Map();
  setSampleImages({
    get: async (id) => images.get(id),
    put: async (id, uri) => void images.set(id, uri),
    delete: async (id) => void images.delete(id),
    clear: async () => images.clear(),
  });
  setSampleThumbMaker(async (uri) => `thumb:${uri}`);
  reloadAiSamples();
});

afterEach(() => {
  setSampleImages(null);
  setSampleThumbMaker(null);
  vi.unstubAllGlobals();
});

describe('sample ids and names', () => {
  it('hashes the exact path: the same path gives one id, another letter case another file', () => {
    expect(sampleId('/home/a/Mau.jpg')).toBe(sampleId('/home/a/Mau.jpg'));
    expect(sampleId('/home/a/Mau.jpg')).not.toBe(sampleId('/home/a/mau.jpg'));
    // FNV-1a of "" is the offset basis
    expect(sampleId('')).toBe(`s${(2166136261).toString(36)}`);
  });

  it.each([
    ['/a/b/c.jpg', 'c.jpg'],
    ['C:\\x\\y.png', 'y.png'],
    ['/a/b/', '/a/b/'],
  ])('name of %s', (path, want) => {
    expect(sampleName(path)).toBe(want);
  });
});

describe('the library', () => {
  it('re-analysing a sample moves it first, keeping when it came, its builds and thumbnail', async () => {
    const a = await addAiSample({ path: '/s/a.jpg', uri: 'data:a1', w: 10, h: 20, spec: spec('one') });
    await addAiSample({ path: '/s/b.jpg', uri: 'data:b', w: 1, h: 1, spec: spec('b') });
    markSampleBuilt(a);
    const before = useAiSamples.getState().list.find((e) => e.id === a)!;
    expect(useAiSamples.getState().list.map((e) => e.name)).toEqual(['b.jpg', 'a.jpg']);
    await addAiSample({ path: '/s/a.jpg', uri: 'data:a2', w: 30, h: 40, spec: spec('two') });
    const list = useAiSamples.getState().list;
    expect(list.map((e) => e.name)).toEqual(['a.jpg', 'b.jpg']);
    expect(list[0]).toMatchObject({ at: before.at, builds: 1, thumb: 'thumb:data:a1', w: 30, h: 40, spec: spec('two') });
    expect(await aiSampleImage(a)).toBe('data:a2');
    expect(JSON.parse(storage.getItem(STORAGE_KEYS.aiSamples)!)).toEqual(list);
  });

  it('keeps 60 entries: the 61st sample pushes the last one and its image out', async () => {
    for (let i = 0; i <= SAMPLE_LIMIT; i++) await addAiSample({ path: `/s/${i}.jpg`, uri: `data:${i}`, w: 1, h: 1, spec: spec('') });
    const list = useAiSamples.getState().list;
    expect(list).toHaveLength(SAMPLE_LIMIT);
    expect(list.some((e) => e.path === '/s/0.jpg')).toBe(false);
    expect(images.has(sampleId('/s/0.jpg'))).toBe(false);
    expect(images.has(sampleId('/s/1.jpg'))).toBe(true);
  });

  it('counts builds in place, and a failed thumbnail leaves it empty', async () => {
    setSampleThumbMaker(async () => {
      throw new Error('ảnh mẫu hỏng');
    });
    const a = await addAiSample({ path: '/s/a.jpg', uri: 'data:a', w: 1, h: 1, spec: spec('') });
    await addAiSample({ path: '/s/b.jpg', uri: 'data:b', w: 1, h: 1, spec: spec('') });
    markSampleBuilt(a);
    markSampleBuilt(a);
    markSampleBuilt('nope');
    const list = useAiSamples.getState().list;
    expect(list.map((e) => [e.name, e.builds, e.thumb])).toEqual([
      ['b.jpg', 0, ''],
      ['a.jpg', 2, ''],
    ]);
  });

  it('removes one sample or all, with their images; failing images stay quiet', async () => {
    const a = await addAiSample({ path: '/s/a.jpg', uri: 'data:a', w: 1, h: 1, spec: spec('') });
    const b = await addAiSample({ path: '/s/b.jpg', uri: 'data:b', w: 1, h: 1, spec: spec('') });
    await removeAiSample(a);
    expect(useAiSamples.getState().list.map((e) => e.id)).toEqual([b]);
    expect(await aiSampleImage(a)).toBeUndefined();
    await clearAiSamples();
    expect(useAiSamples.getState().list).toEqual([]);
    expect(images.size).toBe(0);
    setSampleImages({
      get: () => Promise.reject(new Error('idb')),
      put: () => Promise.reject(new Error('idb')),
      delete: () => Promise.reject(new Error('idb')),
      clear: () => Promise.reject(new Error('idb')),
    });
    const c = await addAiSample({ path: '/s/c.jpg', uri: 'data:c', w: 1, h: 1, spec: spec('') });
    expect(await aiSampleImage(c)).toBeUndefined();
    await expect(removeAiSample(c)).resolves.toBeUndefined();
  });

  it('reads an unreadable index as empty', () => {
    storage.setItem(STORAGE_KEYS.aiSamples, '{"not":"a list"}');
    reloadAiSamples();
    expect(useAiSamples.getState().list).toEqual([]);
  });
});

describe('short dates and durations', () => {
  it('writes day, month and local time', () => {
    expect(shortDate(new Date(2026, 2, 5, 9, 7).getTime())).toBe('5 thg 3 · 09:07');
  });

  it.each([
    ['vi', new Date(2026, 11, 31, 23, 59), '31 thg 12 · 23:59'],
    ['en', new Date(2026, 2, 5, 9, 7), '5 Mar · 09:07'],
    ['en', new Date(2026, 11, 31, 23, 59), '31 Dec · 23:59'],
  ] as const)('in %s: %s → %s', (lang, date, want) => expect(shortDate(date.getTime(), lang)).toBe(want));

  it.each([
    [0, ''],
    [-5, ''],
    [400, '1s'],
    [59_400, '59s'],
    [119_600, '2p00'],
    [125_000, '2p05'],
  ])('%i ms reads "%s"', (ms, want) => {
    expect(shortDuration(ms)).toBe(want);
  });
});
