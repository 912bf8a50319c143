// The one off-screen renderer of whole spreads: print files, merged layers,
// spread thumbnails and previews all come from here. It plans the spread
// with the canvas's own scene (`planSpread`) at the print size, loads every
// picture the plan draws beforehand, mounts the canvas's own scene nodes
// (`SpreadScene` in a `SceneProvider` with these pictures, `immediate`
// caches and no interaction) on a Konva stage in a hidden element, and
// copies the stage to a canvas once the nodes are committed. What a user
// sees on the canvas is what leaves the album.
//
// In strict mode (export) a layer that cannot be drawn stops the render with
// an ExportLayerError naming it; otherwise it is left out.
import Konva from 'konva';
import { useLayoutEffect, type ReactNode } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { Group, Layer, Shape, Stage } from 'react-konva';
import { useAlbum } from '../stores/album/albumStore';
import { layerId } from '../model/document/layerKey';
import { pagesOf, photosById } from '../model/document/model';
import type { ElementLayer, ImageMeta, Spread } from '../model/document/types';
import { plateMeasures } from '../views/scene/measures';
import { placedLayout, planSpread } from '../views/scene/plan';
import { LabelContext, SceneProvider, SpreadScene, type SceneResources } from '../views/scene/SpreadScene';
import type { FrameSpec, LayerItem, SceneItem, ScenePlan } from '../views/scene/types';
import { loadCachedImage } from '../model/text/imageCache';
import { addTextFonts, ensureFonts, useFontIndex } from '../stores/fonts';
import { translateUi } from '../i18n';
import { getDisplayImage } from '../stores/import/importClient';
import { elementById, ensureElementImage, loadTypoImages, typoById, useLibrary } from '../stores/library/library';
import { readLayoutBgPath } from '../stores/library/wrappers';
import { convertFileSrc } from '../platform/bridge';
import { core } from '../commands/commands';
import { readStored, STORAGE_KEYS } from '../platform/webStorage';
import { BLANK_TEMPLATE, getTemplate } from '../model/templates/model';
import type { Template } from '../model/templates/types';
import { getExportImage } from './exportImage';
import type { LayerFailure } from './settings';

/** The default layout of a spread that has none. */
export const TEMPLATE: Template = BLANK_TEMPLATE;

/** A layer that could not be drawn in strict mode. */
export class ExportLayerError extends Error {
  readonly layer: LayerFailure;
  constructor(layer: LayerFailure) {
    super(`export layer failed: ${[layer.kind, layer.frame, layer.name].filter((v) => v !== undefined && v !== '').join(' ')}`.trim());
    this.name = 'ExportLayerError';
    this.layer = layer;
  }
}

export interface RenderResult {
  /** The encoded image as a data URL, or an object URL when asked. */
  dataUrl: string;
  w: number;
  h: number;
}

export type PhotoLoader = (path: string, maxPx: number) => Promise<string>;

/** Everything one render needs (the positional `renderSpread` fills it in). */
export interface RenderInput {
  spread: Spread;
  layout: Template;
  images: readonly ImageMeta[];
  bgColor: string;
  dpi: number;
  /** Full-resolution layout background, drawn in place of the layout's own. */
  hiresBg?: string | null;
  /** One page's size, cm. */
  pageCm?: { w: number; h: number } | null;
  /** The album size id the spread is placed on (the album store's by default). */
  size?: string | null;
  bleedCm?: number;
  cropMarks?: boolean;
  borderPt?: number;
  borderColor?: string;
  loader?: PhotoLoader;
  onMissing?: (pathOrId: string) => void;
  placeholders?: boolean;
  singlePage?: boolean;
  strict?: boolean;
}

/** The spread's print size: D × R content px, B bleed px, the U × V output, the content scale S. */
export function renderSize(spread: Spread, layout: Template, dpi: number, pageCm: { w: number; h: number } | null | undefined, size: string | null | undefined, singlePage: boolean, bleedCm = 0) {
  const ratio = layout.ratioWH > 0 ? layout.ratioWH : 2;
  const pages = singlePage ? 1 : pagesOf(spread, ratio, size);
  let D: number;
  let R: number;
  if (pageCm) {
    D = Math.round((dpi * pageCm.w * pages) / 2.54);
    R = Math.round((dpi * pageCm.h) / 2.54);
  } else {
    const L = Math.round((dpi * (ratio >= 1 ? 50 : 35)) / 2.54);
    if (ratio >= 1) {
      D = L;
      R = Math.round(L / ratio);
    } else {
      R = L;
      D = Math.round(L * ratio);
    }
  }
  D = Math.max(1, D);
  R = Math.max(1, R);
  const B = Math.max(0, Math.round((dpi * bleedCm) / 2.54));
  const U = D + 2 * B;
  const V = R + 2 * B;
  const S = Math.max(U / D, V / R);
  return { pages, D, R, B, U, V, S };
}

