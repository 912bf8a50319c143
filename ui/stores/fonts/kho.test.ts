import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { translateUi } from '../../i18n';
import { setInvokeForTests } from '../../platform/bridge';
import { useKhoNotice } from '../store';
import {
  groupByFile,
  initLocalFonts,
  khoFileFor,
  khoFontNameForFile,
  khoFontNote,
  khoServesExactly,
  loadKhoFonts,
  localFontCatalog,
  resetKhoFonts,
  setKhoFontCatalog,
  suggestFont,
} from './kho';
import { ensureFonts, missingAmong } from './loading';
import { hasExactStoreFace, isSubstituteFont, registerLocalFaces, resetFontRegistry, setFontEnvironment, useKhoFontsVersion } from './registry';
import { useFontIndex } from './store';
import { entry, fakeCore, fakeFontEnvironment } from './testing';
import type { KhoFontCatalog } from '../../model/fonts/types';

let fake: ReturnType<typeof fakeFontEnvironment>;
let clock = 1_000_000;

beforeEach(() => {
  fake = fakeFontEnvironment();
  setFontEnvironment(fake.env);
  resetKhoFonts(() => clock);
});

afterEach(() => {
  setInvokeForTests(null);
  setFontEnvironment(null);
  resetFontRegistry();
  resetKhoFonts();
  useFontIndex.setState({ index: [], fonts: [] });
  useKhoNotice.setState({ text: null });
  vi.restoreAllMocks();
});

const catalog = (names: KhoFontCatalog['names'], lookup: KhoFontCatalog['lookup'] = {}): KhoFontCatalog => ({ version: 'v1', names, lookup, files: [] });

const gotham = catalog(
  {
    'SVN-Gotham': { file: 'Montserrat-Regular.ttf', status: 'THIẾU', sub: { kind: 'similar', why: 'same geometric shapes' } },
    Montserrat: { file: 'Montserrat-Regular.ttf', status: 'CÓ' },
    'Great Vibes': { file: 'GreatVibes.otf', status: 'CÓ' },
  },
  { montserratregular: 'Montserrat-Regular.ttf', pinyonscript: 'PinyonScript.ttf' },
);

describe('the store catalogue', () => {
  beforeEach(() => setKhoFontCatalog(gotham));

  test.each([
    ['the name itself', 'SVN-Gotham', { file: 'Montserrat-Regular.ttf', exact: false }],
    ['through the font key', 'svn gotham', { file: 'Montserrat-Regular.ttf', exact: false }],
    ['a real font', 'Montserrat', { file: 'Montserrat-Regular.ttf', exact: true }],
    ['a name only in the look-up table is exact', 'Pinyon Script', { file: 'PinyonScript.ttf', exact: true }],
    ['an unknown name', 'Zapfino', null],
    ['a prototype key is no entry', '__proto__', null],
  ])('file for %s', (_, name, want) => {
    expect(khoFileFor(name)).toEqual(want);
  });

  test('names group by file in first-seen order', () => {
    expect([...groupByFile(['Great Vibes', 'svn-gotham', 'Zapfino', 'Montserrat'])]).toEqual([
      ['GreatVibes.otf', [{ name: 'Great Vibes', exact: true }]],
      ['Montserrat-Regular.ttf', [{ name: 'svn-gotham', exact: false }, { name: 'Montserrat', exact: true }]],
    ]);
  });

  test('a file is named by its first real entry, letter case aside', () => {
    expect(khoFontNameForFile('montserrat-regular.TTF')).toBe('Montserrat');
    expect(khoFontNameForFile('PinyonScript.ttf')).toBeNull();
  });

  test('a stand-in has a note naming its file; a real font has none', () => {
    expect(khoFontNote('SVN-Gotham')).toBe(translateUi("Substitute font: {file} (the original font isn't in the Velmar library)", { file: 'Montserrat-Regular' }));
    expect(khoFontNote('Montserrat')).toBeNull();
    expect(khoFontNote('')).toBeNull();
  });

  test('a stand-in suggests the real name of its file with the reason; others an installed similar font', () => {
    expect(suggestFont('SVN-Gotham', () => false)).toEqual({ font: 'Montserrat', why: 'same geometric shapes' });
    const installed = (f: string) => f === 'Allura' || f === 'Great Vibes';
    expect(suggestFont('Wedding Script Pro', installed)).toEqual({ font: 'Great Vibes', why: translateUi('a similar font installed on this computer') });
    expect(suggestFont('Wedding Script Pro', () => false)).toBeNull();
    expect(suggestFont('', () => true)).toBeNull();
  });

  test('a stand-in whose file has no real entry suggests the file name the look-up knows', () => {
    setKhoFontCatalog(catalog({ Old: { file: 'PinyonScript.ttf', status: 'THIẾU' } }, { pinyonscript: 'PinyonScript.ttf' }));
    expect(suggestFont('Old', () => false)).toEqual({ font: 'PinyonScript', why: '' });
  });
});

