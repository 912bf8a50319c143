// A page from a sample layout: `designFromSample` turns a sample design the
// AI has read into a spread design (frames, backgrounds, ornaments, texts at
// the sample's places), and the small image rules around the image AI:
// cutting drawn lettering out of its flat background, the image aspects it
// accepts, the aspect of lettering lines, and request-sized chunks. All pure.
import type { AddedText, ElementLayer, SlotRect, SlotTransform, Spread, SpreadBg } from '../../model/document/types';
import type { Run } from '../../model/text/runs';
import { codePoints } from '../cleanup';
import type { Box, SampleSpec, SampleText } from '../types';

/** A layer drawn by the image AI, written next to the project. */
export interface PngLayer {
  path: string;
  ratioWH: number;
  /** Lettering only: the proofreading confirmed every letter and mark. */
  ok?: boolean;
}

/** One text of the sample as it is to be built. */
export interface BuiltText {
  id: string;
  text: string;
  font: string;
  sizeFrac: number;
  png?: PngLayer;
  overlay?: { text: string; font: string; sizeFrac: number };
  runs?: Run[];
}

export interface SampleDesignInputs {
  spec: SampleSpec;
  /** Width / height of the spread. */
  aspect: number;
  photoIds: readonly string[];
  fillPhotoPath?: string;
  texts: readonly BuiltText[];
  skip?: ReadonlySet<string>;
  decorPng?: Readonly<Record<string, PngLayer>>;
  fitInk?: (text: AddedText, box: Box, sampleText: string) => AddedText;
  newId: (prefix: 'el' | 'tx') => string;
  /** Told the id of the added text made for a sample text (its main one, before any overlay). */
  onText?: (sampleTextId: string, addedTextId: string) => void;
}

const DEFAULT_TRANSFORM: SlotTransform = { zoom: 1, panX: 0, panY: 0, fit: 'cover' };
const RADII_PT: Readonly<Record<string, number[]>> = {
  bo_goc: [18, 18, 18, 18],
  vom: [999, 999, 0, 0],
  vom_nguoc: [0, 0, 999, 999],
  vien_thuoc: [999, 999, 999, 999],
};
const BW_MIX = { on: true, red: 0, yellow: 0, green: 0, cyan: 0, blue: 0, magenta: 0 };
const DECOR_SHAPES: Readonly<Record<string, string>> = {
  duong_ke: 'rect',
  hinh_thoi: 'diamond',
  khung_vien: 'rect',
  khung_bo_tron: 'rounded',
  sao_4_canh: 'sparkle',
  sao_5_canh: 'star',
  trai_tim: 'heart',
  cham_tron: 'circle',
};
export const IMAGE_ASPECTS = ['1:1', '2:3', '3:2', '3:4', '4:3', '4:5', '5:4', '9:16', '16:9', '21:9'] as const;
const RULE_THICKNESS = 0.0025;

const area = (b: Box) => b.w * b.h;
const overlaps = (a: Box, b: Box) => Math.min(a.x + a.w, b.x + b.w) - Math.max(a.x, b.x) > 0 && Math.min(a.y + a.h, b.y + b.h) - Math.max(a.y, b.y) > 0;
const rectOf = (b: Box): SlotRect => ({ x: b.x, y: b.y, w: b.w, h: b.h });

/** A wrapping text: a paragraph or quote longer than 60 characters. */
export const isParagraph = (role: string, text: string) => (role === 'doan_van' || role === 'cau_trich') && codePoints(text) > 60;

/** An image element fitted and centred in the box, keeping the layer's ratio. */
function fittedImage(id: string, srcPath: string, r: number, box: Box, aspect: number): ElementLayer {
  const b = (box.w * aspect) / box.h;
  const w = r >= b ? box.w : (box.h * r) / aspect;
  const h = (w * aspect) / r;
  return { id, elementId: '', srcPath, ratioWH: r, x: box.x + (box.w - w) / 2, y: box.y + (box.h - h) / 2, w };
}

function vectorElement(id: string, x: number, y: number, w: number, h: number, aspect: number, vector: ElementLayer['vector']): ElementLayer {
  return { id, elementId: '', x, y, w, ratioWH: (w * aspect) / h, vector };
}

