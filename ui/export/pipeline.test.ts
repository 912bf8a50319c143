import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { PDFDict, PDFDocument, PDFName, PDFNumber, PDFRawStream } from 'pdf-lib';
import { describe, expect, it, vi } from 'vitest';
import type { Spread } from '../model/document/types';
import type { ExportFile } from '../commands/commands';

/** The canvases released, in order (the renderer's release, as the pipeline calls it). */
const released = vi.hoisted(() => [] as Array<{ id?: string }>);

vi.mock('./render', () => {
  class ExportLayerError extends Error {
    constructor(readonly layer: { kind: string; frame?: number; name?: string }) {
      super(`export layer failed: ${layer.kind}`);
    }
  }
  return {
    ExportLayerError,
    releaseCanvas: (c: { id?: string }) => void released.push(c),
    TEMPLATE: { id: '', ratioWH: 2, slots: [], texts: [] },
    drawSpread: () => Promise.reject(new Error('not in these tests')),
    canvasToBlob: () => Promise.resolve(null),
    blobToDataUrl: () => Promise.resolve(''),
    ensureSpreadFonts: () => Promise.resolve(),
    resolveHiresBg: () => Promise.resolve(null),
  };
});
vi.mock('./storeItems', () => ({ ensureExportStoreItems: () => Promise.resolve() }));

const { exportAlbum } = await import('./pipeline');
const { ExportLayerError } = await import('./render');
type Deps = import('./pipeline').ExportDeps;
type Options = import('./pipeline').ExportOptions;

const spread = (id: string): Spread => ({ id }) as unknown as Spread;

