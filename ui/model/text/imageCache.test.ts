import { beforeEach, describe, expect, test } from 'vitest';
import {
  imageBudgetForMemory,
  imageCacheStats,
  imagesReady,
  loadCachedImage,
  peekCachedImage,
  preloadImages,
  readImageSize,
  resetImageCache,
  setImageBudgetMb,
  setImagePlatform,
  type DecodedImage,
} from './imageCache';

function png(w: number, h: number): Uint8Array<ArrayBuffer> {
  const b = new Uint8Array(33);
  b.set([137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13]);
  b.set([73, 72, 68, 82], 12);
  new DataView(b.buffer).setUint32(16, w);
  new DataView(b.buffer).setUint32(20, h);
  return b;
}

function jpeg(w: number, h: number, { exif = false, sof = 0xc0 } = {}): Uint8Array<ArrayBuffer> {
  const parts: number[] = [0xff, 0xd8];
  parts.push(0xff, 0xe0, 0x00, 0x10, ...'JFIF'.split('').map((c) => c.charCodeAt(0)), 0, ...Array(9).fill(0));
  if (exif) parts.push(0xff, 0xe1, 0x00, 0x0a, ...'Exif'.split('').map((c) => c.charCodeAt(0)), 0, 0, 0, 0);
  parts.push(0xff, 0xc4, 0x00, 0x04, 0, 0);
  parts.push(0xff, sof, 0x00, 0x11, 8, h >> 8, h & 255, w >> 8, w & 255, 3, ...Array(9).fill(0));
  parts.push(0xff, 0xd9, ...Array(10).fill(0));
  return new Uint8Array(parts);
}

/** A fake web view: URLs name their picture, e.g. "png:6000x4000", "exif:6000x4000", "bad:1". */
function fakePlatform(screenW = 2560) {
  const fetches: string[] = [];
  const elements: string[] = [];
  const bitmaps: Array<[number, number] | 'full'> = [];
  const sizes = new WeakMap<Blob, { w: number; h: number }>();
  setImagePlatform({
    canBitmap: () => true,
    fetchBody: async (url) => {
      fetches.push(url);
      const [kind, rest] = url.split(':');
      const [w, h] = rest.split('#')[0].split('x').map(Number);
      if (kind === 'bad') return null;
      const blob = new Blob([kind === 'exif' ? jpeg(w, h, { exif: true }) : png(w, h)]);
      sizes.set(blob, { w, h });
      return blob;
    },
    bitmapOf: async (source, w, h) => {
      bitmaps.push(w && h ? [w, h] : 'full');
      const own = source instanceof Blob ? sizes.get(source)! : { w: (source as DecodedImage).width, h: (source as DecodedImage).height };
      return { width: w ?? own.w, height: h ?? own.h };
    },
    loadElement: async (url) => {
      elements.push(url);
      const [kind, rest] = url.split(':');
      if (kind === 'bad') throw new Error('no');
      const [w, h] = rest.split('#')[0].split('x').map(Number);
      return { width: w, height: h };
    },
    screen: () => ({ w: screenW, h: 1440, dpr: 0 }),
  });
  return { fetches, elements, bitmaps };
}

beforeEach(() => {
  resetImageCache();
  setImagePlatform(null);
});

describe('budgets', () => {
  test.each([
    [16 * 1024, 384],
    [8 * 1024, 192],
    [0, 192],
    [-1, 192],
    [12 * 1024 - 1, 192],
    [24 * 1024, 768],
    [32 * 1024, 768],
  ])('%i MiB installed gives %i MiB', (mem, want) => {
    expect(imageBudgetForMemory(mem)).toBe(want);
  });

  test('a budget that is not positive is ignored', () => {
    setImageBudgetMb(384);
    setImageBudgetMb(0);
    expect(imageCacheStats().budgetMb).toBe(384);
  });
});