// ---------------------------------------------------------------- pictures

type Picture = ImageBitmap | HTMLImageElement;

const baseName = (p: string) => p.split(/[\\/]/).pop() ?? p;
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** A URL decoded at full size (no reduction to the screen), or null. */
async function decodeUrl(url: string): Promise<Picture | null> {
  if (!url) return null;
  try {
    if (typeof createImageBitmap === 'function' && typeof fetch === 'function') {
      const r = await fetch(url);
      if (!r.ok) return null;
      return await createImageBitmap(await r.blob());
    }
  } catch {
    // the element below decodes what image bitmaps refuse
  }
  return new Promise((resolve) => {
    const img = new Image();
    img.crossOrigin = 'anonymous';
    img.onload = () => resolve(img);
    img.onerror = () => resolve(null);
    img.src = url;
  });
}

/** Strict renders try a failed load once more before it counts. */
async function withRetry<T>(load: () => Promise<T | null>, strict: boolean): Promise<T | null> {
  const first = await load().catch(() => null);
  if (first || !strict) return first;
  await sleep(400);
  return load().catch(() => null);
}

/** Frees a picture's pixels now rather than when it is collected. */
const closePicture = (p: Picture | null | undefined) => {
  if (!p) return;
  if ('close' in p && typeof p.close === 'function') p.close();
  else if (typeof HTMLImageElement !== 'undefined' && p instanceof HTMLImageElement) p.removeAttribute('src');
};

// ---------------------------------------------------------------- fonts

const requestedFonts = new Set<string>();

/** Loads the fonts the spread's texts name (layout texts, their edits, added texts). */
export async function ensureSpreadFonts(layout: Template | undefined, spread: Spread): Promise<void> {
  const names = new Set<string>();
  for (const t of layout?.texts ?? []) addTextFonts(names, t);
  for (const e of Object.values(spread.textEdits ?? {})) addTextFonts(names, e);
  for (const t of spread.addedTexts ?? []) addTextFonts(names, t);
  if (!names.size) return;
  const fresh = [...names].filter((n) => !requestedFonts.has(n));
  let failure: unknown = null;
  if (fresh.length) {
    const { index, addFonts } = useFontIndex.getState();
    if (index.length) {
      try {
        addFonts(await ensureFonts(fresh, index));
      } catch (e) {
        failure = e;
      }
    }
    for (const n of fresh) requestedFonts.add(n);
  }
  if (typeof document !== 'undefined' && document.fonts?.load)
    await Promise.all([...names].map((n) => document.fonts.load(`24px "${n}"`).catch(() => [])));
  if (failure) throw failure;
}

const fontsReady = async () => {
  if (typeof document !== 'undefined' && document.fonts?.ready !== undefined) await document.fonts.ready.catch(() => {});
};

// ---------------------------------------------------------------- the layout's full background

/** The layout's full-resolution background from the layout library, as a data URL, or null. */
export async function resolveHiresBg(layout: Pick<Template, 'id'>): Promise<string | null> {
  const row = useLibrary.getState().layouts.find((l) => l.id === layout.id);
  if (row?.bgPath) {
    const got = await readLayoutBgPath(row.bgPath).catch(() => null);
    if (got) return got;
  }
  const folder = readStored(STORAGE_KEYS.legacyLayoutFolder) || readStored(STORAGE_KEYS.layoutLibrary);
  if (!folder) return null;
  const name = layout.id.split('/').pop() ?? layout.id;
  return core.read_layout_bg({ folder, name }).catch(() => null);
}

// ---------------------------------------------------------------- the plan's needs

interface Needs {
  /** Photo path → the largest size any of its uses needs, and what to report when it fails. */
  photos: Map<string, { maxPx: number; failure: LayerFailure }>;
  /** Image URL → what to report when it fails (none: it draws nothing). */
  urls: Map<string, LayerFailure | null>;
  /** Layers that cannot be drawn whatever loads. */
  broken: LayerFailure[];
}

