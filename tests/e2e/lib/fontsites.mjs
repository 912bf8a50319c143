// A loopback stand-in for the web-font services and the two font-sharing
// sites, started inside the test (node:http) for VELMAR_TEST_WEBFONT_BASE
// and VELMAR_TEST_SHAREFONT_BASE: the font-metadata lookup, the style sheet
// and the font files of the web fonts it is given, and the sites' search
// pages and font packs (ZIP archives) of the packs it is given. An answer
// can be held until the test lets it go, so that a download is seen running.
import http from 'node:http';
import zlib from 'node:zlib';

/** A ZIP archive of stored (uncompressed) entries: [name, bytes] pairs. */
export function zipOf(entries) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const [name, data] of entries) {
    const n = Buffer.from(name, 'utf8');
    const crc = zlib.crc32(data) >>> 0;
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(data.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(n.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(data.length, 20);
    central.writeUInt32LE(data.length, 24);
    central.writeUInt16LE(n.length, 28);
    central.writeUInt32LE(offset, 42);
    locals.push(local, n, data);
    centrals.push(central, n);
    offset += local.length + n.length + data.length;
  }
  const dir = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(dir.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, dir, end]);
}

const html = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;');

/**
 * Starts the server. `webFonts` maps a family to its TrueType bytes (one
 * regular style, Vietnamese); `packs` maps a DaFont slug to {name, license,
 * files: [[name, bytes]]}. Resolves {base, requests(), hold(path)}: `hold`
 * keeps the answers of a path back until the function it answers is called,
 * and `requests()` lists "path?query" of every request so far.
 */
export async function startFontSites(ctx, { webFonts = {}, packs = {} }) {
  const seen = [];
  const holds = new Map();
  const families = new Map(Object.entries(webFonts).map(([f, bytes]) => [f.toLowerCase(), { family: f, bytes }]));
  const fileOf = (family) => `/s/${family.toLowerCase().replace(/\s+/g, '')}/v1/${family.replace(/\s+/g, '')}-400.ttf`;

  const answer = (req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const q = url.searchParams;
    const send = (status, type, body) => {
      res.writeHead(status, { 'Content-Type': type, 'Content-Length': Buffer.byteLength(body) });
      res.end(body);
    };
    if (url.pathname === '/v1/fonts') {
      const f = families.get((q.get('family') ?? '').toLowerCase());
      const rows = f ? [{ id: f.family.toLowerCase(), family: f.family, subsets: ['latin', 'vietnamese'], weights: [400], styles: ['normal'], category: 'serif', license: 'OFL-1.1', type: 'google' }] : [];
      return send(200, 'application/json', JSON.stringify(rows));
    }
    if (url.pathname === '/css2') {
      const f = families.get((q.get('family') ?? '').split(':')[0].toLowerCase());
      if (!f) return send(400, 'text/plain', 'no such family');
      // The style sheet names the real file host, as the service does; the test base stands for it.
      return send(200, 'text/css', `@font-face { font-family: '${f.family}'; src: url(https://fonts.gstatic.com${fileOf(f.family)}) format('truetype'); }`);
    }
    for (const f of families.values()) if (url.pathname === fileOf(f.family)) return send(200, 'font/ttf', f.bytes);
    if (url.pathname === '/search.php') {
      const blocks = Object.entries(packs).map(
        ([slug, p]) =>
          `<div class="lv1left dfbg"><strong>${html(p.name)}</strong> by <a href="/x">e2e</a></div>` +
          `<div class="dlbox"><a class="dl" href="//dl.dafont.com/dl/?f=${slug}">Download</a></div>` +
          `<a href="/faq.php#copyright">${html(p.license)}</a>`,
      );
      return send(200, 'text/html', `<html><body>${blocks.join('\n')}</body></html>`);
    }
    if (url.pathname === '/search.html') return send(200, 'text/html', '<html><body>No results</body></html>');
    if (url.pathname === '/dl/' && packs[q.get('f')]) return send(200, 'application/zip', zipOf(packs[q.get('f')].files));
    return send(404, 'text/plain', 'not found');
  };

  const server = http.createServer((req, res) => {
    seen.push(req.url);
    const path = new URL(req.url, 'http://127.0.0.1').pathname;
    const hold = holds.get(path);
    if (hold) {
      hold.waiting.push(() => answer(req, res));
      hold.arrived();
      return;
    }
    answer(req, res);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  ctx.cleanup(() => {
    for (const h of holds.values()) h.release();
    server.closeAllConnections?.();
    return new Promise((resolve) => server.close(() => resolve()));
  });
  return {
    base: `http://127.0.0.1:${server.address().port}`,
    requests: () => [...seen],
    /** Holds the answers of `path`; answers {arrived: a promise of the first request, release()}. */
    hold(path) {
      let arrived;
      const h = { waiting: [], arrivedPromise: new Promise((r) => (arrived = r)) };
      h.arrived = arrived;
      h.release = () => {
        holds.delete(path);
        for (const go of h.waiting.splice(0)) go();
      };
      holds.set(path, h);
      return { arrived: h.arrivedPromise, release: h.release };
    },
  };
}
