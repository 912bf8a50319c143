// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { initialAlbumData, useAlbum } from '../stores/album/albumStore';
import { translateUi } from '../i18n';
import { setInvokeForTests } from '../platform/bridge';
import { FontNameBody } from './FontSearch';
import { useFontIndex } from '../stores/fonts/store';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
// Preview faces load at once and join a font set that only collects them.
(globalThis as { FontFace?: unknown }).FontFace ??= class {
  load() {
    return Promise.resolve(this);
  }
};
Object.defineProperty(document, 'fonts', { configurable: true, value: { add() {}, load: async () => [] } });

const webFont = (family: string, category = 'handwriting') => ({ family, category, viet: true, weights: [400, 700], italic: false, license: 'OFL' });

let host: HTMLDivElement;
let root: Root;
let calls: Array<{ cmd: string; args: Record<string, unknown> }>;
let answers: Record<string, (args: Record<string, unknown>) => unknown>;

beforeEach(() => {
  useAlbum.setState(initialAlbumData());
  useFontIndex.setState({ index: [{ family: 'Velvetine', postscript: 'Velvetine-Regular', path: '/f/v.ttf', hasVietnamese: true }] });
  calls = [];
  answers = {
    load_fonts: () => [],
    kho_font_catalog: () => null,
    ai_gemini: () => ({
      json: { mo_ta: 'Chữ viết tay mềm.', goc: ['Riesling'], goi_y: [{ family: 'Allura', ly_do: 'nét mảnh' }, { family: 'Broken', ly_do: 'x' }] },
      tokensIn: 1,
      tokensOut: 1,
      model: 'm',
      provider: 'server',
    }),
    webfont_lookup: () => [webFont('Allura'), webFont('Broken')],
    webfont_fetch: (a) => {
      if (a.family === 'Broken') throw new Error('no face');
      return { file: '/x.ttf', dataUri: 'data:font/ttf;base64,AA==' };
    },
    sharefont_search: () => [
      { source: 'dafont', slug: 'allura', name: 'Allura', license: 'Free', commercial: true },
      { source: '1001fonts', slug: 'riesling', name: 'Riesling', license: 'Personal use', commercial: false },
    ],
    sharefont_fetch: (a) => ({ faces: [{ file: 'a.ttf', family: a.slug === 'allura' ? 'Allura' : 'Riesling', style: 'Regular', viet: false }], preview: 0, dataUri: 'data:font/ttf;base64,AA==' }),
  };
  setInvokeForTests(async (cmd, args) => {
    calls.push({ cmd, args: args as Record<string, unknown> });
    const f = answers[cmd];
    if (!f) throw new Error(`unexpected ${cmd}`);
    return f(args as Record<string, unknown>);
  });
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
  setInvokeForTests(null);
});

const settle = () =>
  act(async () => {
    for (let i = 0; i < 20; i++) await new Promise((r) => setTimeout(r, 0));
  });
const families = () => [...host.querySelectorAll<HTMLElement>('.fs-row')].map((r) => r.dataset.family);
const sent = (cmd: string) => calls.filter((c) => c.cmd === cmd);

describe('FontNameBody', () => {
  it('finds a font on this computer by its cleaned name without asking the AI; "Search online anyway" asks', async () => {
    act(() => root.render(<FontNameBody font="SVN-Velvetine" sample="Hạnh phúc" />));
    await settle();
    expect(families()).toEqual(['Velvetine']);
    expect(host.querySelector('.fs-src')!.textContent).toBe(translateUi('On this computer'));
    expect(sent('ai_gemini')).toHaveLength(0);
    act(() => host.querySelector<HTMLButtonElement>('.fs-online')!.click());
    await settle();
    expect(sent('ai_gemini')).toHaveLength(1);
    expect(sent('ai_gemini')[0]!.args.opId).toMatch(/^op_/);
  });

  it('lists previewed web fonts before font-site packs, drops a pack whose family is listed and a font whose preview fails', async () => {
    act(() => root.render(<FontNameBody font="SVN-Riesling" sample="Hạnh phúc" />));
    await settle();
    expect(families()).toEqual(['Riesling', 'Allura']);
    expect(sent('webfont_lookup')[0]!.args.families).toEqual(['Riesling', 'Allura', 'Broken']);
    expect(sent('sharefont_search')[0]!.args.names).toEqual(['SVN-Riesling', 'Riesling']);
    const rows = [...host.querySelectorAll('.fs-row')];
    expect(rows[0]!.querySelector('.fs-badge')).not.toBeNull();
    expect(rows[0]!.querySelector('.fs-lic-warn')).not.toBeNull();
    expect(rows[0]!.querySelector('.fs-novi')).not.toBeNull();
    expect(rows[1]!.querySelector('.fs-why')!.textContent).toBe('nét mảnh');
    expect(host.querySelector('.fs-note')!.textContent).toBe('Chữ viết tay mềm.');
  });

  it('shows only the later of two quick searches', async () => {
    act(() => root.render(<FontNameBody font="SVN-Riesling" sample="" />));
    act(() => root.render(<FontNameBody font="SVN-Velvetine" sample="" />));
    await settle();
    expect(families()).toEqual(['Velvetine']);
  });

  it('an empty list reads that nothing close enough was found; an AI failure shows its message', async () => {
    answers.webfont_lookup = () => [];
    answers.sharefont_search = () => [];
    act(() => root.render(<FontNameBody font="Nowhere" sample="" />));
    await settle();
    expect(host.querySelector('.fs-empty')!.textContent).toBe(translateUi('No free font close enough was found.'));
    answers.ai_gemini = () => {
      throw new Error('OFFLINE');
    };
    act(() => root.render(<FontNameBody font="Nowhere" sample="" run={1} />));
    await settle();
    expect(host.querySelector('.fs-error')!.textContent).toBe(translateUi('Cannot reach the Velmar server — check the network.'));
  });
});