function forEachLayer(items: SceneItem[], f: (l: LayerItem) => void): void {
  for (const it of items) {
    if (it.type === 'layer') f(it);
    else if (it.type === 'chain') {
      f(it.base);
      it.members.forEach(f);
    }
  }
}

/** What the plan draws and what its failure means; placeholders taken out where not wanted. */
function needsOf(plan: ScenePlan, spread: Spread, S: number, cap: number, placeholders: boolean, onMissing?: (p: string) => void): Needs {
  const needs: Needs = { photos: new Map(), urls: new Map(), broken: [] };
  const photo = (meta: ImageMeta, drawnPx: number, failure: LayerFailure) => {
    const want = Math.min(cap, Math.max(1, Math.ceil(drawnPx * S)));
    const had = needs.photos.get(meta.path);
    needs.photos.set(meta.path, { maxPx: Math.max(had?.maxPx ?? 0, want), failure: had?.failure ?? failure });
  };
  const url = (u: string | undefined, failure: LayerFailure | null) => {
    if (!u) return;
    if (!needs.urls.has(u) || (failure && !needs.urls.get(u))) needs.urls.set(u, failure);
  };
  if (plan.background?.kind === 'photo') {
    const r = plan.background.rect;
    photo(plan.background.meta, Math.max(r.w, r.h), { kind: 'bg', name: baseName(plan.background.meta.path) });
  }
  for (const u of plan.urls) url(u, null);
  forEachLayer(plan.items, (item) => {
    const n = item.node;
    if (n.kind === 'frame') {
      frameNeeds(n, spread, placeholders, onMissing);
      if (n.photo) {
        const p = n.photo.placement;
        photo(n.photo.meta, Math.max(p.photoW, p.photoH) * p.scale, { kind: 'photo', frame: n.index + 1, name: baseName(n.photo.meta.path) });
      }
      if (n.mask) url(n.mask, { kind: 'mask', frame: n.index + 1 });
    } else if (n.kind === 'element') {
      const layer = (spread.elements ?? []).find((e) => e.id === layerId(item.key));
      const name = layer?.elementId || (layer?.srcPath ? baseName(layer.srcPath) : layerId(item.key));
      if (n.image) url(n.image, { kind: 'element', name });
      else if (!n.vector && layer?.elementId && elementById(layer.elementId)) needs.broken.push({ kind: 'element', name: layer.elementId });
    } else if (n.kind === 'typo') {
      for (const u of n.images) url(u, { kind: 'typo', name: n.typoId });
      if (n.wants || !typoById(n.typoId)) needs.broken.push({ kind: 'typo', name: n.typoId });
    }
  });
  return needs;
}

/** A frame without a photo record: its placeholder only where wanted, the id reported otherwise. */
function frameNeeds(n: FrameSpec, spread: Spread, placeholders: boolean, onMissing?: (p: string) => void): void {
  if (n.photo) return;
  const id = spread.imageIds[n.index];
  if (!placeholders) {
    delete n.placeholder;
    if (id) onMissing?.(id);
  } else if (n.placeholder) n.placeholder = { ...n.placeholder, label: String(n.index + 1) };
}

/** The library images of the spread's presets and elements, loaded into their records first. */
async function loadLibraryImages(spread: Spread): Promise<void> {
  const typoIds = [...new Set((spread.typos ?? []).map((t) => t.typoId))];
  const elementIds = [...new Set((spread.elements ?? []).filter((e: ElementLayer) => e.elementId && !e.src && !e.srcPath && !e.vector).map((e) => e.elementId))];
  await Promise.all([...typoIds.map((id) => loadTypoImages(id).catch(() => {})), ...elementIds.map((id) => ensureElementImage(id).catch(() => {}))]);
}

// ---------------------------------------------------------------- the stage

function Committed({ onCommit }: { onCommit: () => void }) {
  useLayoutEffect(onCommit);
  return null;
}

