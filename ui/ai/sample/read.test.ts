import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initialAlbumData, useAlbum } from '../../stores/album/albumStore';
import { setInvokeForTests } from '../../platform/bridge';
import { translateUi } from '../../i18n';
import { runAiOperation } from '../call';
import { installAiServices, resetAiServices } from '../services';
import { forgetAiFontCatalog } from '../suggest';
import { fontEntry, sampleText } from '../testing';
import type { SampleSpec, SampleText } from '../types';
import { setSampleImaging } from './imaging';
import { blocksToWrite, languageOk, learnContent, pickFonts } from './read';

const block = sampleText;

const sample = (texts: SampleText[]) => ({ path: '/s/a.jpg', uri: 'data:image/jpeg;base64,S', w: 1600, h: 1000, spec: { style: '', bgs: [], photos: [], texts, decor: [] } as SampleSpec });

let requests: Array<{ parts: Array<{ kind: string; text?: string }>; temperature: number }>;
let answers: unknown[];

beforeEach(() => {
  vi.stubGlobal('localStorage', { getItem: () => null, setItem: () => {} });
  useAlbum.setState({ ...initialAlbumData(), size: '30x30', spreads: [{ id: 'a', templateId: '', imageIds: [], transforms: {}, textEdits: {}, addedTexts: [] }], currentIndex: 0 });
  requests = [];
  answers = [];
  forgetAiFontCatalog();
  installAiServices({ loadIndexedFonts: async () => {}, loadFontFace: async () => {}, khoFontNameForFile: (f) => f.replace('.ttf', '') });
  setSampleImaging({ crop: async () => ({ uri: 'data:crop', w: 100, h: 20 }), sheet: async (_c, line, fonts) => `sheet:${line}:${fonts.join(',')}` });
  setInvokeForTests(async (cmd, args) => {
    if (cmd === 'ai_font_catalog') return CATALOG;
    if (cmd === 'ai_gemini') {
      requests.push(args as never);
      const a = answers.shift();
      if (a instanceof Error) throw a;
      return { json: a, tokensIn: 1, tokensOut: 1, model: 'm', provider: 'p' };
    }
    throw new Error(`unexpected ${cmd}`);
  });
});

afterEach(() => {
  setInvokeForTests(null);
  resetAiServices();
  setSampleImaging(null);
  vi.unstubAllGlobals();
});

const fill = (blocks: Array<[string, string]>) => ({ phuong_an: [{ ten: 'A', khoi: blocks.map(([id, noi_dung]) => ({ id, noi_dung, chu_xen: [], loai_font: 'serif', net: 'regular' })) }] });
const learn = (texts: SampleText[], o: Partial<Parameters<typeof learnContent>[1]> = {}) =>
  runAiOperation('Analyse sample', (op) => learnContent(sample(texts), { concept: '', lang: 'en', content: '', ...o }, op));

