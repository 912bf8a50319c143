// The album's PDF: one page per spread, its JPEG drawn over the whole page.
// pdf-lib builds the document; the file is written out while it is built.
// As each spread's JPEG is embedded, its streams (the image and the page's
// content), which never change again, are serialised into the file and
// dropped from the document, so the page holds one spread's image at a time
// whatever the album's length. The small dictionaries (pages, the page
// tree, the catalogue, the document information) stay in the document,
// where adding pages reads them, and are written at the end, followed by
// the cross-reference table and the trailer. The bytes
// go to the core in parts as binary of their own, never as one text of the
// whole file.
import {
  PDFCrossRefSection,
  PDFDocument,
  PDFHeader,
  PDFRawStream,
  PDFRef,
  PDFStream,
  PDFTrailer,
  PDFTrailerDict,
  type PDFObject,
} from 'pdf-lib';

/** Where the file's bytes go, in order. */
export interface ByteSink {
  write(bytes: Uint8Array): Promise<void>;
}

const NL = 10;
const ascii = (s: string) => new TextEncoder().encode(s);
const concat = (a: Uint8Array, b: Uint8Array) => {
  const out = new Uint8Array(a.length + b.length);
  out.set(a, 0);
  out.set(b, a.length);
  return out;
};

export class PdfStream {
  private doc!: PDFDocument;
  private offset = 0;
  private readonly offsets = new Map<number, { ref: PDFRef; at: number }>();
  private chain: Promise<void> = Promise.resolve();

  private constructor(private readonly sink: ByteSink) {}

  static async start(sink: ByteSink, producer: string): Promise<PdfStream> {
    const s = new PdfStream(sink);
    s.doc = await PDFDocument.create();
    s.doc.setProducer(producer);
    s.doc.setCreator(producer);
    const header = PDFHeader.forVersion(1, 7);
    const buf = new Uint8Array(header.sizeInBytes() + 2);
    const n = header.copyBytesInto(buf, 0);
    buf[n] = NL;
    buf[n + 1] = NL;
    s.emit(buf);
    return s;
  }

  /**
   * Adds a page of w × h points showing the JPEG, then writes out what is final.
   * With a bleed (in points) the page keeps its size, bleed included, and
   * marks the finished size as its trim box, so that a lab's preflight
   * reads the album's size rather than the sheet's.
   */
  async addJpegPage(jpeg: Uint8Array, w: number, h: number, bleed = 0): Promise<void> {
    const img = await this.doc.embedJpg(jpeg);
    const page = this.doc.addPage([w, h]);
    page.drawImage(img, { x: 0, y: 0, width: w, height: h });
    if (bleed > 0 && 2 * bleed < w && 2 * bleed < h) {
      page.setBleedBox(0, 0, w, h);
      page.setTrimBox(bleed, bleed, w - 2 * bleed, h - 2 * bleed);
    }
    await img.embed();
    this.flushStreams();
  }

  /** Writes the objects still held, the cross-reference table and the trailer. */
  async finish(): Promise<void> {
    const ctx = this.doc.context;
    for (const [ref, obj] of ctx.enumerateIndirectObjects()) this.writeObject(ref, obj);
    const xref = PDFCrossRefSection.create();
    for (const { ref, at } of [...this.offsets.values()].sort((a, b) => a.ref.objectNumber - b.ref.objectNumber)) xref.addEntry(ref, at);
    const xrefAt = this.offset;
    const trailerDict = PDFTrailerDict.of(
      ctx.obj({
        Size: ctx.largestObjectNumber + 1,
        Root: ctx.trailerInfo.Root,
        Info: ctx.trailerInfo.Info,
      }),
    );
    const trailer = PDFTrailer.forLastCrossRefSectionOffset(xrefAt);
    const buf = new Uint8Array(xref.sizeInBytes() + 1 + trailerDict.sizeInBytes() + 2 + trailer.sizeInBytes());
    let o = xref.copyBytesInto(buf, 0);
    buf[o++] = NL;
    o += trailerDict.copyBytesInto(buf, o);
    buf[o++] = NL;
    buf[o++] = NL;
    trailer.copyBytesInto(buf, o);
    this.emit(buf);
    await this.drain();
  }

  /** Resolves once every byte handed over so far has been written; rejects with the sink's failure. */
  drain(): Promise<void> {
    return this.chain;
  }

  get pages(): number {
    return this.doc.getPageCount();
  }

  private flushStreams(): void {
    for (const [ref, obj] of this.doc.context.enumerateIndirectObjects()) if (obj instanceof PDFStream) this.writeObject(ref, obj);
  }

  private writeObject(ref: PDFRef, obj: PDFObject): void {
    const head = ascii(`${ref.objectNumber} ${ref.generationNumber} obj\n`);
    const tail = ascii('\nendobj\n\n');
    this.offsets.set(ref.objectNumber, { ref, at: this.offset });
    if (obj instanceof PDFRawStream) {
      // A picture's bytes go out as they are, not copied (byte by byte)
      // into one buffer with the object's head: the same bytes in the file.
      obj.sizeInBytes();
      const dict = obj.dict;
      const open = ascii('\nstream\n');
      const start = new Uint8Array(head.length + dict.sizeInBytes() + open.length);
      start.set(head, 0);
      const n = dict.copyBytesInto(start, head.length);
      start.set(open, head.length + n);
      this.emit(start);
      this.emit(obj.getContents());
      this.emit(concat(ascii('\nendstream'), tail));
    } else {
      const buf = new Uint8Array(head.length + obj.sizeInBytes() + tail.length);
      buf.set(head, 0);
      const n = obj.copyBytesInto(buf, head.length);
      buf.set(tail, head.length + n);
      this.emit(buf);
    }
    this.doc.context.delete(ref);
  }

  private emit(bytes: Uint8Array): void {
    this.offset += bytes.length;
    const prev = this.chain;
    this.chain = prev.then(() => this.sink.write(bytes));
    // A failure is seen by whoever waits next; an unhandled rejection is not reported meanwhile.
    this.chain.catch(() => {});
  }
}

/**
 * A sink that sends bytes to `send` in parts of at most `partBytes`,
 * gathering small pieces into one part; `flush` sends what is gathered.
 * A part goes as the pieces it gathered, in order: the receiver joins them
 * where it copies them anyway.
 */
export class PartSink implements ByteSink {
  private parts: Uint8Array[] = [];
  private size = 0;
  constructor(
    private readonly send: (part: Uint8Array[]) => Promise<void>,
    private readonly partBytes: number,
  ) {}

  async write(bytes: Uint8Array): Promise<void> {
    let at = 0;
    while (at < bytes.length) {
      const take = Math.min(bytes.length - at, this.partBytes - this.size);
      this.parts.push(bytes.subarray(at, at + take));
      this.size += take;
      at += take;
      if (this.size >= this.partBytes) await this.flush();
    }
  }

  async flush(): Promise<void> {
    if (!this.size) return;
    const part = this.parts;
    this.parts = [];
    this.size = 0;
    await this.send(part);
  }
}