function CropMarks({ B, D, R, dpi }: { B: number; D: number; R: number; dpi: number }) {
  const len = Math.max(12, 0.8 * B);
  const width = Math.max(1, dpi / 150);
  const corners: Array<[number, number, number, number]> = [
    [B, B, -1, -1],
    [B + D, B, 1, -1],
    [B, B + R, -1, 1],
    [B + D, B + R, 1, 1],
  ];
  return (
    <Shape
      name="crop-marks"
      listening={false}
      stroke="#000000"
      strokeWidth={width}
      sceneFunc={(ctx, shape) => {
        ctx.beginPath();
        for (const [x, y, sx, sy] of corners) {
          ctx.moveTo(x + sx * 4, y);
          ctx.lineTo(x + sx * (4 + len), y);
          ctx.moveTo(x, y + sy * 4);
          ctx.lineTo(x, y + sy * (4 + len));
        }
        ctx.strokeShape(shape);
      }}
    />
  );
}

const centrePixel = (src: CanvasImageSource & { width: number; height: number }, x: number, y: number, sw = 1, sh = 1): number => {
  const c = document.createElement('canvas');
  c.width = 1;
  c.height = 1;
  const g = c.getContext('2d', { willReadFrequently: true });
  if (!g) return 0;
  g.drawImage(src, x, y, sw, sh, 0, 0, 1, 1);
  try {
    return g.getImageData(0, 0, 1, 1).data[3]!;
  } catch {
    return 255;
  } finally {
    releaseCanvas(c);
  }
};

interface CachedImage {
  filters(): unknown[] | undefined;
  isCached(): boolean;
  image(): (CanvasImageSource & { width: number; height: number }) | undefined;
  cache(config: { pixelRatio: number }): void;
  _getCachedSceneCanvas(): { _canvas: HTMLCanvasElement; pixelRatio: number; width: number; height: number };
}

/**
 * Filtered photos are cached on canvases of their own; when the graphics
 * memory runs out such a canvas comes out empty. A cache that is clear at
 * its centre while its photo is opaque there is made again at half the
 * pixel ratio, twice at most; still clear, the frame has failed.
 */
function checkFilteredPhotos(stage: Konva.Stage, plan: ScenePlan): LayerFailure | null {
  let failed: LayerFailure | null = null;
  forEachLayer(plan.items, (item) => {
    const n = item.node;
    if (failed || n.kind !== 'frame' || !n.photo || n.photo.filters.order.length === 0) return;
    const frame = stage.findOne(`.frame-${n.index}`) as Konva.Group | undefined;
    const node = frame?.findOne('.photo') as unknown as CachedImage | undefined;
    const img = node?.image();
    if (!node || !img || !node.isCached()) return;
    if (centrePixel(img, img.width / 2, img.height / 2) === 0) return;
    for (let attempt = 0; attempt <= 2; attempt++) {
      try {
        const c = node._getCachedSceneCanvas();
        if (c._canvas.width > 0 && centrePixel(c._canvas, c._canvas.width / 2, c._canvas.height / 2) > 0) return;
        if (attempt < 2) node.cache({ pixelRatio: Math.max(0.01, c.pixelRatio / 2) });
      } catch {
        break;
      }
    }
    failed = { kind: 'photo', frame: n.index + 1, name: baseName(n.photo.meta.path) };
  });
  return failed;
}

type PixelRatioCanvas = { setPixelRatio(r: number): void };

