// What the AI area needs of other areas and of the web view: the page
// rendering (export), font loading and the store's font names (fonts), text
// measurement (text engine), and reading a page image (its size, the
// brightness under a box). The defaults call those areas; tests, and an area
// that joins the window later, install their own routines here. Until the
// export area installs its page rendering there is none: text ideas then
// report that the page cannot be rendered, rewrites go on without the
// picture.
import type { Spread } from '../model/document/types';
import { textMetrics, type TextMeasurer } from '../model/text';
import { ensureAlbumFonts, ensureFonts, khoFontNameForFile, useFontIndex } from '../stores/fonts';
import { luminanceRgb } from './readers';
import type { Box } from './types';

export interface AiServices {
  /** The spread rendered as a JPEG data URI `width` px wide (never below 96 dpi of its print size). */
  spreadPreviewJpeg(spread: Spread, width: number): Promise<string>;
  /** Loads the named fonts of the font index into the web view and the font store; names not found are skipped. */
  loadIndexedFonts(names: readonly string[]): Promise<void>;
  /** Loads every font the album uses that is not loaded yet. */
  ensureAlbumFonts(): Promise<void>;
  /** The store font catalogue's name of a font file, or null. */
  khoFontNameForFile(file: string): string | null;
  /** Asks the web view to load a font family (at 100 px). */
  loadFontFace(family: string): Promise<unknown>;
  /** Natural width / height of an image; fails when it cannot be loaded. */
  imageAspect(uri: string): Promise<number>;
  /** Average luminance (0 dark … 1 light) of an image inside a box of fractions; fails when it cannot be read. */
  boxBrightness(uri: string, box: Box): Promise<number>;
  /** Text measurement for fitting new wording into boxes. */
  measurer: TextMeasurer;
}

function loadImage(uri: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    if (typeof Image === 'undefined') {
      reject(new Error('no image decoder'));
      return;
    }
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error('image not loaded'));
    img.src = uri;
  });
}

async function webImageAspect(uri: string): Promise<number> {
  const img = await loadImage(uri);
  return img.naturalWidth / Math.max(1, img.naturalHeight);
}

const SAMPLE_SIDE = 24;

async function webBoxBrightness(uri: string, box: Box): Promise<number> {
  const img = await loadImage(uri);
  const canvas = document.createElement('canvas');
  canvas.width = SAMPLE_SIDE;
  canvas.height = SAMPLE_SIDE;
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  if (!ctx) throw new Error('no canvas');
  const w = img.naturalWidth;
  const h = img.naturalHeight;
  ctx.drawImage(img, box.x * w, box.y * h, Math.max(1, box.w * w), Math.max(1, box.h * h), 0, 0, SAMPLE_SIDE, SAMPLE_SIDE);
  const px = ctx.getImageData(0, 0, SAMPLE_SIDE, SAMPLE_SIDE).data;
  let sum = 0;
  for (let i = 0; i < px.length; i += 4) sum += luminanceRgb(px[i]!, px[i + 1]!, px[i + 2]!);
  return sum / (SAMPLE_SIDE * SAMPLE_SIDE);
}

async function loadIndexedFonts(names: readonly string[]): Promise<void> {
  const { index, addFonts } = useFontIndex.getState();
  if (!index.length || !names.length) return;
  addFonts(await ensureFonts(names, index));
}

function webFontFace(family: string): Promise<unknown> {
  const fonts = typeof document !== 'undefined' ? document.fonts : undefined;
  if (!fonts?.load) return Promise.resolve();
  return fonts.load(`100px "${family.replace(/["\\]/g, '')}"`);
}

const defaults: AiServices = {
  spreadPreviewJpeg: () => Promise.reject(new Error('no page renderer')),
  loadIndexedFonts,
  ensureAlbumFonts: () => ensureAlbumFonts(),
  khoFontNameForFile,
  loadFontFace: webFontFace,
  imageAspect: webImageAspect,
  boxBrightness: webBoxBrightness,
  measurer: textMetrics,
};

let services: AiServices = { ...defaults };

export function installAiServices(s: Partial<AiServices>): void {
  services = { ...services, ...s };
}

/** Back to the defaults (tests). */
export function resetAiServices(): void {
  services = { ...defaults };
}

export function aiServices(): AiServices {
  return services;
}
