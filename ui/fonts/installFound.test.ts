// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { initialAlbumData, useAlbum } from '../document/albumStore';
import { useHealth } from '../document/health';
import { clearHistory, initHistory, undo } from '../document/history';
import type { Spread } from '../document/types';
import { setInvokeForTests } from '../shell/bridge';
import { installFoundFont, type FontSearchResult } from './fontSearch';
import { userFontFolders } from './folders';
import { resetFontRegistry, setFontEnvironment } from './registry';
import { useFontIndex } from './store';
import { entry, fakeCore, fakeFontEnvironment, loadedFrom } from './testing';
import type { ScannedFont } from './types';

const INSTALLED = '/data/web-fonts';
const SYSTEM = [entry('Lora', 'Lora-Regular', '/usr/share/fonts')];
const VELVETINE = entry('Velvetine', 'Velvetine-400', INSTALLED);

const spread = (): Spread => ({
  id: 's1',
  templateId: '',
  imageIds: [],
  transforms: {},
  textEdits: {},
  addedTexts: [
    { id: 'x1', content: 'Hạnh phúc', font: 'SVN-Velvetine', sizeFrac: 0.05, x: 0.1, y: 0.1 },
    { id: 'x2', content: 'Mãi mãi', font: 'Lora', sizeFrac: 0.05, x: 0.1, y: 0.3 },
  ],
});

const candidate = (patch: Partial<FontSearchResult> = {}): FontSearchResult => ({
  family: 'Velvetine',
  category: 'serif',
  viet: true,
  weights: [300, 500],
  italic: false,
  license: 'OFL',
  preview: '__vrpv Velvetine',
  weight: 300,
  exact: true,
  why: '',
  ...patch,
});

let stopHistory: () => void;
/** What the font folders hold: the system one always, the install folder once something was installed. */
let installed: ScannedFont[];

function core(fail?: string) {
  return fakeCore({
    webfont_install: () => {
      if (fail) throw new Error(fail);
      installed = [VELVETINE];
      return INSTALLED;
    },
    sharefont_install: () => {
      installed = [entry('Velvet Script', 'VelvetScript-Regular', `${INSTALLED}/share/dafont-velvet`)];
      return INSTALLED;
    },
    scan_font_folder: (a) => (a.path === '/usr/share/fonts' ? SYSTEM : a.path === INSTALLED ? installed : []),
    load_fonts: (a) => (a.paths as string[]).map((p) => loadedFrom([...SYSTEM, ...installed], p)),
  });
}

beforeEach(() => {
  localStorage.clear();
  installed = [];
  setFontEnvironment(fakeFontEnvironment().env);
  useFontIndex.setState({ index: SYSTEM, fonts: [] });
  useAlbum.setState({ ...initialAlbumData(), size: '30x30', spreads: [spread()], currentIndex: 0 });
  useHealth.setState({ missingFonts: ['SVN-Velvetine'] });
  stopHistory = initHistory();
  clearHistory();
});
afterEach(() => {
  stopHistory();
  setInvokeForTests(null);
  setFontEnvironment(null);
  resetFontRegistry();
  useFontIndex.setState({ index: [], fonts: [] });
  useHealth.setState({ missingFonts: [] });
});

const fonts = () => useAlbum.getState().spreads[0]!.addedTexts.map((t) => t.font);

describe('installFoundFont', () => {
  it('installs a web font at its previewed weight, adds the install folder once, rebuilds the index and replaces the missing font in one step', async () => {
    const calls = core();
    expect(await installFoundFont(candidate(), 'SVN-Velvetine')).toBe(true);
    expect(calls.filter((c) => c.cmd.endsWith('_install')).map((c) => [c.cmd, c.args])).toEqual([
      ['webfont_install', { family: 'Velvetine', weight: 300, italic: false }],
    ]);
    expect(userFontFolders()).toEqual([INSTALLED]);
    expect(useFontIndex.getState().index.map((e) => e.family)).toEqual(['Lora', 'Velvetine']);
    expect(fonts()).toEqual(['Velvetine', 'Lora']);
    // The health banner is recomputed against the new index.
    expect(useHealth.getState().missingFonts).toEqual([]);

    // A second install does not list the folder twice.
    expect(await installFoundFont(candidate())).toBe(true);
    expect(userFontFolders()).toEqual([INSTALLED]);

    undo();
    expect(fonts()).toEqual(['SVN-Velvetine', 'Lora']);
  });

  it('installs a font-site pack by its source and slug', async () => {
    const calls = core();
    const pack = candidate({ family: 'Velvet Script', share: { source: 'dafont', slug: 'velvet', site: 'dafont', commercial: true, faces: 1 } });
    expect(await installFoundFont(pack)).toBe(true);
    expect(calls.filter((c) => c.cmd.endsWith('_install')).map((c) => [c.cmd, c.args])).toEqual([['sharefont_install', { source: 'dafont', slug: 'velvet' }]]);
    expect(useFontIndex.getState().index.map((e) => e.family)).toContain('Velvet Script');
    expect(fonts()).toEqual(['SVN-Velvetine', 'Lora']);
  });

  it.each([['kho'], ['may']] as const)('installs nothing for a %s candidate but still replaces the named font', async (local) => {
    const calls = core();
    expect(await installFoundFont(candidate({ family: 'Lora', local }), 'SVN-Velvetine')).toBe(false);
    expect(calls.some((c) => c.cmd.endsWith('_install') || c.cmd === 'scan_font_folder')).toBe(false);
    expect(userFontFolders()).toEqual([]);
    expect(fonts()).toEqual(['Lora', 'Lora']);
  });

  it('passes an install error on and leaves the album, the folders and the index as they were', async () => {
    core('Chưa tải font này — bấm xem thử trước');
    const before = useAlbum.getState().spreads;
    await expect(installFoundFont(candidate(), 'SVN-Velvetine')).rejects.toThrow('Chưa tải font này');
    expect(useAlbum.getState().spreads).toBe(before);
    expect(userFontFolders()).toEqual([]);
    expect(useFontIndex.getState().index).toEqual(SYSTEM);
    expect(undo()).toBe(false);
  });
});
