// Names and paths of library files made from what the user types: cleaning,
// slugs, joining to a folder, numbered names and the labels of Mine's
// sub-folders. Pure functions.

const RESERVED = /[\\/:*?"<>|]/g;

/** A user-typed name made safe as a file name; `fallback` when nothing is left. */
export function cleanName(name: string, fallback: string): string {
  const out = name.replace(RESERVED, '_').trim();
  return out === '' ? fallback : out;
}

/** A short ASCII form of a name: lower case, dashes between words, at most 40 characters. */
export function slugOf(text: string): string {
  const out = text
    .normalize('NFD')
    .replace(/\p{M}/gu, '')
    .replace(/đ/g, 'd')
    .replace(/Đ/g, 'D')
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '')
    .slice(0, 40);
  return out === '' ? 'mau' : out;
}

/** The separator a folder path uses: "\" when it holds one, else "/". */
export const separatorOf = (folder: string) => (folder.includes('\\') ? '\\' : '/');

/** A name joined to a folder with the folder's own separator. */
export function joinFolder(folder: string, name: string): string {
  return folder.replace(/[\\/]+$/, '') + separatorOf(folder) + name;
}

/** The last component of a path. */
export const baseNameOf = (path: string) => path.split(/[\\/]/).pop() ?? path;

/** A file name without its last extension. */
export function stemOf(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

const escapeRe = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** The highest N among names of the form "{base} N" (optionally followed by "(k)"), 0 when none. */
export function highestNumber(base: string, names: Iterable<string>): number {
  const re = new RegExp(`^${escapeRe(base.trim())}\\s+(\\d+)(?:\\s*\\(\\d+\\))?$`, 'i');
  let max = 0;
  for (const n of names) {
    const m = re.exec(n.trim());
    if (m) max = Math.max(max, Number(m[1]));
  }
  return max;
}

/** The next numbered name after those in use: "{base} {N+1}", N padded to `width` digits. */
export function nextNumberedName(base: string, names: Iterable<string>, width = 1): string {
  return `${base.trim()} ${String(highestNumber(base, names) + 1).padStart(width, '0')}`;
}

/** The base of a numbered name: the name without a trailing blank and digits. */
export function numberedBase(name: string): string {
  const t = name.trim();
  const cut = t.replace(/\s+\d+$/, '');
  return cut === '' ? t : cut;
}

/** `base`, or "{base} (n)" with the first n from 2 whose lower-case form is not taken. */
export function uniqueName(base: string, takenLower: ReadonlySet<string>): string {
  if (!takenLower.has(base.toLowerCase())) return base;
  for (let n = 2; ; n++) {
    const c = `${base} (${n})`;
    if (!takenLower.has(c.toLowerCase())) return c;
  }
}

const SIZED = /^(cover|layout)[-_ ]+(\d+)\s*x\s*(\d+)$/i;

/** "Cover W×H" / "Album W×H" for a sized cover or layout folder name, else undefined. */
export function sizedLabel(name: string, tr: (text: string, values?: Record<string, unknown>) => string): string | undefined {
  const m = SIZED.exec(name.trim());
  if (!m) return undefined;
  const size = `${m[2]}×${m[3]}`;
  return m[1]!.toLowerCase() === 'cover' ? tr('Cover {size}', { size }) : tr('Album {size}', { size });
}

/** A folder name as words: dashes and underscores as blanks, each word capitalised. */
export function wordsLabel(name: string): string {
  return name
    .replace(/[-_]+/g, ' ')
    .toLowerCase()
    .replace(/(^|\s)(\S)/g, (_, a: string, b: string) => a + b.toUpperCase());
}

/** The label of one of Mine's sub-folders. */
export function mineSubLabel(sub: string, tr: (text: string, values?: Record<string, unknown>) => string): string {
  if (sub === 'psc') return tr('Reportage');
  if (sub === 'social') return tr('Social media');
  return sizedLabel(sub, tr) ?? wordsLabel(sub);
}