describe('eviction', () => {
  test('the 121st image evicts the oldest unpinned entry; a look-up refreshes recency', async () => {
    fakePlatform();
    await preloadImages(['png:10x10#pinned']);
    for (let i = 0; i < 119; i++) await loadCachedImage(`png:10x10#${i}`);
    expect(imageCacheStats().count).toBe(120);
    peekCachedImage('png:10x10#0');
    await loadCachedImage('png:10x10#new');
    expect(imageCacheStats().count).toBe(120);
    expect(peekCachedImage('png:10x10#pinned')).toBeDefined();
    expect(peekCachedImage('png:10x10#0')).toBeDefined();
    expect(peekCachedImage('png:10x10#1')).toBeUndefined();
    expect(peekCachedImage('png:10x10#2')).toBeDefined();
  });

  test('the byte budget evicts oldest first, keeping the current and previous pinned sets', async () => {
    fakePlatform();
    setImageBudgetMb(3); // 512 x 512 x 4 bytes = 1 MiB each
    await preloadImages(['png:512x512#a']);
    await preloadImages(['png:512x512#b']);
    await loadCachedImage('png:512x512#c');
    await loadCachedImage('png:512x512#d');
    expect(imageCacheStats()).toEqual({ budgetMb: 3, usedMb: 3, count: 3 });
    expect(['a', 'b', 'c', 'd'].map((k) => !!peekCachedImage(`png:512x512#${k}`))).toEqual([true, true, false, true]);
    await preloadImages(['png:512x512#e']); // a is no longer pinned
    expect(peekCachedImage('png:512x512#a')).toBeUndefined();
  });

  test('when everything else is pinned the cache may stay above its budget', async () => {
    fakePlatform();
    setImageBudgetMb(1);
    await preloadImages(['png:512x512#a', 'png:512x512#b']);
    expect(imageCacheStats().count).toBe(2);
  });
});

describe('loading', () => {
  test.each([
    ['png:6000x4000', [2560, 1707]],
    ['png:3000x2000', 'full'],
    ['png:2000x1000', 'full'],
  ])('%s is decoded at %j', async (url, want) => {
    const f = fakePlatform();
    const img = await loadCachedImage(url);
    expect(f.bitmaps).toEqual([want]);
    if (want !== 'full') expect(img).toEqual({ width: want[0], height: want[1] });
  });

  test('the decode target follows a larger screen', async () => {
    const f = fakePlatform(3840);
    await loadCachedImage('png:6000x4000');
    expect(f.bitmaps).toEqual([[3840, 2560]]);
  });

  test('a JPEG with an EXIF block goes through the image element and is reduced after', async () => {
    const f = fakePlatform();
    const img = await loadCachedImage('exif:6000x4000');
    expect(f.elements).toEqual(['exif:6000x4000']);
    expect(f.bitmaps).toEqual([[2560, 1707]]);
    expect(img).toEqual({ width: 2560, height: 1707 });
  });

  test('two requests for one URL share one load', async () => {
    const f = fakePlatform();
    const [a, b] = await Promise.all([loadCachedImage('png:100x100'), loadCachedImage('png:100x100')]);
    expect(a).toBe(b);
    expect(f.fetches).toEqual(['png:100x100']);
    await loadCachedImage('png:100x100');
    expect(f.fetches).toHaveLength(1);
  });

  test('a failed URL counts as ready and is tried again when asked again', async () => {
    const f = fakePlatform();
    expect(imagesReady(['bad:1', '', null])).toBe(false);
    expect(await loadCachedImage('bad:1')).toBeNull();
    expect(imagesReady(['bad:1', '', null])).toBe(true);
    expect(imageCacheStats().count).toBe(0);
    await loadCachedImage('bad:1');
    expect(f.elements).toEqual(['bad:1', 'bad:1']);
  });

  test('without bitmaps the element is kept at its own size', async () => {
    fakePlatform();
    setImagePlatform({
      canBitmap: () => false,
      loadElement: async () => ({ width: 6000, height: 4000 }),
      screen: () => ({ w: 1920, h: 1080, dpr: 1 }),
    });
    expect(await loadCachedImage('any')).toEqual({ width: 6000, height: 4000 });
  });
});

describe('image headers', () => {
  test.each([
    ['png', png(640, 480), { w: 640, h: 480 }],
    ['png without IHDR', (() => { const b = png(1, 1); b[12] = 0; return b; })(), undefined],
    ['png of zero width', png(0, 5), undefined],
    ['baseline jpeg', jpeg(1600, 1200), { w: 1600, h: 1200 }],
    ['progressive jpeg', jpeg(300, 200, { sof: 0xc2 }), { w: 300, h: 200 }],
    ['jpeg with exif', jpeg(300, 200, { exif: true }), undefined],
    ['truncated jpeg', jpeg(300, 200).slice(0, 20), undefined],
    ['other bytes', new Uint8Array([1, 2, 3, 4]), undefined],
  ])('%s', (_, bytes, want) => {
    expect(readImageSize(bytes)).toEqual(want);
  });
});