/** The spread rebuilt in the layout of the sample. */
export function designFromSample(spread: Spread, o: SampleDesignInputs): Spread {
  const { spec, aspect } = o;
  const skip = o.skip ?? new Set<string>();
  const imageIds: string[] = [];
  const transforms: Record<string, SlotTransform> = {};
  const slotRects: Record<string, SlotRect> = {};
  const zOrder: string[] = [];
  const elements: ElementLayer[] = [];
  const addedTexts: AddedText[] = [];
  const clip: string[] = [];

  const frame = (box: Box, transform?: SlotTransform, shape?: string) => {
    const c = imageIds.length;
    imageIds.push(o.photoIds.length ? o.photoIds[c % o.photoIds.length]! : '');
    const rect = rectOf(box);
    if (shape) rect.shape = shape;
    slotRects[String(c)] = rect;
    if (transform) transforms[String(c)] = transform;
    zOrder.push(`s${c}`);
  };

  for (const bg of spec.bgs) {
    if (!bg.photo) continue;
    frame(bg.box, spec.photos.some((p) => overlaps(p.box, bg.box)) ? { ...DEFAULT_TRANSFORM, blur: 0.35 } : undefined);
  }
  for (const p of spec.photos) {
    const shape = p.form === 'tron' ? 'circle' : p.form === 'elip' ? 'ellipse' : undefined;
    const radii = p.form ? RADII_PT[p.form] : undefined;
    let t: SlotTransform | undefined;
    if (radii) t = { ...DEFAULT_TRANSFORM, radiiPt: [...radii] };
    if (p.bw) t = { ...(t ?? DEFAULT_TRANSFORM), bw: { ...BW_MIX } };
    frame(p.box, t, shape);
  }

  let bg: SpreadBg | undefined = spread.bg;
  const flats = spec.bgs.filter((b) => !b.photo);
  if (flats.length) {
    const largest = flats.reduce((m, b) => (area(b.box) > area(m.box) ? b : m), flats[0]!);
    const left = flats.find((b) => b.box.x + b.box.w <= 0.55 && b.box.w > 0.3);
    const right = flats.find((b) => b.box.x >= 0.45 && b.box.w > 0.3);
    bg = left && right && left.color.toLowerCase() !== right.color.toLowerCase() ? { color: left.color, colorB: right.color, split: true } : { color: largest.color };
  }

  const decor = spec.decor.map((d, i) => ({ d, i })).sort((a, b) => area(b.d.box) - area(a.d.box) || a.i - b.i);
  for (const { d } of decor) {
    if (skip.has(d.id)) continue;
    const box = d.box;
    let el: ElementLayer | null = null;
    if (d.kind === 'hoa_tiet') {
      const png = o.decorPng?.[d.id];
      if (png) el = fittedImage(o.newId('el'), png.path, png.ratioWH, box, aspect);
    } else if (d.kind === 'duong_ke') {
      const shapeOf = { shape: 'rect', fill: d.color, stroke: null, strokeFrac: 0.0018, radiusFrac: 0 };
      if (box.w * aspect >= box.h) el = vectorElement(o.newId('el'), box.x, box.y + box.h / 2 - RULE_THICKNESS / 2, box.w, RULE_THICKNESS, aspect, shapeOf);
      else {
        const w = RULE_THICKNESS / aspect;
        el = vectorElement(o.newId('el'), box.x + box.w / 2 - w / 2, box.y, w, box.h, aspect, shapeOf);
      }
    } else {
      const outline = d.kind === 'khung_vien' || d.kind === 'khung_bo_tron';
      el = vectorElement(o.newId('el'), box.x, box.y, box.w, box.h, aspect, {
        shape: DECOR_SHAPES[d.kind] ?? 'rect',
        fill: outline ? '' : d.color,
        stroke: outline ? d.color : null,
        strokeFrac: 0.0018,
        radiusFrac: d.kind === 'khung_bo_tron' ? 0.5 : 0,
      });
    }
    if (!el) continue;
    elements.push(el);
    zOrder.push(`e${el.id}`);
  }

  const built = new Map(o.texts.map((t) => [t.id, t]));
  for (const st of spec.texts) {
    const bt = built.get(st.id);
    if (!bt || skip.has(st.id)) continue;
    const box = st.box;
    const photoInLetters = st.fx.includes('chu_long_anh') && !!o.fillPhotoPath;
    if (bt.png) {
      const el = fittedImage(o.newId('el'), bt.png.path, bt.png.ratioWH, box, aspect);
      elements.push(el);
      zOrder.push(`e${el.id}`);
      if (photoInLetters) {
        const fill: ElementLayer = { ...el, id: o.newId('el'), srcPath: o.fillPhotoPath! };
        elements.push(fill);
        zOrder.push(`e${fill.id}`);
        clip.push(`e${fill.id}`);
      }
      continue;
    }
    const rotated = st.rot === 90 || st.rot === -90;
    const anchor = st.rot === 90 ? { x: box.x, y: box.y + box.h } : st.rot === -90 ? { x: box.x + box.w, y: box.y } : { x: box.x, y: box.y };
    const wraps = isParagraph(st.role, bt.text);
    let text: AddedText = {
      id: o.newId('tx'),
      content: bt.overlay ? bt.text.split('\n')[0]! : bt.text,
      font: bt.font,
      color: st.color,
      sizeFrac: bt.sizeFrac,
      x: anchor.x,
      y: anchor.y,
      boxW: rotated ? box.h / aspect : box.w,
      align: rotated || st.align === 'justify' ? 'left' : st.align,
      lineHeight: 1.2,
    };
    if (rotated) text.rotDeg = -st.rot;
    if (st.upper) text.caps = 'all';
    if (st.tracking) text.tracking = st.tracking;
    if (wraps) text.wrap = true;
    if (bt.runs) text.runs = bt.runs;
    if (o.fitInk && !rotated && !wraps && !bt.overlay) text = o.fitInk(text, box, st.upper ? st.text.toUpperCase() : st.text);
    addedTexts.push(text);
    zOrder.push(`a${text.id}`);
    o.onText?.(st.id, text.id);
    if (bt.overlay && !rotated) {
      const ov: AddedText = {
        id: o.newId('tx'),
        content: bt.overlay.text,
        font: bt.overlay.font,
        color: st.color,
        sizeFrac: bt.overlay.sizeFrac,
        x: box.x + 0.2 * box.w,
        y: box.y + 0.42 * box.h,
        boxW: 0.8 * box.w,
        align: 'right',
        lineHeight: 1.1,
      };
      addedTexts.push(ov);
      zOrder.push(`a${ov.id}`);
    }
    if (st.fx.includes('khung_bo_tron') && !rotated) {
      const L = (0.6 * box.h) / aspect;
      const pill = vectorElement(o.newId('el'), box.x - L, box.y - 0.25 * box.h, box.w + 2 * L, 1.5 * box.h, aspect, {
        shape: 'rounded',
        fill: '',
        stroke: st.color,
        strokeFrac: 0.0012,
        radiusFrac: 0.5,
      });
      elements.push(pill);
      zOrder.push(`e${pill.id}`);
    }
    if (photoInLetters) {
      const fill: ElementLayer = { id: o.newId('el'), elementId: '', srcPath: o.fillPhotoPath!, ratioWH: (box.w * aspect) / box.h, x: box.x, y: box.y, w: box.w };
      elements.push(fill);
      zOrder.push(`e${fill.id}`);
      clip.push(`e${fill.id}`);
    }
  }

  const out: Spread = {
    ...spread,
    templateId: '',
    imageIds,
    transforms,
    textEdits: {},
    addedTexts,
    typos: [],
    elements,
    slotRects,
    deletedSlots: [],
    bgImageId: null,
    zOrder,
    hidden: [],
    clip,
  };
  if (bg) out.bg = bg;
  delete out.elementsFrom;
  delete out.tplPage;
  delete out.tplOnePage;
  return out;
}

