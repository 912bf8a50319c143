// Decoded images of layouts, texts, masks and elements, kept by URL and
// bounded by an entry count and an estimate of decoded bytes. Very large
// pictures are decoded straight to about the screen's size. Components read
// it through ui/views/useCachedImage.ts.

export interface DecodedImage {
  width: number;
  height: number;
}

/** What the cache needs of the web view; tests install a fake. */
export interface ImagePlatform {
  /** Whether image bitmaps can be made at all (fast path and reductions). */
  canBitmap: () => boolean;
  /** The body of a URL, or null when the fetch fails or is not OK. */
  fetchBody: (url: string) => Promise<Blob | null>;
  /** A bitmap of a body, resized when a size is given. */
  bitmapOf: (source: Blob | DecodedImage, w?: number, h?: number) => Promise<DecodedImage>;
  /** An image element loaded and decoded from the URL; rejects when it fails to load. */
  loadElement: (url: string) => Promise<DecodedImage>;
  screen: () => { w: number; h: number; dpr: number };
}

const browser: ImagePlatform = {
  canBitmap: () => typeof createImageBitmap === 'function' && typeof fetch === 'function',
  fetchBody: async (url) => {
    try {
      const r = await fetch(url);
      return r.ok ? await r.blob() : null;
    } catch {
      return null;
    }
  },
  bitmapOf: (source, w, h) =>
    w && h
      ? createImageBitmap(source as ImageBitmapSource, { resizeWidth: w, resizeHeight: h, resizeQuality: 'high' })
      : createImageBitmap(source as ImageBitmapSource),
  loadElement: (url) =>
    new Promise((resolve, reject) => {
      const img = new Image();
      img.crossOrigin = 'anonymous';
      img.onload = () => {
        void img.decode().catch(() => {}).then(() => resolve(img));
      };
      img.onerror = () => reject(new Error(`image failed: ${url}`));
      img.src = url;
    }),
  screen: () => {
    const s = (globalThis as { screen?: { width: number; height: number } }).screen;
    const dpr = (globalThis as { devicePixelRatio?: number }).devicePixelRatio;
    return { w: s?.width ?? 0, h: s?.height ?? 0, dpr: dpr && dpr > 0 ? dpr : 1 };
  },
};

let platform: ImagePlatform = browser;

export function setImagePlatform(p: Partial<ImagePlatform> | null): void {
  platform = p ? { ...browser, ...p } : browser;
}

const MAX_ENTRIES = 120;
const MIB = 1024 * 1024;
const SIZE_PROBE = 256 * 1024;

let budget = 192 * MIB;
let total = 0;
const entries = new Map<string, { img: DecodedImage; cost: number }>();
const inFlight = new Map<string, Promise<DecodedImage | null>>();
const failed = new Set<string>();
let pinned = new Set<string>();
let pinnedBefore = new Set<string>();

export function setImageBudgetMb(mb: number): void {
  if (mb > 0) budget = mb * MIB;
}

export function imageBudgetForMemory(memoryMb: number): number {
  if (!(memoryMb > 0) || memoryMb < 12 * 1024) return 192;
  if (memoryMb < 24 * 1024) return 384;
  return 768;
}

export function imageCacheStats(): { budgetMb: number; usedMb: number; count: number } {
  return { budgetMb: budget / MIB, usedMb: Math.round(total / MIB), count: entries.size };
}

/** Empties the cache; the page never needs it, the tests do. */
export function resetImageCache(): void {
  entries.clear();
  inFlight.clear();
  failed.clear();
  pinned = new Set();
  pinnedBefore = new Set();
  total = 0;
  budget = 192 * MIB;
}

const costOf = (img: DecodedImage) => Math.max(1, img.width) * Math.max(1, img.height) * 4;

function insert(url: string, img: DecodedImage): void {
  const old = entries.get(url);
  if (old) {
    total -= old.cost;
    entries.delete(url);
  }
  const cost = costOf(img);
  entries.set(url, { img, cost });
  total += cost;
  if (entries.size <= MAX_ENTRIES && total <= budget) return;
  for (const [key, e] of entries) {
    if (entries.size <= MAX_ENTRIES && total <= budget) break;
    if (key === url || pinned.has(key) || pinnedBefore.has(key)) continue;
    entries.delete(key);
    total -= e.cost;
  }
}

