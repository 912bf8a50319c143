import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { useAlbum } from '../album/albumStore';
import { useHealth } from '../album/health';
import type { Spread } from '../../model/document/types';
import { setInvokeForTests } from '../../platform/bridge';
import { drawnFontNames } from './albumNames';
import { ensureAlbumFonts, ensureFonts, loadSystemFonts, missingAmong, recheckHealthFonts, setKhoExactCheck, setKhoFontProvider } from './loading';
import { isSubstituteFont, registerStoreFaces, resetFontRegistry, setFontEnvironment } from './registry';
import { useFontIndex } from './store';
import { entry, fakeCore, fakeFontEnvironment, loadedFrom } from './testing';
import type { ScannedFont } from '../../model/fonts/types';

let fake: ReturnType<typeof fakeFontEnvironment>;

beforeEach(() => {
  fake = fakeFontEnvironment();
  setFontEnvironment(fake.env);
});

afterEach(() => {
  setInvokeForTests(null);
  setFontEnvironment(null);
  setKhoFontProvider(null);
  setKhoExactCheck(null);
  resetFontRegistry();
  useFontIndex.setState({ index: [], fonts: [] });
  useAlbum.setState({ spreads: [] });
  useHealth.setState({ missingFonts: [] });
});

/** A core whose `load_fonts` answers from the index. */
function coreOf(index: readonly ScannedFont[]) {
  return fakeCore({ load_fonts: (a) => (a.paths as string[]).map((p) => loadedFrom(index, p)) });
}

const loadedPaths = (calls: ReturnType<typeof fakeCore>) => calls.filter((c) => c.cmd === 'load_fonts').map((c) => c.args.paths);

const spreadWith = (texts: Array<{ font?: string; runs?: unknown[]; id?: string }>, extra: Partial<Spread> = {}): Spread =>
  ({
    id: 's1',
    templateId: '',
    imageIds: [],
    transforms: {},
    textEdits: {},
    addedTexts: texts.map((t, i) => ({ id: t.id ?? `t${i}`, content: 'x', sizeFrac: 0.05, x: 0, y: 0, ...t })),
    ...extra,
  }) as Spread;

