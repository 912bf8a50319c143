// The export pipeline behind the export dialog: the store items and fonts
// the album needs, a new dated export folder, every spread rendered at print
// size in strict mode and written right after it is drawn (whole or as its
// two pages), and the PDF built while the spreads are drawn.
//
// Writes run in the core while later spreads render; at most a few are under
// way at once, so that a slow disk never lets rendered spreads pile up in
// memory. Whatever ends the export (the last spread, a failure, a cancel),
// it waits for every write it started before it reports, and a write that
// failed is what it reports first.
import { useAlbum } from '../stores/album/albumStore';
import type { ImageMeta, Spread } from '../model/document/types';
import { ensureAlbumFonts } from '../stores/fonts';
import { useLibrary } from '../stores/library/library';
import { core, type ExportFile } from '../commands/commands';
import { getTemplate } from '../model/templates/model';
import type { Template } from '../model/templates/types';
import { PartSink, PdfStream } from './pdf';
import {
  blobToDataUrl,
  canvasToBlob,
  drawSpread,
  ensureSpreadFonts,
  ExportLayerError,
  releaseCanvas,
  resolveHiresBg,
  TEMPLATE,
} from './render';
import { exportFailureText, exportFolderBase, filePrefix, spreadFileNames } from './settings';
import { ensureExportStoreItems } from './storeItems';

export type ExportFormat = 'jpg' | 'png' | 'pdf' | 'both';

export interface ExportOptions {
  format: ExportFormat;
  dpi: number;
  quality: number;
  prefix: string;
  folder: string;
  pageCm: { w: number; h: number } | null;
  pageMode: 'spread' | 'page';
  bleedMm: number;
  cropMarks?: boolean;
  borderPt?: number;
  borderColor?: string;
  /** One name per spread, in order. */
  names: string[];
  singlePage: boolean;
}

export interface CancelToken {
  cancelled: boolean;
}

/** The core's side of an export; tests pass their own. */
export interface ExportCore {
  makeExportDir(parent: string, base: string): Promise<string>;
  writeExport(dir: string, files: ExportFile[]): Promise<string>;
  upload(dir: string, upload: string | null, offset: number, b64: string, file: string): Promise<string>;
  commitUpload(dir: string, upload: string, name: string): Promise<string>;
  discardUpload(dir: string, upload: string): Promise<unknown>;
  /** One export file from its bytes as they are (no text on the way); without it files go as base64. */
  writeFile?(dir: string, name: string, bytes: Blob, dpi: number): Promise<string>;
  /** A part of an upload from its bytes as they are; without it parts go as base64. */
  uploadBytes?(dir: string, upload: string | null, offset: number, bytes: Blob, file: string): Promise<string>;
}

export const coreExport: ExportCore = {
  makeExportDir: (parent, base) => core.make_export_dir({ parent, base }),
  writeExport: (dir, files) => core.write_export({ dir, files }),
  upload: (dir, upload, offset, b64, file) => core.export_upload({ dir, upload, offset, b64, file }),
  commitUpload: (dir, upload, name) => core.export_upload_commit({ dir, upload, name }),
  discardUpload: (dir, upload) => core.export_upload_discard({ dir, upload }),
  writeFile: (dir, name, bytes, dpi) => core.write_export_bytes({ dir, name, bytes, dpi }),
  uploadBytes: (dir, upload, offset, bytes, file) => core.export_upload_bytes({ dir, upload, offset, bytes, file }),
};

/** A rendered spread: its canvas (the caller releases it) and its size, bleed included. */
export interface ExportRender {
  canvas: HTMLCanvasElement;
  w: number;
  h: number;
}

export type SpreadRenderer = (spread: Spread, images: readonly ImageMeta[], bgColor: string, o: ExportOptions, png: boolean, onMissing: (p: string) => void) => Promise<ExportRender>;

/** What the pipeline calls around the core; tests replace the parts they need. */
export interface ExportDeps {
  core: ExportCore;
  render: SpreadRenderer;
  encode(c: HTMLCanvasElement, png: boolean, quality: number): Promise<Blob>;
  /** Base64 of a blob's bytes. */
  base64(b: Blob): Promise<string>;
  split(c: HTMLCanvasElement, quality: number, png: boolean): Promise<[string, string]>;
  /** The two halves as encoded bytes, for a core that takes files as bytes. */
  splitBlobs?(c: HTMLCanvasElement, quality: number, png: boolean): Promise<[Blob, Blob]>;
  prepare(spreads: readonly Spread[]): Promise<void>;
  now(): Date;
  /** The size of the parts the PDF's bytes go to the core in. */
  pdfPartBytes?: number;
}

/** Writes in flight at most; the next spread's write waits for the oldest. */
const WRITES_IN_FLIGHT = 2;
/** PDF bytes go to the core in parts of this size. */
export const PDF_PART = 8 * 1024 * 1024;

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

// ---------------------------------------------------------------- one spread