describe('learnContent', () => {
  it.each([
    ['en answered in Vietnamese asks again', 'en', '', 'Mãi mãi bên nhau', 2],
    ['en with Vietnamese in the customer’s own words does not', 'en', 'Minh & Lan, Hà Nội', 'Mãi mãi bên nhau', 1],
    ['vi answered in English asks again', 'vi', '', 'Forever together', 2],
    ['a main text under 8 letters is taken at once', 'vi', '', 'Love', 1],
  ] as const)('%s', async (_n, lang, content, first, asked) => {
    answers = [fill([['k0', first]]), fill([['k0', 'Second answer words']])];
    const got = await learn([block('k0')], { lang, content });
    expect(requests).toHaveLength(asked);
    expect(got.texts.k0).toBe(asked === 2 ? 'Second answer words' : first);
    if (asked === 2) expect(requests[1]!.parts.at(-1)!.text).toMatch(/\nIMPORTANT: your previous answer/);
  });

  it('rewriting one block of a group sends the whole group, hotter, and answers for all of it', async () => {
    const texts = [block('k0', { role: 'chu_cai', text: 'C', group: 'g1' }), block('k1', { text: 'HARM\nING', group: 'g1' }), block('k2')];
    expect(blocksToWrite(texts, ['k1']).map((t) => t.id)).toEqual(['k0', 'k1']);
    answers = [fill([['k0', 'FOREVER'], ['k1', '']])];
    const got = await learn(texts, { ids: ['k1'] });
    expect(requests[0]!.temperature).toBe(0.9);
    const prompt = requests[0]!.parts.at(-1)!.text!;
    expect(prompt).toContain('"id":"k0"');
    expect(prompt).not.toContain('"id":"k2"');
    expect(got.texts.k0).toBe('F');
    expect(got.texts.k1!.replace(/\n/g, '')).toBe('OREVER');
  });

  it('sends the sample after the photos and fails with the call layer’s text', async () => {
    answers = [new Error('TIMEOUT')];
    await expect(learn([block('k0')], { photos: ['/p/1.jpg', '/p/2.jpg'] })).rejects.toThrow(translateUi('Cannot reach the Velmar server — check the network.'));
    expect(requests[0]!.parts.map((p) => p.kind)).toEqual(['path', 'path', 'jpeg', 'text']);
  });

  it.each([
    ['ALWAYS TOGETHER', 'en', '', true],
    ['Luôn bên nhau mãi', 'en', '', false],
    ['Luôn bên nhau mãi', 'vi', '', true],
    ['Short', 'vi', '', true],
  ] as const)('language of "%s" for %s', (joined, lang, content, ok) => {
    expect(languageOk(joined, lang, content)).toBe(ok);
  });
});

const CATALOG = Object.fromEntries(
  Array.from({ length: 6 }, (_, i) => [String(i), fontEntry({ loai: 'serif', file: `Serif${i}.ttf`, family: `Serif ${i}`, dung: 40 - i })]),
);

describe('pickFonts', () => {
  const pick = (texts: SampleText[]) => runAiOperation('Build page', (op) => pickFonts(sample(texts), {}, op));

  it('takes the AI’s rows for each sheet, skipping rows and sheets that are not there', async () => {
    answers = [{ chon: [{ anh: 0, hang: [7, 4, 4, 2] }, { anh: 9, hang: [0] }] }];
    const { picks } = await pick([block('k0'), block('k1')]);
    expect(requests).toHaveLength(1);
    expect(requests[0]!.parts.map((p) => p.kind)).toEqual(['jpeg', 'jpeg', 'text']);
    expect(picks.k0!.fonts).toEqual(['Serif4', 'Serif2', 'Serif0']);
    expect(picks.k1!.fonts).toEqual(['Serif0', 'Serif1', 'Serif2']);
  });

  it('compares at most 18 blocks in 3 parallel requests; a failed request keeps the ranking', async () => {
    answers = [{ chon: [] }, new Error('AI_FAILED'), { chon: [] }];
    const { picks } = await pick(Array.from({ length: 19 }, (_, i) => block(`k${i}`)));
    expect(requests.map((r) => r.parts.length)).toEqual([7, 7, 7]);
    expect(picks.k18!.fonts).toEqual(['Serif0', 'Serif1', 'Serif2']);
  });

  it('needs no comparison for three candidates or fewer, and matches a mixed block without words against "Love"', async () => {
    const few = { '0': CATALOG['0']!, '1': { ...CATALOG['1']!, loai: 'script', nghieng: true, file: 'Hand.ttf' } };
    setInvokeForTests(async (cmd) => {
      if (cmd === 'ai_font_catalog') return few;
      throw new Error(`unexpected ${cmd}`);
    });
    const { picks } = await pick([block('k0', { fx: ['xen_chu_nghieng'] })]);
    expect(picks.k0).toEqual({ fonts: ['Serif0'], mix: 'Hand' });
  });
});
