// `textMetrics`: the measurement provider of the web view, on one shared 2D
// context (an OffscreenCanvas where there is one). Every answer goes through
// bounded memo maps; ink bounds are kept at 100 px so one measurement serves
// every size, and those of fonts with a signature persist between runs.
import { signaturePrefix } from './fonts';
import { indexedDbBackend, InkStore, type InkBackend } from './inkStore';
import { codePoints, cssAtSize, cssSize, isBlankText, type Ink, type TextMeasurer, type VMetrics } from './measure';

type Ctx2D = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;

const WIDTHS_MAX = 20000;
const VMETRICS_MAX = 20000;
const LOOSE_INK_MAX = 20000;
const KEPT_INK_MAX = 90000;
/** Scans whose padded box would have more pixels than this are skipped. */
const SCAN_AREA_MAX = 24_000_000;
/** Alpha above which a scanned pixel counts as ink. */
const INK_ALPHA = 16;

const widths = new Map<string, number>();
const offsetMemo = new Map<string, number[]>();
const vmetricMemo = new Map<string, VMetrics>();
/** Ink of texts whose font has no signature (key prefix "~"). */
const looseInk = new Map<string, number[]>();
/** Ink of texts in fonts with a signature; mirrored in the persistent store. */
const keptInk = new Map<string, number[]>();

let openBackend: () => InkBackend | null = () => indexedDbBackend();
let store = new InkStore(() => openBackend());

// ---------------------------------------------------------------- the shared context

let ctx: Ctx2D | null | undefined;
let lsSupported = false;
let curFont = '';
let curLs = 0;

function newCanvas(w: number, h: number): OffscreenCanvas | HTMLCanvasElement | null {
  try {
    if (typeof OffscreenCanvas !== 'undefined') return new OffscreenCanvas(w, h);
  } catch {
    // fall through to a document canvas
  }
  if (typeof document === 'undefined') return null;
  try {
    const c = document.createElement('canvas');
    c.width = w;
    c.height = h;
    return c;
  } catch {
    return null;
  }
}

function context(): Ctx2D | null {
  if (ctx !== undefined) return ctx;
  ctx = null;
  try {
    ctx = (newCanvas(1, 1)?.getContext('2d') as Ctx2D | null | undefined) ?? null;
  } catch {
    ctx = null;
  }
  lsSupported = !!ctx && 'letterSpacing' in ctx;
  if (ctx) watchDocumentFonts();
  return ctx;
}

function setFont(c: Ctx2D, css: string, ls: number) {
  if (css !== curFont) {
    c.font = css;
    curFont = css;
  }
  if (lsSupported && ls !== curLs) {
    (c as CanvasRenderingContext2D).letterSpacing = `${ls}px`;
    curLs = ls;
  }
}

function put<V>(map: Map<string, V>, max: number, key: string, value: V) {
  if (map.size >= max) map.clear();
  map.set(key, value);
}

const isLow = (c: number) => c >= 0xdc00 && c <= 0xdfff;

// ---------------------------------------------------------------- measurements

function measureWidth(c: Ctx2D, text: string, css: string, ls: number): number {
  setFont(c, css, ls);
  const w = c.measureText(text).width;
  return lsSupported ? w : w + ls * codePoints(text);
}

function width(text: string, css: string, ls: number): number {
  const key = `${signaturePrefix(css)}|${css}|${ls}|${text}`;
  const hit = widths.get(key);
  if (hit !== undefined) return hit;
  const c = context();
  if (!c) return 0;
  const w = measureWidth(c, text, css, ls);
  put(widths, WIDTHS_MAX, key, w);
  return w;
}

function offsets(text: string, css: string, ls: number): readonly number[] {
  const key = `${signaturePrefix(css)}|${css}|${ls}|${text}`;
  const hit = offsetMemo.get(key);
  if (hit) return hit;
  const c = context();
  const out = new Array<number>(text.length + 1).fill(0);
  if (!c) return out;
  for (let i = 1; i <= text.length; i++) out[i] = i < text.length && isLow(text.charCodeAt(i)) ? out[i - 1] : measureWidth(c, text.slice(0, i), css, ls);
  put(offsetMemo, WIDTHS_MAX, key, out);
  return out;
}