describe('ensureFonts', () => {
  const montserrat = [entry('Montserrat', 'Montserrat-Bold'), entry('Montserrat', 'Montserrat-Regular'), entry('Montserrat', 'Montserrat-SemiBold')];

  test('a family loads its regular file under its PostScript name and the family; the bold file stays on disk', async () => {
    const calls = coreOf(montserrat);
    const got = await ensureFonts(['Montserrat'], montserrat);
    expect(loadedPaths(calls)).toEqual([['/fonts/Montserrat-Regular.ttf']]);
    expect(got.map((f) => f.postscript)).toEqual(['Montserrat-Regular']);
    expect(fake.families()).toEqual(['Montserrat-Regular', 'Montserrat']);
  });

  test('names served by one file share one load; a name already registered is not loaded again', async () => {
    const calls = coreOf(montserrat);
    await ensureFonts(['Montserrat SemiBold', 'Montserrat-SemiBold', 'Montserrat'], montserrat);
    expect(loadedPaths(calls)).toEqual([['/fonts/Montserrat-SemiBold.ttf', '/fonts/Montserrat-Regular.ttf']]);
    await ensureFonts(['montserrat semibold', 'Montserrat'], montserrat);
    expect(loadedPaths(calls)).toHaveLength(1);
  });

  test('a missing font is drawn in the first installed substitute, registered under its own name', async () => {
    const index = [entry('Allison', 'Allison-Regular'), entry('Great Vibes', 'GreatVibes-Regular')];
    const calls = coreOf(index);
    await ensureFonts(['SVN-Athena'], index);
    expect(loadedPaths(calls)).toEqual([['/fonts/Allison-Regular.ttf']]);
    expect(fake.families()).toContain('SVN-Athena');
    expect(isSubstituteFont('SVN-Athena')).toBe(true);
    expect(isSubstituteFont('Allison')).toBe(false);
  });

  test('no file and no substitute: nothing is loaded', async () => {
    const index = [entry('Lato', 'Lato-Regular')];
    const calls = coreOf(index);
    expect(await ensureFonts(['-', 'Nonesuch Script', ''], index)).toEqual([]);
    expect(await ensureFonts(['Lato'], [])).toEqual([]);
    expect(loadedPaths(calls)).toEqual([]);
  });

  test('an unreadable file and a face the web view refuses are skipped, the rest registers', async () => {
    const index = [entry('Lato', 'Lato-Regular'), entry('Gone', 'Gone-Regular'), entry('Broken', 'Broken-Regular')];
    fakeCore({
      load_fonts: (a) =>
        (a.paths as string[]).map((p) => {
          const rec = loadedFrom(index, p.includes('Gone') ? '/nowhere' : p);
          return p.includes('Broken') ? { ...rec, dataUri: 'data:font/ttf;base64,broken' } : rec;
        }),
    });
    const got = await ensureFonts(['Gone', 'Broken', 'Lato'], index);
    expect(got.map((f) => f.family)).toEqual(['Broken', 'Lato']);
    expect(got.every((f) => !('error' in f))).toBe(true);
    expect(fake.families()).toEqual(['Lato-Regular', 'Lato']);
  });

  test('the store is asked first, only for names no local file serves and no store face holds', async () => {
    const index = [entry('Lato', 'Lato-Regular')];
    coreOf(index);
    const asked: string[][] = [];
    setKhoFontProvider(async (names) => {
      asked.push(names);
      await registerStoreFaces('data:font/ttf;base64,a', [{ name: 'SVN-Gotham', exact: true }]);
      await registerStoreFaces('data:font/ttf;base64,broken', [{ name: 'Bad Font', exact: true }]);
    });
    await ensureFonts(['Lato', 'SVN-Gotham', 'Bad Font', ''], index);
    await ensureFonts(['SVN-Gotham', 'Bad Font'], index);
    expect(asked).toEqual([['SVN-Gotham', 'Bad Font']]);
  });

  test('a failing load_fonts reaches the caller of ensureFonts, not of ensureAlbumFonts', async () => {
    const index = [entry('Lato', 'Lato-Regular')];
    fakeCore({ load_fonts: () => Promise.reject(new Error('invalid args')) });
    await expect(ensureFonts(['Lato'], index)).rejects.toThrow('invalid args');
    useFontIndex.setState({ index });
    useAlbum.setState({ spreads: [spreadWith([{ font: 'Lato' }])] });
    await expect(ensureAlbumFonts()).resolves.toBeUndefined();
    expect(useFontIndex.getState().fonts).toEqual([]);
  });
});

describe('ensureAlbumFonts', () => {
  test('loads the fonts of texts and runs into the font store, data emptied, by family', async () => {
    const index = [entry('Lato', 'Lato-Regular'), entry('DejaVu Sans', 'DejaVuSans'), entry('Inter', 'Inter-Regular')];
    const calls = coreOf(index);
    useFontIndex.setState({ index });
    useAlbum.setState({ spreads: [spreadWith([{ font: 'Lato', runs: [{ text: 'a', font: 'DejaVu Sans' }] }])] });
    await ensureAlbumFonts();
    expect(loadedPaths(calls)).toEqual([['/fonts/Lato-Regular.ttf', '/fonts/DejaVuSans.ttf']]);
    expect(useFontIndex.getState().fonts.map((f) => [f.family, f.dataUri])).toEqual([
      ['DejaVu Sans', ''],
      ['Lato', ''],
    ]);
  });

  test('does nothing while the index is empty', async () => {
    const calls = coreOf([]);
    useAlbum.setState({ spreads: [spreadWith([{ font: 'Lato' }])] });
    await ensureAlbumFonts();
    expect(calls).toEqual([]);
  });
});