export function peekCachedImage(url: string | null | undefined): DecodedImage | undefined {
  if (!url) return undefined;
  const e = entries.get(url);
  if (!e) return undefined;
  entries.delete(url);
  entries.set(url, e);
  return e.img;
}

export function decodeTarget(): number {
  const s = platform.screen();
  const dpr = s.dpr > 0 ? s.dpr : 1;
  return Math.max(2560, Math.round(Math.max(s.w, s.h) * dpr));
}

function reducedSize(w: number, h: number): [number, number] | null {
  const scale = decodeTarget() / Math.max(w, h);
  if (!(scale < 0.8)) return null;
  return [Math.max(1, Math.round(w * scale)), Math.max(1, Math.round(h * scale))];
}

async function fastPath(url: string): Promise<DecodedImage | null> {
  if (!platform.canBitmap()) return null;
  try {
    const body = await platform.fetchBody(url);
    if (!body) return null;
    const head = new Uint8Array(await body.slice(0, SIZE_PROBE).arrayBuffer());
    const size = readImageSize(head);
    if (!size) return null;
    const r = reducedSize(size.w, size.h);
    return r ? await platform.bitmapOf(body, r[0], r[1]) : await platform.bitmapOf(body);
  } catch {
    return null;
  }
}

async function elementPath(url: string): Promise<DecodedImage | null> {
  let el: DecodedImage;
  try {
    el = await platform.loadElement(url);
  } catch {
    return null;
  }
  const r = reducedSize(el.width, el.height);
  if (r && platform.canBitmap()) {
    try {
      return await platform.bitmapOf(el, r[0], r[1]);
    } catch {
      // keep the element itself
    }
  }
  return el;
}

export function loadCachedImage(url: string): Promise<DecodedImage | null> {
  const hit = peekCachedImage(url);
  if (hit) return Promise.resolve(hit);
  const pending = inFlight.get(url);
  if (pending) return pending;
  const load = (async () => {
    const img = (await fastPath(url)) ?? (await elementPath(url));
    inFlight.delete(url);
    if (!img) {
      failed.add(url);
      return null;
    }
    failed.delete(url);
    insert(url, img);
    return img;
  })();
  inFlight.set(url, load);
  return load;
}

export function preloadImages(urls: Array<string | null | undefined>): Promise<void> {
  const list = [...new Set(urls.filter((u): u is string => !!u))];
  if (list.some((u) => !pinned.has(u))) {
    pinnedBefore = pinned;
    pinned = new Set(list);
  }
  return Promise.allSettled(list.map(loadCachedImage)).then(() => undefined);
}

export function imagesReady(urls: Array<string | null | undefined>): boolean {
  return urls.every((u) => !u || entries.has(u) || failed.has(u));
}

// ---------------------------------------------------------------- image headers

const be32 = (b: Uint8Array, o: number) => ((b[o] << 24) | (b[o + 1] << 16) | (b[o + 2] << 8) | b[o + 3]) >>> 0;
const be16 = (b: Uint8Array, o: number) => (b[o] << 8) | b[o + 1];

export function readImageSize(b: Uint8Array): { w: number; h: number } | undefined {
  if (b.length >= 24 && b[0] === 137 && b[1] === 80 && b[2] === 78 && b[3] === 71) {
    if (String.fromCharCode(b[12], b[13], b[14], b[15]) !== 'IHDR') return undefined;
    const w = be32(b, 16);
    const h = be32(b, 20);
    return w > 0 && h > 0 ? { w, h } : undefined;
  }
  if (b.length >= 2 && b[0] === 0xff && b[1] === 0xd8) {
    let o = 2;
    while (o + 9 < b.length) {
      if (b[o] !== 0xff) return undefined;
      const marker = b[o + 1];
      if (marker === 0xff) {
        o += 1;
        continue;
      }
      if (marker === 0xd8 || marker === 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
        o += 2;
        continue;
      }
      const len = be16(b, o + 2);
      if (len < 2) return undefined;
      if (marker === 0xe1 && String.fromCharCode(b[o + 4], b[o + 5], b[o + 6], b[o + 7]) === 'Exif') return undefined;
      if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc) {
        const h = be16(b, o + 5);
        const w = be16(b, o + 7);
        return w > 0 && h > 0 ? { w, h } : undefined;
      }
      o += 2 + len;
    }
  }
  return undefined;
}