/** Renders one spread for print in strict mode, with the layout's full-resolution background. */
export async function renderSpreadForExport(
  spread: Spread,
  images: readonly ImageMeta[],
  bgColor: string,
  o: ExportOptions,
  _png: boolean,
  onMissing: (p: string) => void,
): Promise<ExportRender> {
  // The render is encoded by the caller, as PNG or JPEG. The library's newest version of a layout brings its own template elements.
  let sp = spread;
  if (useLibrary.getState().layouts.some((l) => l.id === spread.templateId)) {
    useAlbum.getState().resyncTemplateElements();
    const now = useAlbum.getState().spreads.find((s) => s.id === spread.id);
    if (now) sp = { ...spread, elements: now.elements, elementsFrom: now.elementsFrom, zOrder: now.zOrder };
  }
  const layout: Template = getTemplate(sp.templateId) ?? TEMPLATE;
  await ensureSpreadFonts(layout, sp).catch(() => {});
  const hiresBg = await resolveHiresBg(layout);
  return drawSpread({
    spread: sp,
    layout,
    images,
    bgColor,
    dpi: o.dpi,
    hiresBg,
    pageCm: o.pageCm,
    bleedCm: o.bleedMm / 10,
    cropMarks: !!o.cropMarks,
    borderPt: o.borderPt ?? 0,
    borderColor: o.borderColor ?? '#ffffff',
    onMissing,
    placeholders: false,
    singlePage: o.singlePage,
    strict: true,
  });
}

/** The two halves of a rendered spread, encoded: the left floor(width / 2) px wide, the right the rest. */
export async function splitSpreadBlobs(source: CanvasImageSource & { width: number; height: number }, quality: number, png: boolean): Promise<[Blob, Blob]> {
  const lw = Math.floor(source.width / 2);
  const half = async (x: number, w: number) => {
    const c = document.createElement('canvas');
    c.width = w;
    c.height = source.height;
    c.getContext('2d')!.drawImage(source, x, 0, w, source.height, 0, 0, w, source.height);
    try {
      const blob = await canvasToBlob(c, png, quality);
      if (!blob) throw new ExportLayerError({ kind: 'page' });
      return blob;
    } finally {
      releaseCanvas(c);
    }
  };
  return [await half(0, lw), await half(lw, source.width - lw)];
}

/** The two halves of a rendered spread as data URLs: the left floor(width / 2) px wide, the right the rest. */
export async function splitSpreadImage(source: CanvasImageSource & { width: number; height: number }, quality: number, png: boolean): Promise<[string, string]> {
  const [l, r] = await splitSpreadBlobs(source, quality, png);
  return [await blobToDataUrl(l), await blobToDataUrl(r)];
}

const b64Of = (dataUrl: string) => dataUrl.slice(dataUrl.indexOf(',') + 1);

export const browserDeps: ExportDeps = {
  core: coreExport,
  render: renderSpreadForExport,
  encode: async (c, png, quality) => {
    const blob = await canvasToBlob(c, png, quality);
    if (!blob) throw new ExportLayerError({ kind: 'page' });
    return blob;
  },
  base64: async (b) => b64Of(await blobToDataUrl(b)),
  split: async (c, quality, png) => {
    const [l, r] = await splitSpreadImage(c, quality, png);
    return [b64Of(l), b64Of(r)];
  },
  splitBlobs: splitSpreadBlobs,
  prepare: async (spreads) => {
    await ensureExportStoreItems(spreads);
    await ensureAlbumFonts().catch(() => {});
  },
  now: () => new Date(),
};

// ---------------------------------------------------------------- the PDF upload

/** The PDF's bytes as one upload into the export folder, part after part. */
class PdfUpload {
  private name: string | null = null;
  private offset = 0;
  constructor(
    private readonly core: ExportCore,
    private readonly dir: string,
    private readonly base64: (b: Blob) => Promise<string>,
    /** The file the upload becomes: the core's failures name it. */
    private readonly file: string,
  ) {}

  async send(part: Uint8Array[]): Promise<void> {
    const size = part.reduce((n, p) => n + p.length, 0);
    if (this.core.uploadBytes) {
      this.name = await this.core.uploadBytes(this.dir, this.name, this.offset, new Blob(part as BlobPart[]), this.file);
    } else {
      const b64 = await this.base64(new Blob(part as BlobPart[]));
      this.name = await this.core.upload(this.dir, this.name, this.offset, b64, this.file);
    }
    this.offset += size;
  }

  commit(): Promise<string> {
    if (!this.name) return Promise.reject(new Error('PDF: no data'));
    return this.core.commitUpload(this.dir, this.name, this.file);
  }

  async discard(): Promise<void> {
    if (this.name) await this.core.discardUpload(this.dir, this.name).catch(() => {});
  }
}

// ---------------------------------------------------------------- the whole export