/** A `kho_font_data` that answers when told to, recording how many run at once. */
function deferredStore() {
  const waiting: Array<{ file: string; answer: (v: string) => void; fail: (e: Error) => void }> = [];
  let running = 0;
  const peaks: number[] = [];
  const calls = fakeCore({
    kho_font_data: (a) =>
      new Promise<string>((answer, fail) => {
        running++;
        peaks.push(running);
        waiting.push({
          file: a.file as string,
          answer: (v) => (running--, answer(v)),
          fail: (e) => (running--, fail(e)),
        });
      }),
  });
  const settle = async () => {
    while (waiting.length) {
      for (const w of waiting.splice(0)) w.answer(`data:font/ttf;base64,${btoa(w.file)}`);
      await new Promise((r) => setTimeout(r, 0));
    }
  };
  return { calls, waiting, peaks, settle };
}

describe('loading store files', () => {
  const tenFonts = catalog(Object.fromEntries(Array.from({ length: 10 }, (_, i) => [`Font ${i}`, { file: `f${i}.ttf`, status: 'CÓ' }])));

  test('ten files load four at a time: each batch waits for all of its loads', async () => {
    setKhoFontCatalog(tenFonts);
    const s = deferredStore();
    const done = loadKhoFonts(Array.from({ length: 10 }, (_, i) => `Font ${i}`));
    const batches: string[][] = [];
    while (s.calls.length < 10 || s.waiting.length) {
      await new Promise((r) => setTimeout(r, 0));
      if (!s.waiting.length) continue;
      batches.push(s.waiting.map((w) => w.file));
      // The last load of a batch holds the next batch back.
      const [last, ...first] = [...s.waiting].reverse();
      s.waiting.length = 0;
      for (const w of first) w.answer('data:font/ttf;base64,AA');
      await new Promise((r) => setTimeout(r, 0));
      expect(s.waiting).toEqual([]);
      last!.answer('data:font/ttf;base64,AA');
    }
    await done;
    expect(batches).toEqual([
      ['f0.ttf', 'f1.ttf', 'f2.ttf', 'f3.ttf'],
      ['f4.ttf', 'f5.ttf', 'f6.ttf', 'f7.ttf'],
      ['f8.ttf', 'f9.ttf'],
    ]);
    expect(Math.max(...s.peaks)).toBe(4);
    expect(useFontIndex.getState().fonts.map((f) => f.family)).toEqual(Array.from({ length: 10 }, (_, i) => `Font ${i}`));
    expect(useKhoFontsVersion.getState().v).toBe(10);
  });

  test('a store face replaces the local faces of its name and marks it exact or not', async () => {
    setKhoFontCatalog(gotham);
    const s = deferredStore();
    await registerLocalFaces('data:font/ttf;base64,local', ['Montserrat']);
    expect(fake.families()).toEqual(['Montserrat']);
    const done = loadKhoFonts(['Montserrat', 'SVN-Gotham']);
    await s.settle();
    await done;
    expect(fake.families().sort()).toEqual(['Montserrat', 'SVN-Gotham']);
    expect(hasExactStoreFace('Montserrat')).toBe(true);
    expect(hasExactStoreFace('SVN-Gotham')).toBe(false);
    expect(isSubstituteFont('SVN-Gotham')).toBe(true);
    // Both names came from one file, loaded once.
    expect(s.calls.map((c) => c.args.file)).toEqual(['Montserrat-Regular.ttf']);
  });

  test('a second request for a file in flight joins the first', async () => {
    setKhoFontCatalog(gotham);
    const s = deferredStore();
    const a = loadKhoFonts(['Great Vibes']);
    const b = loadKhoFonts(['Great Vibes']);
    await s.settle();
    await Promise.all([a, b]);
    expect(s.calls).toHaveLength(1);
  });

  test('"OFFLINE" pauses every store load for 60 seconds, then the file is tried again', async () => {
    setKhoFontCatalog(gotham);
    let answer: () => Promise<string> = () => Promise.reject(new Error('Error: OFFLINE'));
    const calls = fakeCore({ kho_font_data: () => answer() });
    await loadKhoFonts(['Great Vibes']);
    clock += 59_999;
    await loadKhoFonts(['Great Vibes', 'Montserrat']);
    expect(calls).toHaveLength(1);
    clock += 1;
    answer = async () => 'data:font/ttf;base64,AA';
    await loadKhoFonts(['Great Vibes']);
    expect(calls).toHaveLength(2);
    expect(hasExactStoreFace('Great Vibes')).toBe(true);
  });

  test('any other failure is final for that file; the daily quota only shows its notice', async () => {
    setKhoFontCatalog(gotham);
    const calls = fakeCore({ kho_font_data: (a) => Promise.reject(new Error(a.file === 'GreatVibes.otf' ? 'NOT_FOUND' : 'KHO_QUOTA')) });
    await loadKhoFonts(['Great Vibes', 'Montserrat']);
    await loadKhoFonts(['Great Vibes', 'Montserrat']);
    expect(calls.map((c) => c.args.file)).toEqual(['GreatVibes.otf', 'Montserrat-Regular.ttf', 'Montserrat-Regular.ttf']);
    expect(useKhoNotice.getState().text).toBe(translateUi('Many fonts were downloaded today — some text uses substitute fonts until tomorrow.'));
  });

  test('a store font that failed does not count as installed, before an export or anywhere', async () => {
    setKhoFontCatalog(gotham);
    fakeCore({ kho_font_data: () => Promise.reject(new Error('KHO_STALE')) });
    expect(khoServesExactly('Great Vibes')).toBe(true);
    await loadKhoFonts(['Great Vibes']);
    expect(khoServesExactly('Great Vibes')).toBe(false);
    expect(missingAmong(['Great Vibes'], [entry('Lato', 'Lato-Regular')])).toEqual(['Great Vibes']);
  });

  test('a face the web view refuses is warned about and its name never asked for again', async () => {
    setKhoFontCatalog(gotham);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const calls = fakeCore({
      kho_font_data: async () => 'data:font/ttf;base64,broken',
      load_fonts: () => [],
    });
    const index = [entry('Lato', 'Lato-Regular')];
    await ensureFonts(['Great Vibes'], index);
    await ensureFonts(['Great Vibes'], index);
    expect(calls.filter((c) => c.cmd === 'kho_font_data')).toHaveLength(1);
    expect(warn).toHaveBeenCalledWith('kho font "Great Vibes" bị từ chối (file hỏng?)');
  });

  test('without a catalogue nothing is asked', async () => {
    const calls = fakeCore({});
    await loadKhoFonts(['Great Vibes']);
    expect(calls).toEqual([]);
  });
});