describe('missing fonts', () => {
  const index = [entry('Be Vietnam Pro', 'BeVietnamPro-Regular'), entry('Lato', 'Lato-Bold')];

  test('names that differ by case, blanks or hyphens from an installed family or PostScript name are not missing', () => {
    expect(missingAmong(['be vietnam pro', 'Be-Vietnam_Pro', 'BEVIETNAMPRO', 'lato bold', 'Lato'], index)).toEqual([]);
  });

  test('the rest, once each, in locale order; empty names never count', () => {
    expect(missingAmong(['Zapfino', 'Ánh Sáng', 'alpha', 'Zapfino', ''], index)).toEqual(['alpha', 'Ánh Sáng', 'Zapfino']);
  });

  test('a store font counts when its face is the font itself, or the store says it serves it exactly', async () => {
    await registerStoreFaces('data:font/ttf;base64,a', [
      { name: 'SVN-Gotham', exact: true },
      { name: 'SVN-Stand-In', exact: false },
    ]);
    setKhoExactCheck((n) => n === 'Listed Font');
    expect(missingAmong(['svn-gotham', 'SVN-Stand-In', 'Listed Font'], index)).toEqual(['SVN-Stand-In']);
    // Before an export only faces that really loaded count.
    expect(missingAmong(['svn-gotham', 'SVN-Stand-In', 'Listed Font'], index, { registeredOnly: true })).toEqual(['Listed Font', 'SVN-Stand-In']);
  });

  test('health is recomputed from what is drawn, when forced or when it lists missing fonts', async () => {
    useFontIndex.setState({ index });
    useAlbum.setState({
      spreads: [spreadWith([{ font: 'Zapfino' }, { font: 'Hidden Font', id: 'h' }, { font: 'Lato' }], { hidden: ['ah'] })],
    });
    expect([...drawnFontNames()]).toEqual(['Zapfino', 'Lato']);
    await recheckHealthFonts();
    expect(useHealth.getState().missingFonts).toEqual([]);
    await recheckHealthFonts(true);
    expect(useHealth.getState().missingFonts).toEqual(['Zapfino']);
    useAlbum.setState({ spreads: [spreadWith([{ font: 'Lato' }])] });
    await recheckHealthFonts();
    expect(useHealth.getState().missingFonts).toEqual([]);
  });

  test('nothing is recomputed while the index is empty', async () => {
    useHealth.setState({ missingFonts: ['Old'] });
    useAlbum.setState({ spreads: [spreadWith([{ font: 'Zapfino' }])] });
    await recheckHealthFonts(true);
    expect(useHealth.getState().missingFonts).toEqual(['Old']);
  });
});

describe('loadSystemFonts', () => {
  test('scans the system folders and then the user folders, skipping failures, each file once', async () => {
    const folders: Record<string, ScannedFont[]> = {
      '/home/u/.local/share/fonts': [entry('Mine', 'Mine-Regular', '/home/u/.local/share/fonts')],
      '/usr/share/fonts': [entry('DejaVu Sans', 'DejaVuSans', '/usr/share/fonts'), entry('Lato', 'Lato-Regular', '/usr/share/fonts')],
    };
    const calls = fakeCore({
      'plugin:path|resolve_directory': () => '/home/u',
      scan_font_folder: (a) => {
        const hit = folders[a.path as string];
        if (!hit) throw new Error(`Không phải thư mục: ${a.path}`);
        return hit;
      },
    });
    const storage = new Map([['pagemora2.fontFolders', JSON.stringify(['/usr/share/fonts', 7, '/missing'])]]);
    (globalThis as { localStorage?: unknown }).localStorage = { getItem: (k: string) => storage.get(k) ?? null, setItem: () => {} };
    try {
      const got = await loadSystemFonts();
      expect(calls.filter((c) => c.cmd === 'scan_font_folder').map((c) => c.args.path)).toEqual([
        '/home/u/.local/share/fonts',
        '/home/u/.fonts',
        '/usr/local/share/fonts',
        '/usr/share/fonts',
        '/usr/share/fonts',
        '/missing',
      ]);
      expect(got.entries.map((e) => e.family)).toEqual(['Mine', 'DejaVu Sans', 'Lato']);
      expect(got.total).toBe(3);
      expect(got.loaded).toEqual([]);
    } finally {
      delete (globalThis as { localStorage?: unknown }).localStorage;
    }
  });
});