/** Exports the spreads; answers the export folder. Rejects with "cancelled" when cancelled. */
export async function exportAlbum(
  spreads: readonly Spread[],
  images: readonly ImageMeta[],
  bgColor: string,
  o: ExportOptions,
  progress: (done: number, total: number) => void,
  cancel: CancelToken,
  onMissing: (pathOrId: string) => void,
  deps: ExportDeps = browserDeps,
): Promise<string> {
  await deps.prepare(spreads);
  const dir = await deps.core.makeExportDir(o.folder, exportFolderBase(deps.now()));
  const images_ = o.format === 'jpg' || o.format === 'png' || o.format === 'both';
  const ext = o.format === 'png' ? 'png' : 'jpg';
  const png = o.format === 'png';
  const withPdf = o.format === 'pdf' || o.format === 'both';

  // Writes under way, and the first that failed (in the order they were started).
  const writes: Array<Promise<void>> = [];
  let writeError: { at: number; text: string } | null = null;
  const track = (at: number, p: Promise<unknown>) => {
    const done = p.then(
      () => undefined,
      (e) => {
        if (!writeError || at < writeError.at) writeError = { at, text: errorText(e) };
      },
    );
    writes.push(done);
    return done;
  };
  const settleWrites = () => Promise.all(writes);

  let upload: PdfUpload | null = null;
  let pdf: PdfStream | null = null;
  let pdfSink: PartSink | null = null;
  if (withPdf) {
    upload = new PdfUpload(deps.core, dir, deps.base64, `${filePrefix(o.prefix)}album.pdf`);
    const up = upload;
    pdfSink = new PartSink((part) => up.send(part), deps.pdfPartBytes ?? PDF_PART);
    pdf = await PdfStream.start(pdfSink, 'Velmar Design Album');
  }

  let ended: unknown = null;
  let started = 0;
  try {
    for (let i = 0; i < spreads.length; i++) {
      if (cancel.cancelled) throw new Error('cancelled');
      if (writeError) break;
      progress(i, spreads.length);
      const spread = spreads[i]!;
      const name = o.names[i] ?? String(i + 1).padStart(2, '0');
      let r: ExportRender;
      try {
        r = await deps.render(spread, images, bgColor, o, png, onMissing);
      } catch (e) {
        if (e instanceof ExportLayerError) throw new Error(exportFailureText(name, e.layer));
        throw e;
      }
      // The canvas goes as soon as its pixels are encoded, before any wait
      // on the core: a slow disk then holds encoded bytes, never pixels.
      let canvasHeld = true;
      const dropCanvas = () => {
        if (canvasHeld) releaseCanvas(r.canvas);
        canvasHeld = false;
      };
      try {
        const split = o.pageMode === 'page' && !o.singlePage && r.w > r.h;
        const jpeg = withPdf || (images_ && !split) ? await deps.encode(r.canvas, png, o.quality) : null;
        if (!split || !images_) dropCanvas();
        if (images_) {
          const names = spreadFileNames(o.prefix, name, ext, split);
          const writeFile = deps.core.writeFile?.bind(deps.core);
          let write: () => Promise<unknown>;
          if (writeFile && (!split || deps.splitBlobs)) {
            // The encoded bytes go to the core as they are: no text copies of them in the page.
            const blobs = split ? await deps.splitBlobs!(r.canvas, o.quality, png) : [jpeg!];
            dropCanvas();
            write = async () => {
              for (let k = 0; k < names.length; k++) await writeFile(dir, names[k]!, blobs[k]!, o.dpi);
            };
          } else {
            const data = split ? await deps.split(r.canvas, o.quality, png) : [await deps.base64(jpeg!)];
            dropCanvas();
            const files: ExportFile[] = names.map((n, k) => ({ name: n, b64: data[k]!, dpi: o.dpi }));
            write = () => deps.core.writeExport(dir, files);
          }
          // Writes of earlier spreads go on while this one was drawn; a few at most.
          if (writes.length - WRITES_IN_FLIGHT >= 0) await writes[writes.length - WRITES_IN_FLIGHT];
          void track(started++, write());
        }
        if (pdf && jpeg) {
          const bytes = new Uint8Array(await jpeg.arrayBuffer());
          // The bleed in whole pixels, as the renderer added it around the page.
          const bleedPx = Math.max(0, Math.round((o.dpi * (o.bleedMm / 10)) / 2.54));
          await pdf.addJpegPage(bytes, (r.w / o.dpi) * 72, (r.h / o.dpi) * 72, (bleedPx / o.dpi) * 72);
          // The upload keeps pace with the drawing: one spread's bytes under way at most.
          await pdf.drain();
        }
      } finally {
        dropCanvas();
      }
    }
    if (!writeError) progress(spreads.length, spreads.length);
    if (pdf && pdfSink && upload && !writeError) {
      await pdf.finish();
      await pdfSink.flush();
    }
  } catch (e) {
    ended = e;
  }
  await settleWrites();
  if (pdf) await pdf.drain().catch((e) => (ended = ended ?? e));
  const failed = writeError as { text: string } | null;
  if (failed || ended) {
    await upload?.discard();
    if (failed) throw new Error(failed.text);
    throw ended;
  }
  if (upload) await upload.commit();
  return dir;
}