const has = (tool: string) => {
  try {
    execFileSync(tool, ['--version'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
};
// A real JPEG where ImageMagick is installed (the setup installs it), else a
// frame header, which is all pdf-lib reads of it.
const JPEG: Uint8Array = has('convert')
  ? new Uint8Array(execFileSync('convert', ['-size', '8x4', 'xc:#c03020', 'jpg:-']))
  : new Uint8Array([0xff, 0xd8, 0xff, 0xc0, 0x00, 0x11, 0x08, 0, 4, 0, 8, 0x03, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1, 0xff, 0xd9]);

interface Deferred {
  resolve(v?: unknown): void;
  reject(e: unknown): void;
}

/** A fake core and renderer; writes settle when the test says so (or at once with `autoWrite`). */
function fakes(o: { sizes?: Array<[number, number]>; failRender?: Record<number, unknown>; autoWrite?: boolean; part?: number; jpegs?: Uint8Array[]; failWrite?: number } = {}) {
  const log: string[] = [];
  const writes: Array<{ files: ExportFile[]; d: Deferred }> = [];
  const uploads: Array<{ upload: string | null; offset: number; bytes: Buffer }> = [];
  let rendered = 0;
  let encoded = 0;
  let written = 0;
  const deps: Deps = {
    core: {
      makeExportDir: async (parent, base) => `${parent}/${base}`,
      writeExport: (_dir, files) => {
        log.push(`write ${files.map((f) => f.name).join(' ')}`);
        if (written++ === o.failWrite) return Promise.reject(new Error('disk full'));
        if (o.autoWrite !== false) return Promise.resolve('ok');
        return new Promise((resolve, reject) => writes.push({ files, d: { resolve, reject } }));
      },
      upload: async (_dir, upload, offset, b64) => {
        uploads.push({ upload, offset, bytes: Buffer.from(b64, 'base64') });
        return upload ?? '.velmar.1.part';
      },
      commitUpload: async (_dir, upload, name) => {
        log.push(`commit ${upload} ${name}`);
        return 'dir';
      },
      discardUpload: async (_dir, upload) => void log.push(`discard ${upload}`),
    },
    render: async (sp) => {
      const i = rendered++;
      log.push(`render ${sp.id}`);
      if (o.failRender && i in o.failRender) throw o.failRender[i];
      const [w, h] = o.sizes?.[i] ?? [200, 100];
      return { canvas: { width: w, height: h, id: sp.id } as unknown as HTMLCanvasElement, w, h };
    },
    encode: async () => new Blob([(o.jpegs?.[encoded++ % o.jpegs.length] ?? JPEG) as BlobPart], { type: 'image/jpeg' }),
    base64: async (b) => Buffer.from(await b.arrayBuffer()).toString('base64'),
    split: async () => ['TEVGVA==', 'UklHSFQ='],
    prepare: async () => {},
    now: () => new Date(2026, 2, 5),
    pdfPartBytes: o.part,
  };
  return { deps, log, writes, uploads };
}

const options = (over: Partial<Options> = {}): Options => ({
  format: 'jpg',
  dpi: 300,
  quality: 90,
  prefix: 'To_',
  folder: '/home/u/Documents',
  pageCm: { w: 30, h: 30 },
  pageMode: 'spread',
  bleedMm: 0,
  names: ['Bia', '01', '02'],
  singlePage: false,
  ...over,
});

const three = [spread('a'), spread('b'), spread('c')];
const run = (deps: Deps, o: Options, cancel = { cancelled: false }, spreads = three, progress = (_d: number, _t: number) => {}) =>
  exportAlbum(spreads, [], '#fff', o, progress, cancel, () => {}, deps);
const settle = () => new Promise((r) => setTimeout(r, 0));

describe('exportAlbum files', () => {
  it.each([
    ['spreads', options(), undefined, ['write To_Bia.jpg', 'write To_01.jpg', 'write To_02.jpg']],
    ['pages', options({ pageMode: 'page' }), undefined, ['write To_Bia_1.jpg To_Bia_2.jpg', 'write To_01_1.jpg To_01_2.jpg', 'write To_02_1.jpg To_02_2.jpg']],
    ['a page not wider than high stays whole', options({ pageMode: 'page' }), [[200, 100], [100, 100], [200, 100]] as Array<[number, number]>, ['write To_Bia_1.jpg To_Bia_2.jpg', 'write To_01.jpg', 'write To_02_1.jpg To_02_2.jpg']],
    ['a single-page album is never split', options({ pageMode: 'page', singlePage: true }), undefined, ['write To_Bia.jpg', 'write To_01.jpg', 'write To_02.jpg']],
    ['PNG', options({ format: 'png' }), undefined, ['write To_Bia.png', 'write To_01.png', 'write To_02.png']],
  ])('%s', async (_name, o, sizes, want) => {
    const f = fakes({ sizes });
    await expect(run(f.deps, o)).resolves.toBe('/home/u/Documents/Export_2026-03-05');
    expect(f.log.filter((l) => l.startsWith('write'))).toEqual(want);
  });

  it('stamps every file with the export DPI and sends the encoded bytes', async () => {
    const f = fakes({ autoWrite: false });
    const done = run(f.deps, options({ names: ['01'] }), undefined, [spread('a')]);
    await vi.waitFor(() => expect(f.writes.length).toBe(1));
    expect(f.writes[0]!.files).toEqual([{ name: 'To_01.jpg', b64: Buffer.from(JPEG).toString('base64'), dpi: 300 }]);
    f.writes[0]!.d.resolve();
    await done;
  });
});

describe('exportAlbum holds one spread at a time', () => {
  it.each([
    ['JPEG', options(), undefined],
    ['pages', options({ pageMode: 'page' }), undefined],
    ['PDF', options({ format: 'pdf' }), undefined],
    ['JPEG and PDF', options({ format: 'both' }), undefined],
    ['a failing encode', options({ format: 'both' }), 1],
  ])('%s: each spread\'s canvas is released before the next spread is drawn', async (_name, o, failEncodeAt) => {
    released.length = 0;
    const f = fakes();
    const encode = f.deps.encode;
    let n = 0;
    f.deps.encode = (c, png, q) => (n++ === failEncodeAt ? Promise.reject(new Error('encode failed')) : encode(c, png, q));
    const order: string[] = [];
    const render = f.deps.render;
    f.deps.render = async (...a) => {
      order.push(...released.splice(0).map((c) => `release ${c.id}`));
      order.push(`render ${a[0].id}`);
      return render(...a);
    };
    const done = run(f.deps, o);
    if (failEncodeAt === undefined) await done;
    else await expect(done).rejects.toThrow('encode failed');
    order.push(...released.splice(0).map((c) => `release ${c.id}`));
    const drawn = failEncodeAt === undefined ? ['a', 'b', 'c'] : ['a', 'b'];
    expect(order).toEqual(drawn.flatMap((id) => [`render ${id}`, `release ${id}`]));
  });
});

describe('exportAlbum holds no pixels while it waits on the core', () => {
  it.each([
    ['JPEG', options()],
    ['pages', options({ pageMode: 'page' })],
  ])('%s: a spread\'s canvas is released once encoded, while its write still waits for earlier ones', async (_name, o) => {
    released.length = 0;
    const f = fakes({ autoWrite: false });
    const done = run(f.deps, o);
    // Two writes under way: the third spread waits for the first one.
    await vi.waitFor(() => expect(f.writes.length).toBe(2));
    await vi.waitFor(() => expect(f.log).toContain('render c'));
    await settle();
    expect(f.writes.length).toBe(2);
    expect(released.map((c) => c.id)).toEqual(['a', 'b', 'c']);
    f.writes.forEach((w) => w.d.resolve());
    await vi.waitFor(() => expect(f.writes.length).toBe(3));
    f.writes[2]!.d.resolve();
    await done;
    expect(released.map((c) => c.id)).toEqual(['a', 'b', 'c']);
  });
});

describe('exportAlbum ends only after every write it started', () => {
  it('a render failure on the third spread keeps the first two and is reported once their writes are done', async () => {
    const f = fakes({ autoWrite: false, failRender: { 2: new ExportLayerError({ kind: 'photo', frame: 2, name: 'x.jpg' }) } });
    let settled = false;
    const done = run(f.deps, options()).finally(() => (settled = true));
    done.catch(() => {});
    await vi.waitFor(() => expect(f.log).toContain('render c'));
    await settle();
    expect(settled).toBe(false);
    f.writes.forEach((w) => w.d.resolve());
    await expect(done).rejects.toThrow(/^Dừng xuất ở tờ 02: không đọc được ảnh trong khung 2 \(x\.jpg\)\./);
    expect(f.log.filter((l) => l.startsWith('write'))).toEqual(['write To_Bia.jpg', 'write To_01.jpg']);
  });

  it('a write failure is what is reported, the first one started, and no further spread is drawn', async () => {
    const f = fakes({ autoWrite: false, failRender: { 2: new Error('later render failure') } });
    const done = run(f.deps, options());
    done.catch(() => {});
    await vi.waitFor(() => expect(f.writes.length).toBe(2));
    f.writes[1]!.d.reject('second: disk full');
    f.writes[0]!.d.reject('first: disk full');
    await expect(done).rejects.toThrow('first: disk full');
  });

  it('a cancel stops before the next spread, waits for the writes under way and reports "cancelled"', async () => {
    const cancel = { cancelled: false };
    const f = fakes({ autoWrite: false });
    let settled = false;
    // Cancelled while the second spread is drawn.
    const done = run(f.deps, options(), cancel, three, (d) => void (d === 1 && (cancel.cancelled = true))).finally(() => (settled = true));
    done.catch(() => {});
    await vi.waitFor(() => expect(f.writes.length).toBe(2));
    await settle();
    expect(settled).toBe(false);
    f.writes.forEach((w) => w.d.resolve());
    await expect(done).rejects.toThrow('cancelled');
    expect(f.log.filter((l) => l.startsWith('render'))).toEqual(['render a', 'render b']);
  });
});

/** Poppler's pdfinfo answers -v (it has no --version). */
const hasPdfinfo = () => {
  try {
    execFileSync('pdfinfo', ['-v'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
};

describe('exportAlbum PDF', () => {
  const pdfBytes = (f: ReturnType<typeof fakes>) => Buffer.concat(f.uploads.map((u) => u.bytes));

  it('one page per spread in points at the export DPI, uploaded in consecutive parts and committed under its name', async () => {
    const f = fakes({ sizes: [[7157, 3613], [7157, 3613], [3578, 3613]], part: 64 });
    await run(f.deps, options({ format: 'pdf' }));
    expect(f.log.filter((l) => l.startsWith('write'))).toEqual([]);
    expect(f.log.at(-1)).toBe('commit .velmar.1.part To_album.pdf');
    expect(f.uploads.length).toBeGreaterThan(3);
    expect(f.uploads.every((u) => u.bytes.length <= 64)).toBe(true);
    let at = 0;
    for (const [i, u] of f.uploads.entries()) {
      expect([u.upload, u.offset]).toEqual([i === 0 ? null : '.velmar.1.part', at]);
      at += u.bytes.length;
    }
    const bytes = pdfBytes(f);
    const doc = await PDFDocument.load(bytes);
    expect(doc.getPages().map((p) => [+p.getWidth().toFixed(2), +p.getHeight().toFixed(2)])).toEqual([
      [1717.68, 867.12],
      [1717.68, 867.12],
      [858.72, 867.12],
    ]);
    // An independent reader agrees, where it is installed.
    if (has('qpdf') && has('convert')) {
      const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'velmar-pdf-')), 'a.pdf');
      fs.writeFileSync(file, bytes);
      expect(() => execFileSync('qpdf', ['--check', file], { stdio: 'pipe' })).not.toThrow();
      fs.rmSync(path.dirname(file), { recursive: true });
    }
  });

  it('with bleed, each page keeps its size and marks the finished size: TrimBox inset by the bleed, BleedBox the whole page', async () => {
    // 60 × 30 cm spreads with 3 mm bleed at 300 DPI: 7087 × 3543 px plus 35 px each side.
    const box = (b: { x: number; y: number; width: number; height: number }) => [b.x, b.y, b.width, b.height].map((v) => +v.toFixed(2));
    const cm = (pt: number) => +((pt / 72) * 2.54).toFixed(2);
    const cases = [
      { bleedMm: 3, sizes: [[7157, 3613], [7157, 3613], [3578, 3613]] as Array<[number, number]>, trim: [[60, 30], [60, 30], [29.7, 30]] },
      { bleedMm: 0, sizes: [[7087, 3543], [7087, 3543], [7087, 3543]] as Array<[number, number]>, trim: [[60, 30], [60, 30], [60, 30]] },
    ];
    for (const c of cases) {
      const f = fakes({ sizes: c.sizes });
      await run(f.deps, options({ format: 'pdf', bleedMm: c.bleedMm, pageCm: { w: 30, h: 30 } }));
      const doc = await PDFDocument.load(pdfBytes(f));
      const inset = c.bleedMm ? +((35 / 300) * 72).toFixed(2) : 0;
      const pages = doc.getPages();
      expect(pages.length).toBe(c.sizes.length);
      for (const [i, p] of pages.entries()) {
        const [w, h] = c.sizes[i]!;
        expect(box(p.getMediaBox()), `page ${i} size`).toEqual([0, 0, +((w / 300) * 72).toFixed(2), +((h / 300) * 72).toFixed(2)]);
        expect(box(p.getBleedBox()), `page ${i} bleed box`).toEqual(box(p.getMediaBox()));
        const trim = p.getTrimBox();
        expect([+trim.x.toFixed(2), +trim.y.toFixed(2)], `page ${i} trim origin`).toEqual([inset, inset]);
        expect(+(trim.width + 2 * trim.x).toFixed(2)).toBe(+p.getWidth().toFixed(2));
        expect(+(trim.height + 2 * trim.y).toFixed(2)).toBe(+p.getHeight().toFixed(2));
        const [tw, th] = c.trim[i]!;
        expect(Math.abs(cm(trim.width) - tw), `page ${i} trim width ${cm(trim.width)} cm`).toBeLessThan(0.02);
        expect(Math.abs(cm(trim.height) - th), `page ${i} trim height ${cm(trim.height)} cm`).toBeLessThan(0.02);
      }
      // An independent reader sees the same boxes, where it is installed.
      if (c.bleedMm && hasPdfinfo()) {
        const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'velmar-pdf-')), 'a.pdf');
        fs.writeFileSync(file, pdfBytes(f));
        const info = execFileSync('pdfinfo', ['-box', '-f', '1', '-l', '1', file], { encoding: 'utf8' });
        const boxOf = (name: string) => info.match(new RegExp(`Page\\s+1 ${name}:\\s+(.*)`))?.[1]?.trim().split(/\s+/).map(Number);
        expect(boxOf('MediaBox')).toEqual([0, 0, 1717.68, 867.12]);
        expect(boxOf('BleedBox')).toEqual([0, 0, 1717.68, 867.12]);
        expect(boxOf('TrimBox')).toEqual([8.4, 8.4, 1709.28, 858.72]);
        fs.rmSync(path.dirname(file), { recursive: true });
      }
    }
  });

  it('"both" writes the JPEG files and the PDF', async () => {
    const f = fakes();
    await run(f.deps, options({ format: 'both' }));
    expect(f.log.filter((l) => !l.startsWith('render'))).toEqual(['write To_Bia.jpg', 'write To_01.jpg', 'write To_02.jpg', 'commit .velmar.1.part To_album.pdf']);
  });

  it('a PDF export that fails part-way discards its upload and names no file', async () => {
    const f = fakes({ failRender: { 1: new ExportLayerError({ kind: 'page' }) }, part: 64 });
    await expect(run(f.deps, options({ format: 'pdf' }))).rejects.toThrow(/không vẽ được trang/);
    expect(f.log.filter((l) => l.startsWith('commit') || l.startsWith('discard'))).toEqual(['discard .velmar.1.part']);
  });
  it('the PDF written in parts reads back with each spread\'s JPEG, unchanged and in order, on a page of its size', async () => {
    // Distinct pictures: their own sizes (and colours where ImageMagick makes them).
    const jpegOf = (w: number, h: number, color: string): Uint8Array =>
      has('convert')
        ? new Uint8Array(execFileSync('convert', ['-size', `${w}x${h}`, `xc:${color}`, '-quality', '90', 'jpg:-']))
        : new Uint8Array([0xff, 0xd8, 0xff, 0xc0, 0x00, 0x11, 0x08, 0, h, 0, w, 0x03, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1, 0xff, 0xd9]);
    const jpegs = [jpegOf(8, 4, '#c03020'), jpegOf(16, 4, '#2040c0'), jpegOf(4, 4, '#30a040')];
    const sizes: Array<[number, number]> = [[7087, 3543], [7087, 3543], [3543, 3543]];
    // Parts far smaller than a picture: every image is cut across parts.
    const f = fakes({ sizes, jpegs, part: 7 });
    await run(f.deps, options({ format: 'pdf' }));
    // Read as written: loading would otherwise stamp the reader's own producer.
    const doc = await PDFDocument.load(pdfBytes(f), { updateMetadata: false });
    const pages = doc.getPages();
    expect(pages.length).toBe(3);
    for (const [i, page] of pages.entries()) {
      const [w, h] = sizes[i]!;
      expect([+page.getWidth().toFixed(2), +page.getHeight().toFixed(2)], `page ${i} size`).toEqual([+((w / 300) * 72).toFixed(2), +((h / 300) * 72).toFixed(2)]);
      const xobjects = page.node.Resources()!.lookup(PDFName.of('XObject'), PDFDict);
      const images = xobjects.keys().map((k) => xobjects.lookup(k));
      expect(images.length, `page ${i} images`).toBe(1);
      const img = images[0];
      if (!(img instanceof PDFRawStream)) throw new Error(`page ${i}: the image is not a stream of its own bytes`);
      expect(img.dict.get(PDFName.of('Filter')), `page ${i} filter`).toBe(PDFName.of('DCTDecode'));
      expect(Buffer.from(img.getContents()).equals(Buffer.from(jpegs[i]!)), `page ${i} bytes`).toBe(true);
      const dim = (k: string) => (img.dict.get(PDFName.of(k)) as PDFNumber).asNumber();
      expect([dim('Width'), dim('Height')], `page ${i} pixels`).toEqual([[8, 4], [16, 4], [4, 4]][i]);
    }
    expect(doc.getProducer()).toBe('Velmar Design Album');
    expect(doc.getCreator()).toBe('Velmar Design Album');
  });

  it.each([
    ['cancelled after the first spread', { format: 'pdf' as const }, { cancelAt: 1 }, 'cancelled'],
    ['a JPEG file that cannot be written', { format: 'both' as const }, { failWrite: 1 }, 'disk full'],
  ])('%s: the PDF upload is discarded, never committed', async (_name, over, how, error) => {
    const cancel = { cancelled: false };
    const f = fakes({ part: 64, failWrite: 'failWrite' in how ? how.failWrite : undefined });
    const progress = (d: number) => void ('cancelAt' in how && d === how.cancelAt && (cancel.cancelled = true));
    await expect(run(f.deps, options(over), cancel, three, progress)).rejects.toThrow(error);
    expect(f.uploads.length).toBeGreaterThan(0);
    expect(f.log.filter((l) => l.startsWith('commit') || l.startsWith('discard'))).toEqual(['discard .velmar.1.part']);
  });
});

