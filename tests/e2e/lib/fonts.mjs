// Font fixtures for the end-to-end tests: an installed font file given
// other names, so that a test can install a font of a family the machine
// does not have (its name table is replaced; the glyphs stay).
import fs from 'node:fs';

function utf16be(text) {
  const b = Buffer.alloc(text.length * 2);
  for (let i = 0; i < text.length; i++) b.writeUInt16BE(text.charCodeAt(i), i * 2);
  return b;
}

/** A name table (format 0) with Windows Unicode records for the family, style, full and PostScript names. */
function nameTable(family, postscript) {
  const names = [
    [1, family],
    [2, 'Regular'],
    [4, `${family} Regular`],
    [6, postscript],
  ].map(([id, text]) => [id, utf16be(text)]);
  const head = Buffer.alloc(6 + 12 * names.length);
  head.writeUInt16BE(0, 0);
  head.writeUInt16BE(names.length, 2);
  head.writeUInt16BE(head.length, 4);
  let offset = 0;
  names.forEach(([id, bytes], i) => {
    const r = 6 + 12 * i;
    head.writeUInt16BE(3, r);
    head.writeUInt16BE(1, r + 2);
    head.writeUInt16BE(0x409, r + 4);
    head.writeUInt16BE(id, r + 6);
    head.writeUInt16BE(bytes.length, r + 8);
    head.writeUInt16BE(offset, r + 10);
    offset += bytes.length;
  });
  return Buffer.concat([head, ...names.map(([, b]) => b)]);
}

function checksum(buf) {
  const padded = Buffer.concat([buf, Buffer.alloc((4 - (buf.length % 4)) % 4)]);
  let sum = 0;
  for (let i = 0; i < padded.length; i += 4) sum = (sum + padded.readUInt32BE(i)) >>> 0;
  return sum;
}

/** The bytes of a TrueType file with its name table replaced. */
export function renamedFont(srcPath, family, postscript) {
  const src = fs.readFileSync(srcPath);
  const tables = src.readUInt16BE(4);
  const out = Buffer.concat([src, Buffer.alloc((4 - (src.length % 4)) % 4)]);
  const table = nameTable(family, postscript);
  for (let i = 0; i < tables; i++) {
    const rec = 12 + 16 * i;
    if (out.toString('latin1', rec, rec + 4) !== 'name') continue;
    out.writeUInt32BE(checksum(table), rec + 4);
    out.writeUInt32BE(out.length, rec + 8);
    out.writeUInt32BE(table.length, rec + 12);
    return Buffer.concat([out, table]);
  }
  throw new Error(`${srcPath} has no name table`);
}