/** Draws the spread at print size; answers the output canvas (the caller releases it). */
export async function drawSpread(input: RenderInput): Promise<{ canvas: HTMLCanvasElement; w: number; h: number }> {
  const { spread, layout, dpi } = input;
  const strict = !!input.strict;
  const size = input.size !== undefined ? input.size : useAlbum.getState().size;
  const singlePage = !!input.singlePage;
  const { D, R, B, U, V, S } = renderSize(spread, layout, dpi, input.pageCm, size, singlePage, input.bleedCm ?? 0);
  const cap = Math.ceil(Math.max(D, R) * S);
  const loader = input.loader ?? getExportImage;
  const fail = (layer: LayerFailure) => {
    if (strict) throw new ExportLayerError(layer);
  };

  await loadLibraryImages(spread);
  // Plates are measured as on the canvas, from the canvas's own decoded copies.
  await Promise.all([layout.bg, layout.fg, layout.textBg, layout.textFg].map((u) => (u ? loadCachedImage(u) : Promise.resolve(null))));
  await fontsReady();

  const photos = photosById(input.images);
  const drawn: Template = input.hiresBg ? { ...layout, bg: input.hiresBg } : layout;
  const { texts, fit } = placedLayout(spread, layout, size, D / R);
  const plan = planSpread({
    spread,
    layout: drawn,
    size,
    bgColor: input.bgColor,
    settings: { borderPt: input.borderPt ?? 0, borderColor: input.borderColor ?? '#ffffff' },
    photo: (id) => photos.get(id),
    W: D,
    H: R,
    ptPx: dpi / 72,
    ppi: dpi,
    fileUrl: (p) => convertFileSrc(p),
    library: { typo: typoById, element: elementById },
    measures: plateMeasures(layout, texts, fit, spread.bg?.color),
  });
  if (spread.bgImageId && !photos.has(spread.bgImageId) && !input.placeholders) input.onMissing?.(spread.bgImageId);
  const needs = needsOf(plan, spread, S, cap, !!input.placeholders, input.onMissing);
  if (needs.broken.length) fail(needs.broken[0]!);

  const pictures = new Map<string, Picture>();
  const photoPics = new Map<string, Picture>();
  const release = () => {
    for (const p of pictures.values()) closePicture(p);
    for (const p of photoPics.values()) closePicture(p);
    pictures.clear();
    photoPics.clear();
  };
  const host = document.createElement('div');
  host.style.display = 'none';
  let root: ReturnType<typeof createRoot> | null = null;
  let stage: Konva.Stage | null = null;
  try {
    const photoLoads = [...needs.photos].map(async ([path, need]) => {
      const pic = await withRetry(async () => {
        const uri = await loader(path, need.maxPx);
        return uri ? decodeUrl(uri) : null;
      }, strict);
      if (pic) photoPics.set(path, pic);
      else {
        input.onMissing?.(path);
        return need.failure;
      }
      return null;
    });
    const urlLoads = [...needs.urls].map(async ([url, failure]) => {
      const pic = await withRetry(() => decodeUrl(url), strict);
      if (pic) pictures.set(url, pic);
      return pic ? null : failure;
    });
    const failures = await Promise.all([...photoLoads, ...urlLoads]);
    const first = failures.find((f): f is LayerFailure => !!f);
    if (first) fail(first);

    const resources: SceneResources = {
      usePhoto: (meta) => ({ image: meta ? (photoPics.get(meta.path) as never) : undefined, display: !!meta }),
      useImage: (url) => (url ? (pictures.get(url) as never) : undefined),
      pixelRatio: 1,
      immediate: true,
    };
    document.body.appendChild(host);
    root = createRoot(host);
    let committed = false;
    const stageRef = (s: Konva.Stage | null) => {
      if (s) stage = s;
    };
    const tree = (w: number, h: number, content: ReactNode) => (
      <Stage width={w} height={h} ref={stageRef}>
        <Layer listening={false}>
          {content}
          <Committed onCommit={() => void (committed = true)} />
        </Layer>
      </Stage>
    );
    // A 1 × 1 stage first, so that its canvases are sized at one pixel per stage pixel from the start.
    flushSync(() => root!.render(tree(1, 1, null)));
    const st = stage as Konva.Stage | null;
    if (!st) throw new ExportLayerError({ kind: 'page' });
    for (const l of st.getLayers()) l.getCanvas().setPixelRatio(1);
    const buffers = st as unknown as { bufferCanvas?: PixelRatioCanvas; bufferHitCanvas?: PixelRatioCanvas };
    buffers.bufferCanvas?.setPixelRatio(1);
    buffers.bufferHitCanvas?.setPixelRatio(1);
    committed = false;
    flushSync(() =>
      root!.render(
        tree(
          U,
          V,
          <>
            <Group x={(U - D * S) / 2} y={(V - R * S) / 2} scaleX={S} scaleY={S}>
              <LabelContext.Provider value={translateUi}>
                <SceneProvider resources={resources}>
                  <SpreadScene plan={plan} />
                </SceneProvider>
              </LabelContext.Provider>
            </Group>
            {input.cropMarks && B > 0 && <CropMarks B={B} D={D} R={R} dpi={dpi} />}
          </>,
        ),
      ),
    );
    if (!committed) throw new ExportLayerError({ kind: 'page' });
    // The print is drawn once, into the canvas handed back below: the
    // layer's own canvas, which the stage would fill on its next frame as
    // well, stays empty and costs no spread-sized bitmap.
    for (const l of st.getLayers()) l.getCanvas().setSize(0, 0);
    if (strict) {
      const bad = checkFilteredPhotos(st, plan);
      if (bad) throw new ExportLayerError(bad);
    }
    await fontsReady();
    // The stage has one layer: drawn on its own, it is the stage's picture
    // without the stage's copy of it.
    const layer = st.getLayers()[0];
    if (!layer) throw new ExportLayerError({ kind: 'page' });
    const canvas = layer.toCanvas({ pixelRatio: 1, x: 0, y: 0, width: U, height: V });
    return { canvas, w: U, h: V };
  } finally {
    if (root) {
      root.unmount();
    }
    (stage as Konva.Stage | null)?.destroy();
    host.remove();
    release();
  }
}

