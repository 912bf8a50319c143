// Every character the interface can show has a font in the UI font stack:
// the dictionary's English and Vietnamese texts and every text written into
// the UI's sources. Coverage is asked of fontconfig, the font matching the
// web view itself uses, so a character no named font draws is caught here
// instead of showing as an empty box.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';
import { DICTIONARY_ENTRIES } from '../i18n/dictionary';

const UI = path.resolve(__dirname, '..');

/** The families of `--ui-font`, unquoted, in order. */
function uiFontStack(): string[] {
  const css = fs.readFileSync(path.join(__dirname, 'base.css'), 'utf8');
  const value = /--ui-font:\s*([^;]+);/.exec(css)?.[1];
  if (!value) throw new Error('base.css declares no --ui-font');
  return value.split(',').map((f) => f.trim().replace(/^(["'])(.*)\1$/, '$2'));
}

// CSS keywords that name no font of their own: what they stand for is the
// machine's choice, so coverage is counted on the named families only.
const GENERIC = new Set(['system-ui', '-apple-system', 'sans-serif', 'serif', 'monospace', 'ui-sans-serif']);

/** The texts of every string, template and JSX text in the UI's own sources. */
function sourceTexts(): string[] {
  const texts: string[] = [];
  const files = fs
    .readdirSync(UI, { recursive: true, encoding: 'utf8' })
    .filter((f) => /\.(ts|tsx)$/.test(f) && !/\.(test|bench)\.tsx?$/.test(f));
  for (const f of files) {
    const kind = f.endsWith('.tsx') ? ts.ScriptKind.TSX : ts.ScriptKind.TS;
    const sf = ts.createSourceFile(f, fs.readFileSync(path.join(UI, f), 'utf8'), ts.ScriptTarget.Latest, false, kind);
    const visit = (n: ts.Node) => {
      if (ts.isStringLiteralLike(n) || ts.isTemplateHead(n) || ts.isTemplateMiddle(n) || ts.isTemplateTail(n) || ts.isJsxText(n)) texts.push(n.text);
      n.forEachChild(visit);
    };
    visit(sf);
  }
  return texts;
}

// Control, format and separator characters and variation selectors are not
// drawn as glyphs of their own; a space is drawn by any font.
const UNDRAWN = /[\p{Cc}\p{Cf}\p{Z}\uFE00-\uFE0F]/u;

function charactersOf(texts: Iterable<string>): string[] {
  const out = new Set<string>();
  for (const t of texts) for (const c of t) if (!UNDRAWN.test(c)) out.add(c);
  return [...out].sort((a, b) => a.codePointAt(0)! - b.codePointAt(0)!);
}

/** fontconfig's charset text ("20-7e a0 ...", hex) as a membership test. */
function parseCharset(text: string): (cp: number) => boolean {
  const ranges = text
    .trim()
    .split(/\s+/)
    .filter(Boolean)
    .map((r) => {
      const [lo, hi = lo] = r.split('-');
      return [parseInt(lo!, 16), parseInt(hi!, 16)] as const;
    });
  return (cp) => ranges.some(([lo, hi]) => cp >= lo && cp <= hi);
}

const sameFamily = (a: string, b: string) => a.replace(/\s+/g, '').toLowerCase() === b.replace(/\s+/g, '').toLowerCase();

/**
 * The upright regular faces fontconfig knows, each with its family names and
 * charset; one process for all of them. Null where fontconfig is absent.
 */
function regularFaces(): { families: string[]; covers: (cp: number) => boolean }[] | null {
  let out: string;
  try {
    out = execFileSync('fc-list', ['--format', '%{family}\\t%{charset}\\n', ':weight=regular:slant=roman'], {
      encoding: 'utf8',
      maxBuffer: 64 << 20,
    });
  } catch (e) {
    if ((e as NodeJS.ErrnoException).code === 'ENOENT') return null;
    throw e;
  }
  return out
    .split('\n')
    .filter(Boolean)
    .map((line) => {
      const [names = '', charset = ''] = line.split('\t');
      return { families: names.split(/(?<!\\),/).map((n) => n.replace(/\\(.)/g, '$1')), covers: parseCharset(charset) };
    });
}

const faces = regularFaces();
const hex = (c: string) => `U+${c.codePointAt(0)!.toString(16).toUpperCase().padStart(4, '0')}`;

describe('the UI font stack', () => {
  it('parses fontconfig charsets', () => {
    const covers = parseCharset('20-7e a0 1ea0-1ef9\n');
    expect([0x20, 0x7e, 0x7f, 0xa0, 0xa1, 0x1ea0, 0x1ef9, 0x1efa].map(covers)).toEqual([
      true, true, false, true, false, true, true, false,
    ]);
  });

  it('finds the texts of the dictionary and of the sources, symbols and Vietnamese marks included', () => {
    const chars = new Set(charactersOf([...DICTIONARY_ENTRIES.flat(), ...sourceTexts()]));
    // A sample of what must be there: the start screen's full-width plus,
    // Vietnamese letters with stacked marks, dashes, the ellipsis and the
    // key-cap symbols of the shortcut names.
    for (const c of ['＋', 'ệ', 'Ữ', 'đ', '—', '–', '…', '·', '→', '⌘', '⌥', '⇧', '★', '⌓'])
      expect(chars.has(c), `${c} ${hex(c)}`).toBe(true);
    expect([...chars].filter((c) => UNDRAWN.test(c))).toEqual([]);
  });

  it.skipIf(faces === null)('has a font for every character the interface shows', () => {
    const named = uiFontStack().filter((f) => !GENERIC.has(f.toLowerCase()));
    const stack = faces!.filter((face) => face.families.some((f) => named.some((n) => sameFamily(f, n))));
    const chars = charactersOf([...DICTIONARY_ENTRIES.flat(), ...sourceTexts()]);
    const missing = chars.filter((c) => !stack.some((face) => face.covers(c.codePointAt(0)!)));
    expect(
      missing.map((c) => `${hex(c)} ${c}`),
      `no font of ${named.join(', ')} draws these; scripts/setup-system.sh installs the fonts`,
    ).toEqual([]);
  });
});

if (faces === null) console.warn('fontStack.test: fontconfig (fc-list) is not installed; the coverage check is skipped');
