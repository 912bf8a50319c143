// Small pictures of whole spreads (filmstrip, spread grid, save dialogs) and
// preview JPEGs (the AI panel): the off-screen renderer in its fast, lenient
// mode — photos drawn from their import thumbnails, numbered placeholders in
// empty frames, nothing failing on a missing layer. Thumbnails are rendered
// strictly one at a time through a priority queue, kept in memory per spread
// and on disk in the core's spread-thumbnail cache, under a digest of
// everything that changes their look.
import { useEffect, useMemo, useReducer, useRef, useState, type RefObject } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { useAlbum } from '../stores/album/albumStore';
import { pagesOf, photosById } from '../model/document/model';
import type { ImageMeta, Spread } from '../model/document/types';
import { useFontIndex } from '../stores/fonts';
import { inShell } from '../platform/bridge';
import { core } from '../commands/commands';
import { getTemplate } from '../model/templates/model';
import { isSinglePageSize, parseSizeCm } from '../model/templates/sizes';
import type { Template } from '../model/templates/types';
import { blobToDataUrl, drawSpread, encodeCanvas, ensureSpreadFonts, releaseCanvas, TEMPLATE } from './render';

export const THUMB_WIDTH = 480;
export const THUMB_TIMEOUT_MS = 20_000;
export const RETHUMB_DELAY_MS = 500;
const RELEASE_AFTER_MS = 30_000;

// ---------------------------------------------------------------- digests

/** The text's length, a colon, and two 32-bit hashes of its UTF-16 code units in base 36. */
export function textDigest(text: string): string {
  let a = 2166136261;
  let b = 16777619;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    a = Math.imul(a ^ c, 16777619) >>> 0;
    b = (Math.imul(b ^ c, 1540483477) ^ (b >>> 15)) >>> 0;
  }
  return `${text.length}:${a.toString(36)}${b.toString(36)}`;
}

const shortTexts = (_k: string, v: unknown) => (typeof v === 'string' && v.length > 512 ? `${textDigest(v)}:${v.slice(0, 48)}` : v);

const spreadDigests = new WeakMap<Spread, string>();

/** A digest of every field of the spread that changes its look; once per spread object. */
export function spreadDigest(s: Spread): string {
  const hit = spreadDigests.get(s);
  if (hit) return hit;
  const fields = [
    s.id,
    s.templateId,
    s.elements,
    s.blend,
    s.deletedSlots,
    s.imageIds,
    s.transforms,
    s.slotRects,
    s.textEdits,
    s.addedTexts,
    s.typos,
    s.bg,
    s.bgImageId,
    s.hidden,
    s.zOrder,
    s.margin ?? 0,
    !!s.isCover,
    s.pages,
    s.tplPage,
    s.tplOnePage,
    s.bgTransform,
    s.fx,
    s.clip,
  ].map((v) => (v === undefined ? null : v));
  const d = textDigest(JSON.stringify(fields, shortTexts));
  spreadDigests.set(s, d);
  return d;
}

/** What of the layout changes a thumbnail: its pictures and its texts given as pictures. */
export function layoutDigest(layout: Template | undefined): string {
  if (!layout) return '';
  const bit = (v: unknown) => (v ? '1' : '0');
  const pictured = (layout.texts ?? []).filter((t) => t.img || t.imgSrc).length;
  return `${bit(layout.bg)}${bit(layout.fg)}${bit(layout.textBg || layout.textFg)}${pictured}`;
}

/** What of the album, beside its photos, changes a thumbnail. */
export interface ThumbLook {
  bgColor: string;
  size: string | null;
  borderPt: number;
  borderColor: string;
  /** The font index has entries. */
  fonts: boolean;
}

export interface ThumbInputs extends ThumbLook {
  images: readonly ImageMeta[];
}

const MISSING = 'MISSING';
const NO_ENTRIES: string[] = [];

const photoEntry = (photos: Map<string, ImageMeta>, id: string | null | undefined) => {
  if (!id) return '';
  const thumb = photos.get(id)?.thumb;
  return thumb ? `${thumb.length}:${thumb.slice(-16)}` : MISSING;
};
/** What of the album's photos a spread's thumbnail shows: an entry per photo of it (the background photo last). */
export function photoEntriesOf(spread: Spread, photos: Map<string, ImageMeta>): string[] {
  return [...spread.imageIds, spread.bgImageId ?? null].map((id) => photoEntry(photos, id));
}

/** The thumbnail key of a spread. */
export function thumbKey(spread: Spread, i: ThumbLook & { images?: readonly ImageMeta[] }, entries: readonly string[] = photoEntriesOf(spread, photosById(i.images ?? []))): string {
  const parts = [spreadDigest(spread), layoutDigest(getTemplate(spread.templateId)), `${i.borderPt}|${i.borderColor}`, entries, i.bgColor, i.size, THUMB_WIDTH];
  return `${textDigest(JSON.stringify(parts))}|f${i.fonts ? 1 : 0}`;
}