describe('exportAlbum with a core that takes bytes', () => {
  /** The files a run leaves, by name: through the text calls, or through the byte calls when `bytes`. */
  async function filesOf(o: Options, bytes: boolean, failWrite?: number) {
    const f = fakes({ part: 64, failWrite });
    const out = new Map<string, Buffer>();
    let pdf: Buffer[] = [];
    let writes = 0;
    if (bytes) {
      const never = () => Promise.reject(new Error('text call made'));
      f.deps.core.writeExport = never;
      f.deps.core.upload = never;
      f.deps.split = never;
      f.deps.base64 = never;
      f.deps.splitBlobs = async () => [new Blob([Buffer.from('LEFT')]), new Blob([Buffer.from('RIGHT')])];
      f.deps.core.writeFile = async (_dir, name, b, dpi) => {
        expect(b).toBeInstanceOf(Blob);
        expect(dpi).toBe(300);
        if (writes++ === failWrite) throw new Error('disk full');
        out.set(name, Buffer.from(await b.arrayBuffer()));
        return 'dir';
      };
      f.deps.core.uploadBytes = async (_dir, upload, offset, b) => {
        expect(offset).toBe(pdf.reduce((n, p) => n + p.length, 0));
        pdf.push(Buffer.from(await b.arrayBuffer()));
        return upload ?? '.velmar.1.part';
      };
    } else {
      const write = f.deps.core.writeExport;
      f.deps.core.writeExport = async (dir, files) => {
        await write(dir, files);
        for (const x of files) out.set(x.name, Buffer.from(x.b64, 'base64'));
        return 'dir';
      };
    }
    const result = await run(f.deps, o).then(
      () => 'done',
      (e: unknown) => String(e),
    );
    if (!bytes) pdf = f.uploads.map((u) => u.bytes);
    const log = f.log.filter((l) => l.startsWith('commit') || l.startsWith('discard'));
    return { result, out, pdf: Buffer.concat(pdf), log };
  }

  it.each([
    ['spreads', options()],
    ['pages', options({ pageMode: 'page' })],
    ['PDF', options({ format: 'pdf' })],
    ['JPEG and PDF', options({ format: 'both' })],
  ])('%s: the same files, byte for byte, as through text', async (_name, o) => {
    const text = await filesOf(o, false);
    const bin = await filesOf(o, true);
    expect(bin.result).toBe('done');
    expect([...bin.out.keys()].sort()).toEqual([...text.out.keys()].sort());
    for (const [name, b] of text.out) {
      // The halves are drawn by the renderer in both cases; only their transport differs.
      const want = o.pageMode === 'page' ? Buffer.from(name.endsWith('_1.jpg') ? 'LEFT' : 'RIGHT') : b;
      expect(bin.out.get(name)!.equals(want), name).toBe(true);
    }
    expect(bin.pdf.equals(text.pdf)).toBe(true);
    expect(bin.log).toEqual(text.log);
  });

  it('a byte write that fails is reported and the PDF upload is discarded', async () => {
    const bin = await filesOf(options({ format: 'both' }), true, 1);
    expect(bin.result).toMatch(/disk full/);
    expect(bin.log).toEqual(['discard .velmar.1.part']);
  });
});