/** The sample text's id a built text came from (rows of `designFromSample`'s inputs). */
export type SampleTextId = SampleText['id'];

// ---------------------------------------------------------------- lettering matte

export interface Matte {
  x: number;
  y: number;
  w: number;
  h: number;
  data: Uint8ClampedArray;
}

/** Running maximum of radius r along one axis of a w × h grid. */
function maxFilter(src: Uint8Array, w: number, h: number, r: number, alongRows: boolean): Uint8Array {
  const out = new Uint8Array(src.length);
  const [outer, inner] = alongRows ? [h, w] : [w, h];
  const at = (o: number, i: number) => (alongRows ? o * w + i : i * w + o);
  for (let o = 0; o < outer; o++)
    for (let i = 0; i < inner; i++) {
      let m = 0;
      const lo = Math.max(0, i - r);
      const hi = Math.min(inner - 1, i + r);
      for (let k = lo; k <= hi; k++) m = Math.max(m, src[at(o, k)]!);
      out[at(o, i)] = m;
    }
  return out;
}

/**
 * Drawn lettering cut out of its flat background (black when `dark`, else
 * white): each pixel's opacity from its ink against the local ink maximum,
 * its colour un-blended from the background, cropped to the lettering with
 * a margin. Nothing when the image holds no lettering.
 */