describe('the older setup: a font folder beside the layout library', () => {
  test('the font list and its aliases make a catalogue', () => {
    const list = {
      fonts: [
        { name: 'Real', file: 'Real.ttf', postscriptName: 'Real-Regular', family: 'Real Family' },
        { name: 'Aliased', file: '', status: '' },
        { name: 'NoFile' },
        { name: 'Stated', file: 'S.ttf', status: 'THIẾU' },
      ],
    };
    const aliases = { Aliased: { file: 'Real.ttf', kind: 'similar', why: 'close' }, Extra: { file: 'E.ttf', why: 'only alias' }, Bad: 3 };
    const c = localFontCatalog(list, aliases);
    expect(c.version).toBe('local');
    expect(c.names).toEqual({
      Real: { file: 'Real.ttf', status: 'CÓ' },
      Aliased: { file: 'Real.ttf', status: 'THIẾU', sub: { kind: 'similar', why: 'close' } },
      Stated: { file: 'S.ttf', status: 'THIẾU' },
      Extra: { file: 'E.ttf', status: 'THIẾU', sub: { kind: undefined, why: 'only alias' } },
    });
    expect(c.lookup).toEqual({ real: 'Real.ttf', realregular: 'Real.ttf', realfamily: 'Real.ttf', aliased: 'Real.ttf', stated: 'S.ttf' });
  });

  test.each([
    ['a trailing separator is ignored', '/lib/layouts/', '/lib/font/fonts.json'],
    ['backslashes when the path has one', 'D:\\lib\\layouts', 'D:\\lib\\font\\fonts.json'],
  ])('%s', async (_, folder, want) => {
    const calls = fakeCore({
      read_layout_json: (a) => {
        if (String(a.path).endsWith('fonts.json')) return JSON.stringify({ fonts: [{ name: 'Local One', file: 'One.ttf' }] });
        throw new Error('Đọc layout lỗi: No such file');
      },
      load_fonts: (a) => [{ family: 'x', postscript: 'x', dataUri: `data:font/ttf;base64,${btoa(String((a.paths as string[])[0]))}`, hasVietnamese: true, file: 'One.ttf' }],
    });
    expect(await initLocalFonts(folder)).toBe(true);
    expect(calls[0]!.args.path).toBe(want);
    await loadKhoFonts(['Local One']);
    const loaded = calls.find((c) => c.cmd === 'load_fonts')!.args.paths as string[];
    expect(loaded).toEqual([want.replace('fonts.json', 'One.ttf')]);
  });

  test.each([[''], ['/layouts'], [null]])('no parent folder in %j: not in use', async (folder) => {
    const calls = fakeCore({});
    expect(await initLocalFonts(folder)).toBe(false);
    expect(calls).toEqual([]);
  });

  test('a file name that would leave the font folder is never read', async () => {
    const calls = fakeCore({
      read_layout_json: () => JSON.stringify({ fonts: [{ name: 'Escape', file: '../../etc/x.ttf' }, { name: 'Rooted', file: '/etc/y.ttf' }] }),
      load_fonts: () => [],
    });
    expect(await initLocalFonts('/lib/layouts')).toBe(true);
    await loadKhoFonts(['Escape', 'Rooted']);
    expect(calls.filter((c) => c.cmd === 'load_fonts')).toEqual([]);
  });
});