function vmetrics(css: string): VMetrics {
  const key = `${signaturePrefix(css)}|${css}`;
  const hit = vmetricMemo.get(key);
  if (hit) return hit;
  const c = context();
  if (!c) return { asc: 0, desc: 0 };
  setFont(c, css, curLs);
  const m = c.measureText('M');
  const v = {
    asc: Number.isFinite(m.fontBoundingBoxAscent) ? m.fontBoundingBoxAscent : m.actualBoundingBoxAscent,
    desc: Number.isFinite(m.fontBoundingBoxDescent) ? m.fontBoundingBoxDescent : m.actualBoundingBoxDescent,
  };
  put(vmetricMemo, VMETRICS_MAX, key, v);
  return v;
}

let scratch: OffscreenCanvas | HTMLCanvasElement | null = null;
let scratchCtx: Ctx2D | null = null;

function scratchOf(w: number, h: number): Ctx2D | null {
  if (!scratch || scratch.width < w || scratch.height < h) {
    scratch = newCanvas(Math.max(w, scratch?.width ?? 0), Math.max(h, scratch?.height ?? 0));
    scratchCtx = (scratch?.getContext('2d', { willReadFrequently: true }) as Ctx2D | null | undefined) ?? null;
  }
  return scratchCtx;
}

const littleEndian = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;

/**
 * The first and last rows and columns holding ink, scanned from the edges
 * inwards so that the inside of the text is mostly never read.
 */
function inkRect(px: Uint8ClampedArray, w: number, h: number): [number, number, number, number] | null {
  const words = littleEndian ? new Uint32Array(px.buffer, px.byteOffset, w * h) : null;
  const hit = words ? (i: number) => words[i] >>> 24 > INK_ALPHA : (i: number) => px[i * 4 + 3] > INK_ALPHA;
  const rowHit = (y: number) => {
    for (let x = 0, i = y * w; x < w; x++, i++) if (hit(i)) return true;
    return false;
  };
  let y0 = 0;
  while (y0 < h && !rowHit(y0)) y0++;
  if (y0 === h) return null;
  let y1 = h - 1;
  while (y1 > y0 && !rowHit(y1)) y1--;
  const colHit = (x: number) => {
    for (let y = y0, i = y0 * w + x; y <= y1; y++, i += w) if (hit(i)) return true;
    return false;
  };
  let x0 = 0;
  while (x0 < w && !colHit(x0)) x0++;
  let x1 = w - 1;
  while (x1 > x0 && !colHit(x1)) x1--;
  return [x0, y0, x1, y1];
}

/** Ink at 100 px: the canvas' bounding box, made exact by a pixel scan. */
function scanInk(c: Ctx2D, text: string, css100: string, ls100: number): number[] {
  setFont(c, css100, ls100);
  const m = c.measureText(text);
  let left = m.actualBoundingBoxLeft;
  let right = m.actualBoundingBoxRight;
  let asc = m.actualBoundingBoxAscent;
  let desc = m.actualBoundingBoxDescent;
  if (!lsSupported) right += ls100 * Math.max(0, codePoints(text) - 1);
  // Without letter-spacing support the drawn text would miss its spacing;
  // with no spacing to draw the scan is exact either way.
  if ((lsSupported || ls100 === 0) && !isBlankText(text)) {
    const size = 100;
    const r = 0.6 * size;
    const boxW = left + right + 2 * r;
    const boxH = asc + desc + 2 * r;
    const u = Math.min(Math.max(1, 100 / size), 8000 / boxW, 2000 / boxH);
    const pw = Math.ceil(boxW * u);
    const ph = Math.ceil(boxH * u);
    if (pw > 0 && ph > 0 && pw * ph <= SCAN_AREA_MAX) {
      const s = scratchOf(pw, ph);
      if (s) {
        const penX = left + r;
        const penY = asc + r;
        s.setTransform(1, 0, 0, 1, 0, 0);
        s.clearRect(0, 0, pw, ph);
        s.setTransform(u, 0, 0, u, 0, 0);
        s.font = css100;
        if (lsSupported) (s as CanvasRenderingContext2D).letterSpacing = `${ls100}px`;
        s.textBaseline = 'alphabetic';
        s.textAlign = 'left';
        s.fillStyle = '#000';
        s.fillText(text, penX, penY);
        const found = inkRect(s.getImageData(0, 0, pw, ph).data, pw, ph);
        if (found) {
          const [x0, y0, x1, y1] = found;
          left = penX - x0 / u;
          right = (x1 + 1) / u - penX;
          asc = penY - y0 / u;
          desc = (y1 + 1) / u - penY;
        }
      }
    }
  }
  return [left, right, asc, desc];
}