// ---------------------------------------------------------------- encoding

/** Frees a canvas's pixels at once rather than when it is collected. */
export function releaseCanvas(c: HTMLCanvasElement): void {
  c.width = 0;
  c.height = 0;
}

export function canvasToBlob(c: HTMLCanvasElement, png: boolean, quality: number): Promise<Blob | null> {
  return new Promise((resolve) => {
    try {
      c.toBlob((b) => resolve(b), png ? 'image/png' : 'image/jpeg', quality / 100);
    } catch {
      resolve(null);
    }
  });
}

export function blobToDataUrl(b: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => resolve(String(r.result));
    r.onerror = () => reject(r.error ?? new Error('read failed'));
    r.readAsDataURL(b);
  });
}

/** The canvas as a data URL (or an object URL) of its PNG or JPEG encoding. */
export async function encodeCanvas(c: HTMLCanvasElement, png: boolean, quality: number, objectUrl = false): Promise<string> {
  const blob = await canvasToBlob(c, png, quality);
  if (blob && objectUrl) return URL.createObjectURL(blob);
  if (blob) return blobToDataUrl(blob);
  return png ? c.toDataURL('image/png') : c.toDataURL('image/jpeg', quality / 100);
}

// ---------------------------------------------------------------- the whole call

/** Renders a spread and encodes it; see the module comment for strict mode. */
export async function renderSpread(
  spread: Spread,
  layout: Template,
  images: readonly ImageMeta[],
  bgColor: string,
  dpi: number,
  quality: number,
  hiresBg: string | null = null,
  pageCm: { w: number; h: number } | null = null,
  bleedCm = 0,
  cropMarks = false,
  borderPt = 0,
  borderColor = '#ffffff',
  loader: PhotoLoader = getExportImage,
  onMissing?: (pathOrId: string) => void,
  placeholders = false,
  singlePage = false,
  png = false,
  objectUrl = false,
  strict = false,
): Promise<RenderResult> {
  const { canvas, w, h } = await drawSpread({ spread, layout, images, bgColor, dpi, hiresBg, pageCm, bleedCm, cropMarks, borderPt, borderColor, loader, onMissing, placeholders, singlePage, strict });
  try {
    const dataUrl = await encodeCanvas(canvas, png, quality, objectUrl);
    if (strict && !objectUrl && dataUrl.length < 200) throw new ExportLayerError({ kind: 'page' });
    return { dataUrl, w, h };
  } finally {
    releaseCanvas(canvas);
  }
}

export interface SpreadImageOptions {
  images: readonly ImageMeta[];
  bgColor: string;
  pageCm: { w: number; h: number } | null;
  singlePage: boolean;
  targetW: number;
  borderPt: number;
  borderColor: string;
}

/** A display-quality JPEG of a spread about `targetW` px wide (slide show, design previews). */
export function renderSpreadImage(spread: Spread, o: SpreadImageOptions): Promise<RenderResult> {
  const layout = getTemplate(spread.templateId) ?? TEMPLATE;
  const ratio = layout.ratioWH > 0 ? layout.ratioWH : 2;
  const pages = o.singlePage ? 1 : pagesOf(spread, ratio, useAlbum.getState().size);
  const widthCm = o.pageCm ? o.pageCm.w * pages : ratio >= 1 ? 50 : 35;
  const dpi = Math.max(72, Math.round((o.targetW * 2.54) / widthCm));
  return renderSpread(spread, layout, o.images, o.bgColor, dpi, 82, null, o.pageCm, 0, false, o.borderPt, o.borderColor, (p) => getDisplayImage(p), undefined, false, o.singlePage);
}
