// The image work of Build from sample, on the web view's canvas: the size
// of a data URI, a block cut out of the sample (turned upright), the font
// comparison sheet, the blank canvas the image AI draws on, the pixels of
// an answer, a matte as PNG, a scaled JPEG and the mean luminance of a
// region. One replaceable object, so that the steps that call it can be
// tested without a browser.
import { luminanceRgb } from '../readers';
import type { Box } from '../types';
import { jpegOf, loadImage, newCanvas, pngOf } from './canvas';
import type { Matte } from './design';

export const BAD_IMAGE = 'Không đọc được ảnh mẫu.';

export interface Sized {
  uri: string;
  w: number;
  h: number;
}

export interface SampleImaging {
  size(uri: string): Promise<{ w: number; h: number }>;
  /** The box (fractions) widened by 1 % a side, turned upright for a rotated block, at most `limit` px wide, as JPEG 0.9. */
  crop(uri: string, box: Box, rot: number, limit: number): Promise<Sized>;
  /** The crop on top and one row per font with the line drawn in it, as JPEG 0.85. */
  sheet(crop: Sized, line: string, fonts: readonly string[]): Promise<string>;
  /** A flat black or white canvas of the aspect "W:H", longer side 1024 px, as JPEG 0.95. */
  blank(aspect: string, black: boolean): string;
  pixels(uri: string): Promise<{ data: Uint8ClampedArray; w: number; h: number }>;
  png(m: Matte): string;
  /** Scaled down (never up) to a longer side of `max`, as JPEG. */
  jpeg(uri: string, max: number, quality: number): Promise<string>;
  /** Mean relative luminance of the region (fractions of the image) drawn into 16 × 16. */
  regionLuminance(uri: string, sx: number, sy: number, sw: number, sh: number): Promise<number>;
}

const clamp01 = (v: number) => Math.min(1, Math.max(0, v));

const web: SampleImaging = {
  async size(uri) {
    const img = await loadImage(uri, BAD_IMAGE);
    return { w: img.naturalWidth, h: img.naturalHeight };
  },

  async crop(uri, box, rot, limit) {
    const img = await loadImage(uri, BAD_IMAGE);
    const W = img.naturalWidth;
    const H = img.naturalHeight;
    const x0 = clamp01(box.x - 0.01) * W;
    const y0 = clamp01(box.y - 0.01) * H;
    const sw = Math.max(1, clamp01(box.x + box.w + 0.01) * W - x0);
    const sh = Math.max(1, clamp01(box.y + box.h + 0.01) * H - y0);
    const turned = rot === 90 || rot === -90;
    const outW = turned ? sh : sw;
    const outH = turned ? sw : sh;
    const scale = Math.min(1, limit / outW);
    const { canvas, ctx } = newCanvas(Math.max(1, Math.round(outW * scale)), Math.max(1, Math.round(outH * scale)));
    if (rot === 90) {
      // a quarter turn counter-clockwise: the text read bottom-to-top lies level
      ctx.translate(0, canvas.height);
      ctx.rotate(-Math.PI / 2);
    } else if (rot === -90) {
      ctx.translate(canvas.width, 0);
      ctx.rotate(Math.PI / 2);
    }
    const dw = turned ? canvas.height : canvas.width;
    const dh = turned ? canvas.width : canvas.height;
    ctx.drawImage(img, x0, y0, sw, sh, 0, 0, dw, dh);
    return { uri: jpegOf(canvas, 0.9), w: canvas.width, h: canvas.height };
  },

  async sheet(crop, line, fonts) {
    const img = await loadImage(crop.uri, BAD_IMAGE);
    const topH = Math.min(240, crop.h);
    const s = Math.min(1, 1080 / crop.w, topH / crop.h);
    const { canvas, ctx } = newCanvas(1100, topH + 30 + 64 * fonts.length);
    ctx.fillStyle = '#fff';
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    ctx.drawImage(img, 10, 10, crop.w * s, crop.h * s);
    fonts.forEach((font, i) => {
      const top = topH + 30 + 64 * i;
      ctx.font = '18px Arial';
      ctx.fillStyle = '#c00';
      ctx.fillText(String(i), 10, top + 40);
      ctx.font = `40px "${font.replace(/["\\]/g, '')}"`;
      ctx.fillStyle = '#000';
      ctx.fillText(line, 56, top + 44);
      ctx.fillStyle = '#e6e6e6';
      ctx.fillRect(0, top + 63, canvas.width, 1);
    });
    return jpegOf(canvas, 0.85);
  },

  blank(aspect, black) {
    const [a, b] = aspect.split(':').map(Number) as [number, number];
    const w = a >= b ? 1024 : Math.round((1024 * a) / b);
    const h = a >= b ? Math.round((1024 * b) / a) : 1024;
    const { canvas, ctx } = newCanvas(w, h);
    ctx.fillStyle = black ? '#000' : '#fff';
    ctx.fillRect(0, 0, w, h);
    return jpegOf(canvas, 0.95);
  },

  async pixels(uri) {
    const img = await loadImage(uri, BAD_IMAGE);
    const { ctx } = newCanvas(img.naturalWidth, img.naturalHeight);
    ctx.drawImage(img, 0, 0);
    return { data: ctx.getImageData(0, 0, img.naturalWidth, img.naturalHeight).data, w: img.naturalWidth, h: img.naturalHeight };
  },

  png(m) {
    const { canvas, ctx } = newCanvas(m.w, m.h);
    const data = ctx.createImageData(m.w, m.h);
    data.data.set(m.data);
    ctx.putImageData(data, 0, 0);
    return pngOf(canvas);
  },

  async jpeg(uri, max, quality) {
    const img = await loadImage(uri, BAD_IMAGE);
    const s = Math.min(1, max / Math.max(img.naturalWidth, img.naturalHeight));
    const { canvas, ctx } = newCanvas(Math.max(1, Math.round(img.naturalWidth * s)), Math.max(1, Math.round(img.naturalHeight * s)));
    ctx.fillStyle = '#fff';
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    ctx.drawImage(img, 0, 0, canvas.width, canvas.height);
    return jpegOf(canvas, quality);
  },

  async regionLuminance(uri, sx, sy, sw, sh) {
    const img = await loadImage(uri, BAD_IMAGE);
    const { ctx } = newCanvas(16, 16);
    ctx.drawImage(img, sx * img.naturalWidth, sy * img.naturalHeight, Math.max(1, sw * img.naturalWidth), Math.max(1, sh * img.naturalHeight), 0, 0, 16, 16);
    const px = ctx.getImageData(0, 0, 16, 16).data;
    let sum = 0;
    for (let i = 0; i < px.length; i += 4) sum += luminanceRgb(px[i]!, px[i + 1]!, px[i + 2]!);
    return sum / 256;
  },
};

let current: SampleImaging = web;

export const sampleImaging = () => current;

/** Replaces the image work (tests); none puts the canvas back. */
export function setSampleImaging(i: Partial<SampleImaging> | null): void {
  current = i ? { ...web, ...i } : web;
}