const round4 = (v: number) => Math.round(v * 1e4) / 1e4;
const ZERO_INK: Ink = { left: 0, right: 0, asc: 0, desc: 0 };

function ink(text: string, css: string, ls: number): Ink {
  const size = cssSize(css);
  if (!(size > 0)) return ZERO_INK;
  const k = size / 100;
  const css100 = cssAtSize(css, 100);
  const ls100 = round4(ls / k);
  const prefix = signaturePrefix(css);
  const key = `${prefix}|${css100}|${ls100}|${text}`;
  const loose = prefix === '~';
  let v = (loose ? looseInk : keptInk).get(key);
  if (!v) {
    const c = context();
    if (!c) return ZERO_INK;
    v = scanInk(c, text, css100, ls100);
    if (loose) put(looseInk, LOOSE_INK_MAX, key, v);
    else {
      put(keptInk, KEPT_INK_MAX, key, v);
      store.queue(key, v);
    }
  }
  return { left: v[0] * k, right: v[1] * k, asc: v[2] * k, desc: v[3] * k };
}

/** The measurement provider of the web view. */
export const textMetrics: TextMeasurer = { width, ink, vmetrics, offsets };

// ---------------------------------------------------------------- font changes

const listeners = new Set<() => void>();
let generation = 0;
let watching = false;
let burstStart = 0;
let burstTimer: ReturnType<typeof setTimeout> | null = null;

function dropLoose<V>(map: Map<string, V>) {
  for (const k of map.keys()) if (k.startsWith('~|')) map.delete(k);
}

/** Forgets what fonts without a signature measured, bumps the generation and runs the listeners. */
function fontsChanged() {
  dropLoose(widths);
  dropLoose(offsetMemo);
  dropLoose(vmetricMemo);
  looseInk.clear();
  curFont = '';
  generation++;
  for (const fn of [...listeners]) {
    try {
      fn();
    } catch {
      // one listener's failure does not stop the others
    }
  }
}

function watchDocumentFonts() {
  if (watching || typeof document === 'undefined' || !document.fonts?.addEventListener) return;
  watching = true;
  document.fonts.addEventListener('loadingdone', (ev) => {
    const faces = (ev as Event & { fontfaces?: readonly FontFace[] }).fontfaces;
    if (!faces || faces.length > 0) fontsChanged();
  });
}

/** Runs `fn` after every font change; returns the unsubscribe. */
export function onFontsChanged(fn: () => void): () => void {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

/** A counter that goes up on every font change (nodes relayout when it moves). */
export function fontGeneration(): number {
  return generation;
}

/**
 * Called by the font loader after adding or replacing faces: the caches
 * forget at once, and one finished-load event follows on the document's
 * fonts, 120 ms after the last call and at most 600 ms after the first.
 */
export function notifyFontsChanged(): void {
  context();
  fontsChanged();
  if (typeof document === 'undefined' || !document.fonts?.dispatchEvent) return;
  const now = Date.now();
  if (burstTimer === null) burstStart = now;
  else clearTimeout(burstTimer);
  const wait = Math.max(0, Math.min(120, burstStart + 600 - now));
  burstTimer = setTimeout(() => {
    burstTimer = null;
    document.fonts.dispatchEvent(new Event('loadingdone'));
  }, wait);
}

// ---------------------------------------------------------------- the caches as a whole

/** Loads the stored ink bounds once at start-up; never rejects. */
export function warmTextMeasureStore(): Promise<number> {
  watchDocumentFonts();
  return store.warm(keptInk);
}

/** Empties every measurement cache and the stored ink bounds. */
export async function clearTextMeasureCache(): Promise<void> {
  widths.clear();
  offsetMemo.clear();
  vmetricMemo.clear();
  looseInk.clear();
  keptInk.clear();
  await store.clear();
}

/** Writes the queued ink bounds now (tests, and before the page goes away). */
export function flushTextMeasureStore(): Promise<void> {
  return store.flush();
}

/** Entry counts of the caches. */
export function textMeasureStats() {
  return { widths: widths.size, offsets: offsetMemo.size, vmetrics: vmetricMemo.size, looseInk: looseInk.size, keptInk: keptInk.size };
}

/** Replaces the persistent backend (tests). */
export function useInkBackendForTests(open: () => InkBackend | null): void {
  openBackend = open;
  store = new InkStore(() => openBackend());
}
