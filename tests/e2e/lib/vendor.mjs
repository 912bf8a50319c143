// The loopback vendor server (build/velmar-test-vendor) for end-to-end runs,
// and the store fixtures it serves: catalogues, item packages and preview
// packs written into a folder in the layout the server reads.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { startLoopback } from './loopback.mjs';

export const sha256 = (buf) => crypto.createHash('sha256').update(buf).digest('hex');

/** A bundle: gzip of "VRB1" and records of u32 name length, name, u64 data length, data. */
export function bundle(records) {
  const parts = [Buffer.from('VRB1')];
  for (const [name, data] of records) {
    const n = Buffer.from(name, 'utf8');
    const d = Buffer.isBuffer(data) ? data : Buffer.from(data, 'utf8');
    const nl = Buffer.alloc(4);
    nl.writeUInt32LE(n.length);
    const dl = Buffer.alloc(8);
    dl.writeBigUInt64LE(BigInt(d.length));
    parts.push(nl, n, dl, d);
  }
  return zlib.gzipSync(Buffer.concat(parts));
}

let objCounter = 0;
/** A fresh 24-hex object name. */
export const newObj = () => (Date.now().toString(16) + (objCounter++).toString(16).padStart(8, '0')).padStart(24, '0').slice(-24);

/**
 * Writes one kind of the store into `folder`: its items (cat, id, files as
 * [path, data] pairs), packaged under items/, and preview packs per group
 * from `index` ([path, data] pairs, grouped by their first segment).
 */
export function writeKind(folder, kind, { version = 'v1', items = [], index = [] }) {
  const dir = path.join(folder, kind);
  fs.mkdirSync(path.join(dir, 'items'), { recursive: true });
  fs.mkdirSync(path.join(dir, 'previews'), { recursive: true });
  const records = items.map((it) => {
    const obj = it.obj ?? newObj();
    const pkg = bundle(it.files);
    fs.writeFileSync(path.join(dir, 'items', `${obj}.vri`), pkg);
    return {
      cat: it.cat,
      id: it.id,
      obj,
      ph: 'ph-1',
      size: pkg.length,
      sha256: sha256(pkg),
      files: it.files.map(([p, d]) => ({ path: p, size: Buffer.byteLength(d), sha256: sha256(d) })),
    };
  });
  const groups = new Map();
  for (const [p, d] of index) {
    const g = p.includes('/') ? p.slice(0, p.indexOf('/')) : '_';
    if (!groups.has(g)) groups.set(g, []);
    groups.get(g).push([p, d]);
  }
  const previews2 = {};
  for (const [g, recs] of groups) {
    const obj = newObj();
    const pack = bundle(recs);
    fs.writeFileSync(path.join(dir, 'previews', `${obj}.vrp`), pack);
    previews2[g] = { obj, size: pack.length, sha256: sha256(pack) };
  }
  const catalog = { format: 3, kind, version, cats: [], index: null, items: records, previews2 };
  fs.writeFileSync(path.join(dir, 'catalog.json'), JSON.stringify(catalog));
  return catalog;
}

/**
 * Writes one kind's pack for the pack server into `folder`: its files
 * ([path, data, bundle name] triples) grouped into one bundle per name, and
 * the manifest listing them.
 */
export function writePack(folder, kind, { version = 'v1', files = [] }) {
  const groups = new Map();
  for (const [p, d, b] of files) {
    if (!groups.has(b)) groups.set(b, []);
    groups.get(b).push([p, d]);
  }
  const bundles = [];
  fs.mkdirSync(path.join(folder, 'packs', 'bundles'), { recursive: true });
  for (const [name, recs] of groups) {
    const b = bundle(recs);
    fs.writeFileSync(path.join(folder, 'packs', 'bundles', name), b);
    bundles.push({ name, sha256: sha256(b) });
  }
  const manifest = {
    kind,
    version,
    files: files.map(([p, d, b]) => ({ path: p, sha256: sha256(Buffer.isBuffer(d) ? d : Buffer.from(d, 'utf8')), bundle: b })),
    bundles,
  };
  fs.mkdirSync(path.join(folder, 'packs', kind), { recursive: true });
  fs.writeFileSync(path.join(folder, 'packs', kind, 'manifest.json'), JSON.stringify(manifest));
  return manifest;
}

/**
 * Starts the vendor server on `folder`; resolves {base, token, counts()}.
 * `delays` maps a route ("pack_bundle", "item", …) to a pause before each of its answers.
 */
export async function startVendor(ctx, buildDir, folder, token = 'e2e-token', delays = {}) {
  const args = ['--folder', folder, '--token', token];
  for (const [route, ms] of Object.entries(delays)) args.push('--delay', `${route}=${ms}`);
  return { ...(await startLoopback(ctx, path.join(buildDir, 'velmar-test-vendor'), args)), token };
}