export function letteringMatte(rgba: Uint8ClampedArray | Uint8Array, width: number, height: number, dark: boolean): Matte | null {
  const n = width * height;
  const ink = new Uint8Array(n);
  for (let p = 0; p < n; p++) {
    const r = rgba[p * 4]!;
    const g = rgba[p * 4 + 1]!;
    const b = rgba[p * 4 + 2]!;
    ink[p] = dark ? Math.max(r, g, b) : 255 - Math.min(r, g, b);
  }
  const radius = Math.max(2, Math.round(Math.max(width, height) * 0.004));
  const local = maxFilter(maxFilter(ink, width, height, radius, true), width, height, radius, false);
  const out = new Uint8ClampedArray(n * 4);
  let x0 = width;
  let y0 = height;
  let x1 = -1;
  let y1 = -1;
  for (let p = 0; p < n; p++) {
    const m = Math.max(90, local[p]!);
    const a = Math.min(1, Math.max(0, (ink[p]! - 22) / (m - 22)));
    if (a === 0) continue;
    for (let c = 0; c < 3; c++) {
      const v = rgba[p * 4 + c]!;
      out[p * 4 + c] = Math.round(dark ? v / a : (v - (1 - a) * 255) / a);
    }
    out[p * 4 + 3] = Math.round(a * 255);
    if (a > 0.25) {
      const x = p % width;
      const y = (p - x) / width;
      x0 = Math.min(x0, x);
      y0 = Math.min(y0, y);
      x1 = Math.max(x1, x);
      y1 = Math.max(y1, y);
    }
  }
  if (x1 < 0) return null;
  const grow = Math.round(Math.max(width, height) * 0.02);
  const cx0 = Math.max(0, x0 - grow);
  const cy0 = Math.max(0, y0 - grow);
  const cx1 = Math.min(width - 1, x1 + grow);
  const cy1 = Math.min(height - 1, y1 + grow);
  const w = cx1 - cx0 + 1;
  const h = cy1 - cy0 + 1;
  const data = new Uint8ClampedArray(w * h * 4);
  for (let y = 0; y < h; y++) data.set(out.subarray(((cy0 + y) * width + cx0) * 4, ((cy0 + y) * width + cx0 + w) * 4), y * w * 4);
  return { x: cx0, y: cy0, w, h, data };
}

// ---------------------------------------------------------------- aspects and chunks

/** The accepted image aspect nearest to width / height (by the log of the ratio; the earlier wins a tie). */
export function nearestAspect(width: number, height: number): string {
  const want = width / height;
  if (!(want > 0) || !Number.isFinite(want)) return '1:1';
  let best = '1:1';
  let dist = Infinity;
  for (const a of IMAGE_ASPECTS) {
    const [w, h] = a.split(':').map(Number);
    const d = Math.abs(Math.log(w! / h! / want));
    if (d < dist) {
      dist = d;
      best = a;
    }
  }
  return best;
}

/** Estimated width / height of lettering with these lines. */
export function letteringAspect(lines: readonly string[]): number {
  const longest = Math.max(1, ...lines.map((l) => codePoints(l.trim())));
  return (longest * 0.62) / (Math.max(1, lines.length) * 1.25);
}

/** Consecutive chunks of `size` items, at most `most` of them; what is left over is dropped. */
export function chunkList<T>(items: readonly T[], size: number, most = 3): T[][] {
  const n = Math.max(1, Math.floor(size));
  const out: T[][] = [];
  for (let i = 0; i < items.length && out.length < most; i += n) out.push(items.slice(i, i + n));
  return out;
}