/** The key the disk cache stores a thumbnail under: ASCII letters and digits only, 64 at most. */
export const diskKey = (key: string): string => key.replace(/[^A-Za-z0-9]/g, '').slice(0, 64);

// ---------------------------------------------------------------- rendering

/** A lenient render of a spread about `width` px wide, photos from their import thumbnails. */
export async function renderPreview(
  spread: Spread,
  images: readonly ImageMeta[],
  bgColor: string,
  size: string | null,
  borderPt: number,
  borderColor: string,
  width: number,
  objectUrl = true,
): Promise<string> {
  const layout = getTemplate(spread.templateId) ?? TEMPLATE;
  await ensureSpreadFonts(layout, spread);
  const pageCm = parseSizeCm(size);
  const singlePage = isSinglePageSize(size);
  const ratio = layout.ratioWH > 0 ? layout.ratioWH : 2;
  const pages = pagesOf(spread, ratio, size);
  const widthCm = pageCm ? pageCm.w * pages : ratio >= 1 ? 50 : 35;
  const dpi = Math.max(96, Math.round((width * 2.54) / widthCm));
  const thumbs = new Map(images.map((m) => [m.path, m.thumb ?? '']));
  const { canvas } = await drawSpread({
    spread,
    layout,
    images,
    bgColor,
    dpi,
    pageCm,
    size,
    borderPt,
    borderColor,
    loader: async (path) => thumbs.get(path) ?? '',
    placeholders: true,
    singlePage,
  });
  try {
    return await encodeCanvas(canvas, false, 78, objectUrl);
  } finally {
    releaseCanvas(canvas);
  }
}

/** A JPEG data URL of the spread drawn from the album store's current images, colours, size and border. */
export function spreadPreviewJpeg(spread: Spread, width = 960): Promise<string> {
  const s = useAlbum.getState();
  return renderPreview(spread, s.images, s.bgColor, s.size ?? '', s.settings.borderPt, s.settings.borderColor, width, false);
}

// ---------------------------------------------------------------- the queue

interface Job {
  key: string;
  prio: number;
  seq: number;
  run: () => Promise<string>;
  resolve: (url: string) => void;
  reject: (e: unknown) => void;
}

/** Runs jobs one at a time, the smallest priority first (ties: the oldest), yielding a frame before each. */
export class ThumbQueue {
  private pending = new Map<string, Job>();
  private promises = new Map<string, Promise<string>>();
  private seq = 0;
  private pumping = false;

  constructor(
    private readonly yieldFrame: () => Promise<void> = defaultYield,
    private readonly timeoutMs = THUMB_TIMEOUT_MS,
  ) {}

  ask(key: string, prio: number, run: () => Promise<string>): Promise<string> {
    const waiting = this.pending.get(key);
    if (waiting) waiting.prio = Math.min(waiting.prio, prio);
    const known = this.promises.get(key);
    if (known) return known;
    const p = new Promise<string>((resolve, reject) => {
      this.pending.set(key, { key, prio, seq: this.seq++, run, resolve, reject });
    });
    this.promises.set(key, p);
    const forget = () => this.promises.delete(key);
    p.then(forget, forget);
    void this.pump();
    return p;
  }

  /** A pending job goes first. */
  raise(key: string): void {
    const j = this.pending.get(key);
    if (j) j.prio = 0;
  }

  private async pump(): Promise<void> {
    if (this.pumping) return;
    this.pumping = true;
    try {
      while (this.pending.size) {
        let next: Job | undefined;
        for (const j of this.pending.values()) if (!next || j.prio < next.prio || (j.prio === next.prio && j.seq < next.seq)) next = j;
        this.pending.delete(next!.key);
        await this.yieldFrame();
        await this.runOne(next!);
      }
    } finally {
      this.pumping = false;
    }
  }

  private async runOne(j: Job): Promise<void> {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const timeout = new Promise<never>((_, reject) => {
      timer = setTimeout(() => reject(new Error('thumb timeout')), this.timeoutMs);
    });
    try {
      j.resolve(await Promise.race([j.run(), timeout]));
    } catch (e) {
      j.reject(e);
    } finally {
      clearTimeout(timer);
    }
  }
}

function defaultYield(): Promise<void> {
  return new Promise((resolve) => {
    const after = () => setTimeout(resolve, 0);
    if (typeof requestAnimationFrame === 'function') requestAnimationFrame(after);
    else after();
  });
}

const queue = new ThumbQueue();

// ---------------------------------------------------------------- memory and disk

const shown = new Map<string, { key: string; url: string }>();
const changed = new EventTarget();

const releaseLater = (url: string) => {
  if (url.startsWith('blob:')) setTimeout(() => URL.revokeObjectURL(url), RELEASE_AFTER_MS);
};

function deliver(spreadId: string, key: string, url: string): void {
  const old = shown.get(spreadId);
  shown.set(spreadId, { key, url });
  if (old && old.url !== url) releaseLater(old.url);
  changed.dispatchEvent(new Event(spreadId));
}

/** Releases every thumbnail in memory (the settings' cache clearing). */
export function clearSpreadThumbs(): void {
  for (const { url } of shown.values()) releaseLater(url);
  shown.clear();
}

async function storeOnDisk(key: string, url: string): Promise<void> {
  try {
    const blob = await (await fetch(url)).blob();
    if (blob.type !== 'image/jpeg') return;
    const data = await blobToDataUrl(blob);
    const dataUrl = data.replace(/^data:[^;,]*;/, 'data:image/jpeg;');
    if (!dataUrl.startsWith('data:image/jpeg;')) return;
    await core.spread_thumb_put({ key, dataUrl });
  } catch {
    // a thumbnail that is not kept is rendered again next time
  }
}

function thumbJob(spread: Spread, i: ThumbInputs, key: string): () => Promise<string> {
  return async () => {
    const disk = diskKey(key);
    if (inShell()) {
      const hit = await core.spread_thumb_get({ key: disk }).catch(() => null);
      if (hit) return hit;
    }
    const url = await renderPreview(spread, i.images, i.bgColor, i.size, i.borderPt, i.borderColor, THUMB_WIDTH, true);
    if (inShell()) void storeOnDisk(disk, url);
    return url;
  };
}

// ---------------------------------------------------------------- the hook

const canObserve = () => typeof IntersectionObserver === 'function';

/** The spread's thumbnail URL, once there is one; renders again when it arrives. */
export function useSpreadThumb(spread: Spread | undefined, _unused?: unknown, el?: RefObject<Element | null> | null): string | undefined {
  // Only this spread's photos: an import adds a photo a turn, and every card
  // of a long album drawing again for each would slow the import down.
  const entries = useAlbum(useShallow((s) => (spread ? photoEntriesOf(spread, photosById(s.images)) : NO_ENTRIES)));
  const bgColor = useAlbum((s) => s.bgColor);
  const size = useAlbum((s) => s.size);
  const borderPt = useAlbum((s) => s.settings.borderPt);
  const borderColor = useAlbum((s) => s.settings.borderColor);
  const importing = useAlbum((s) => s.importing || !!s.importProgress);
  const distance = useAlbum((s) => {
    const at = spread ? s.spreads.findIndex((x) => x.id === spread.id) : -1;
    return at < 0 ? 999 : Math.abs(at - s.currentIndex) + 1;
  });
  const fonts = useFontIndex((s) => s.index.length > 0);
  const [, bump] = useReducer((n: number) => n + 1, 0);
  const observed = !!el && canObserve();
  const [visible, setVisible] = useState(!observed);

  const look = useMemo(() => ({ bgColor, size, borderPt, borderColor, fonts }), [bgColor, size, borderPt, borderColor, fonts]);
  const key = useMemo(() => (spread ? thumbKey(spread, look, entries) : ''), [spread, look, entries]);
  const waiting = !!spread && importing && entries.includes(MISSING);
  const keyRef = useRef(key);
  keyRef.current = key;

  useEffect(() => {
    if (!spread) return;
    const on = () => bump();
    changed.addEventListener(spread.id, on);
    return () => changed.removeEventListener(spread.id, on);
  }, [spread?.id]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    const node = el?.current;
    if (!observed || !node) return;
    const io = new IntersectionObserver(
      (entries) => {
        if (!entries.some((e) => e.isIntersecting)) return;
        setVisible(true);
        queue.raise(keyRef.current);
      },
      { rootMargin: '200px' },
    );
    io.observe(node);
    return () => io.disconnect();
  }, [observed, el]);

  useEffect(() => {
    if (!spread || !visible || waiting) return;
    const held = shown.get(spread.id);
    if (held?.key === key) return;
    let alive = true;
    const startJob = () => {
      queue.ask(key, observed ? 0 : distance, thumbJob(spread, { ...look, images: useAlbum.getState().images }, key)).then(
        (url) => deliver(spread.id, key, url),
        () => {},
      );
    };
    if (!held) {
      startJob();
      return;
    }
    const timer = setTimeout(() => alive && startJob(), RETHUMB_DELAY_MS);
    return () => {
      alive = false;
      clearTimeout(timer);
    };
  }, [spread, key, visible, waiting]); // eslint-disable-line react-hooks/exhaustive-deps

  return spread ? shown.get(spread.id)?.url : undefined;
}
