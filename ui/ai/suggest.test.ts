import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { initialAlbumData, useAlbum } from '../stores/album/albumStore';
import { clearHistory, historyDepth, initHistory, isGesturing, undo } from '../stores/album/history';
import type { ImageMeta, Spread } from '../model/document/types';
import { fixedWidthMeasurer } from '../model/text/testing';
import { setInvokeForTests } from '../platform/bridge';
import { forgetLibraryTemplate, registerLibraryTemplate } from '../model/templates/model';
import { layout } from '../model/templates/testing';
import { runAiOperation } from './call';
import { reloadWrittenMemory, useAiHistory, wasWritten } from './history';
import { fillSchema, spaceSchema } from './schemas';
import { installAiServices, resetAiServices } from './services';
import {
  applySpace,
  applySuggestion,
  contentPhotos,
  fitSizeFrac,
  forgetAiFontCatalog,
  NO_PAGE_IMAGE,
  NO_TEXT_SLOTS,
  PAGE_CHANGED,
  pageTextSlots,
  pickPhotos,
  runSuggest,
  shrinkFor,
  wrapFitK,
  type SuggestOptions,
} from './suggest';
import { fontEntry, textSlot } from './testing';
import type { AiSuggestion, TextSlot } from './types';

const A = () => useAlbum.getState();
const spreadById = (id: string) => A().spreads.find((s) => s.id === id)!;
const sp = (id: string, patch: Partial<Spread> = {}): Spread => ({ id, templateId: 'L', elementsFrom: 'L', imageIds: [], transforms: {}, textEdits: {}, addedTexts: [], typos: [], elements: [], ...patch });
const photo = (id: string): ImageMeta => ({ id, path: `/p/${id}.jpg`, name: id, width: 3, height: 2, ratio: 1.5, capturedAt: '', thumb: '', isBw: false, stamp: '' });
const m = fixedWidthMeasurer();

const entry = (loai: string, file: string) => fontEntry({ loai, file, family: file.replace('.ttf', ''), dung: 10 });
const CATALOG = { '0': entry('serif', 'Serifa.ttf'), '1': entry('script', 'Scripta.ttf'), '2': entry('sans', 'Sansa.ttf') };

const FILL_ANSWER = {
  phan_tich: 'ok',
  concept: 'c',
  concept_vi: 'c',
  tieu_de_goi_y: ['Mãi mãi'],
  phuong_an: [
    {
      ten: 'One',
      khoi: [
        { id: 'b0', noi_dung: 'OUR WEDDING DAY', chu_xen: [], loai_font: 'serif', net: 'regular' },
        { id: 'b1', noi_dung: 'Love story of us', chu_xen: ['love'], loai_font: 'sans' },
      ],
    },
  ],
};

const SPACE_ANSWER = {
  vung_cam: [{ box_2d: [0, 0, 1000, 300] }],
  phuong_an: [
    {
      ten: 'Space',
      khoi: [
        { vai_tro: 'tieu_de', box_2d: [100, 500, 200, 900], noi_dung: 'Forever us', mau: '#ffffff', chu_xen: ['us'], loai_font: 'serif' },
        { vai_tro: 'hashtag', box_2d: [800, 500, 850, 900], noi_dung: '#love #day', mau: '#000000', loai_font: 'sans' },
        { vai_tro: 'doan_van', box_2d: [400, 500, 600, 900], noi_dung: 'a paragraph', mau: '#000000' },
      ],
    },
  ],
};

let calls: Array<{ cmd: string; args: Record<string, unknown> }>;
let answer: unknown;
let stopHistory: () => void;

beforeEach(() => {
  registerLibraryTemplate(
    layout('L', [[0, 0, 0.5, 1]], {
      texts: [
        { x: 0.6, y: 0.1, w: 0.3, h: 0.1, font: 'Lora', content: 'OUR DAY', fontSizeFrac: 0.05 },
        { x: 0.6, y: 0.5, w: 0.3, h: 0.3, font: 'Lora', content: 'Words that wrap', fontSizeFrac: 0.02, wrap: true },
      ],
    }),
  );
  useAlbum.setState({
    ...initialAlbumData(),
    size: '30x30',
    images: [photo('p1'), photo('p2'), photo('p3'), photo('p4')],
    photoMeta: { p4: { rating: 5 }, p3: { rating: 3 }, p2: { rating: 2 } },
    spreads: [sp('a', { imageIds: ['p1'], addedTexts: [{ id: 'sig', content: '@velmar', x: 0.8, y: 0.9, sizeFrac: 0.01 }] }), sp('b')],
    currentIndex: 0,
  });
  stopHistory = initHistory();
  clearHistory();
  useAiHistory.setState({ rows: [] });
  reloadWrittenMemory();
  forgetAiFontCatalog();
  installAiServices({
    measurer: m,
    spreadPreviewJpeg: async () => 'data:image/jpeg;base64,PAGE',
    imageAspect: async () => 2,
    boxBrightness: async () => 1,
    loadIndexedFonts: async () => {},
    loadFontFace: async () => {},
    ensureAlbumFonts: async () => {},
    khoFontNameForFile: (file) => file.replace('.ttf', ''),
  });
  answer = FILL_ANSWER;
  calls = [];
  setInvokeForTests(async (cmd, args) => {
    calls.push({ cmd, args });
    if (cmd === 'ai_font_catalog') return CATALOG;
    if (cmd === 'ai_gemini') return { json: answer, tokensIn: 5, tokensOut: 6, model: 'm', provider: 'server' };
    throw new Error(`unexpected ${cmd}`);
  });
});

afterEach(() => {
  stopHistory();
  setInvokeForTests(null);
  resetAiServices();
  forgetLibraryTemplate('L');
});

const suggest = (o: SuggestOptions = {}) => runAiOperation('Edit text', (op) => runSuggest(o, op));

describe('runSuggest', () => {
  it('rewrites: the photos, the page render and the prompt go out in one request of the action', async () => {
    const s = await suggest({ concept: 'autumn', lang: 'vi' });
    const req = calls.find((c) => c.cmd === 'ai_gemini')!;
    const parts = req.args.parts as Array<{ kind: string }>;
    expect(parts.map((p) => p.kind)).toEqual(['path', 'jpeg', 'text']);
    expect(parts[0]).toEqual({ kind: 'path', path: '/p/p1.jpg', max: 512 });
    expect(req.args).toMatchObject({ schema: fillSchema, temperature: 0.8, cheap: { thinking: 'low', media: 'low' }, opId: expect.stringMatching(/^op_/) });
    expect(s.spreadId).toBe('a');
    expect(s.slots.map((x) => x.key)).toEqual(['t0', 't1', 'asig']);
    expect(s.result.options[0]!.blocks.map((b) => b.text)).toEqual(['OUR WEDDING DAY', 'Love story of us', '@studio']);
    expect(s.fonts[0]).toEqual([['Serifa'], ['Sansa'], []]);
    expect(useAiHistory.getState().rows[0]).toMatchObject({ label: 'Edit text', calls: 1 });
  });

  it('a page without texts fails before any request; a page that cannot be rendered stops text ideas only', async () => {
    useAlbum.setState({ currentIndex: 1 });
    useAlbum.getState().deleteTplText(0);
    useAlbum.getState().deleteTplText(1);
    await expect(suggest()).rejects.toThrow(NO_TEXT_SLOTS);
    expect(calls.filter((c) => c.cmd === 'ai_gemini')).toEqual([]);
    expect(useAiHistory.getState().rows[0]).toMatchObject({ calls: 0, error: NO_TEXT_SLOTS });

    installAiServices({ spreadPreviewJpeg: () => Promise.reject(new Error('no')) });
    useAlbum.setState({ currentIndex: 0 });
    await expect(suggest({ mode: 'space' })).rejects.toThrow(NO_PAGE_IMAGE);
    const s = await suggest();
    expect(s.aspect).toBe(2);
    const last = calls.filter((c) => c.cmd === 'ai_gemini').at(-1)!;
    expect((last.args.parts as Array<{ kind: string }>).map((p) => p.kind)).toEqual(['path', 'text']);
  });

  it('belongs to the spread it was asked for, even when the page changes while the AI answers', async () => {
    setInvokeForTests(async (cmd) => {
      if (cmd === 'ai_font_catalog') return CATALOG;
      useAlbum.getState().setCurrent(1);
      return { json: FILL_ANSWER, tokensIn: 0, tokensOut: 0, model: 'm', provider: 'server' };
    });
    const s = await suggest();
    expect(s.spreadId).toBe('a');
    await expect(applySuggestion(s, s.result.options[0]!.blocks)).rejects.toThrow(PAGE_CHANGED);
    expect(spreadById('b').textEdits).toEqual({});
    useAlbum.getState().setCurrent(0);
    expect((await applySuggestion(s, s.result.options[0]!.blocks)).applied).toBe(3);
    expect(spreadById('a').textEdits[0]!.content).toBe('OUR WEDDING DAY');
  });

  it('text ideas: the render is required, the space schema is used and fonts are found per line', async () => {
    answer = SPACE_ANSWER;
    const s = await suggest({ mode: 'space' });
    const req = calls.find((c) => c.cmd === 'ai_gemini')!;
    expect(req.args).toMatchObject({ schema: spaceSchema, cheap: { thinking: 'low', media: 'medium' } });
    expect(s.page).toBe('data:image/jpeg;base64,PAGE');
    expect(s.result.options).toEqual([]);
    expect(s.space!.options[0]!.blocks).toHaveLength(3);
    expect(s.fonts[0]).toEqual([['Serifa'], ['Sansa'], ['Serifa']]);
  });
});

describe('applySuggestion', () => {
  it('writes every changed block as one undo step: wording, fonts, shrink, emphasis runs', async () => {
    useAlbum.setState({
      spreads: [
        sp('a', {
          imageIds: ['p1'],
          addedTexts: [{ id: 'm', content: 'Love of us', x: 0.1, y: 0.1, sizeFrac: 0.04, font: 'Lora', runs: [{ text: 'Love', font: 'Script' }, { text: ' of us' }] }],
        }),
        sp('b'),
      ],
    });
    clearHistory();
    answer = { phuong_an: [{ khoi: [{ id: 'b0', noi_dung: 'OUR WEDDING DAY!' }, { id: 'b1', noi_dung: 'Words that wrap' }, { id: 'b2', noi_dung: 'Love story of us all', chu_xen: ['story'] }] }] };
    const s = await suggest();
    const before = A().spreads;
    const blocks = s.result.options[0]!.blocks;
    const r = await applySuggestion(s, blocks, { t1: 'Serifa' });
    expect(r).toEqual({ applied: 3, shrunk: 2 });
    const a = spreadById('a');
    expect(a.textEdits[0]).toEqual({ content: 'OUR WEDDING DAY!', sizeScale: 7 / 16 });
    expect(a.textEdits[1]).toMatchObject({ font: 'Serifa', content: 'Words that wrap', lineHeight: 1.3 });
    expect(a.addedTexts[0]!.content).toBe('Love story of us all');
    expect(a.addedTexts[0]!.runs).toEqual([{ text: 'Love ' }, { text: 'story', font: 'Script' }, { text: ' of us all' }]);
    expect(a.addedTexts[0]!.sizeFrac).toBeCloseTo(0.04 * (10 / 20), 12);
    expect(wasWritten('OUR WEDDING DAY!')).toBe(true);
    expect(isGesturing()).toBe(false);
    expect(historyDepth().past).toBe(1);
    expect(undo()).toBe(true);
    expect(A().spreads).toBe(before);
  });

  it('applies a block that only changes its font', async () => {
    const s = await suggest();
    const r = await applySuggestion(s, [{ key: 't0', text: 'OUR DAY' }], { t0: 'Serifa' });
    expect(r).toEqual({ applied: 1, shrunk: 0 });
    expect(spreadById('a').textEdits[0]).toEqual({ font: 'Serifa', content: 'OUR DAY' });
    expect((await applySuggestion(s, [{ key: 't0', text: 'OUR DAY' }], {})).applied).toBe(0);
  });

  it('a page switched while fonts load is not written, nor is the page now shown', async () => {
    const s = await suggest();
    installAiServices({
      loadIndexedFonts: async () => {
        useAlbum.getState().setCurrent(1);
      },
    });
    clearHistory();
    await expect(applySuggestion(s, s.result.options[0]!.blocks)).rejects.toThrow(PAGE_CHANGED);
    expect(spreadById('a').textEdits).toEqual({});
    expect(spreadById('b').textEdits).toEqual({});
    expect(historyDepth().past).toBe(0);
  });

  it('skips an added text deleted before applying', async () => {
    const s = await suggest();
    useAlbum.getState().removeAddedText('sig');
    const r = await applySuggestion(s, [{ key: 'asig', text: '@x' }]);
    expect(r.applied).toBe(0);
  });
});

describe('applySpace', () => {
  beforeEach(() => {
    answer = SPACE_ANSWER;
  });

  it('adds the ticked lines aligned and clear of faces, coloured to read, selected together, as one undo step', async () => {
    const s = await suggest({ mode: 'space' });
    const before = A().spreads;
    clearHistory();
    const r = await applySpace(s, 0, { 1: 'Scripta' }, { on: [true, true, false], texts: [undefined, ' #us '], align: 'left' });
    expect(r).toEqual({ n: 2, moved: false, blocked: false });
    const added = spreadById('a').addedTexts.slice(1);
    expect(added.map((t) => [t.content, t.font, t.color, t.align, t.lineHeight])).toEqual([
      ['Forever us', 'Serifa', '#2a2522', 'left', 1.2],
      ['#us', 'Scripta', '#000000', 'left', 1.2],
    ]);
    expect(added[0]!.x).toBeCloseTo(0.535, 12);
    expect(added[1]!.x).toBeCloseTo(0.535, 12);
    expect(added[0]!.runs).toEqual([{ text: 'Forever ' }, { text: 'us', font: 'Scripta' }]);
    expect(A().multiSel).toEqual(added.map((t) => `a${t.id}`));
    expect(historyDepth().past).toBe(1);
    undo();
    expect(A().spreads).toBe(before);
  });

  it('nothing ticked or blank adds nothing', async () => {
    const s = await suggest({ mode: 'space' });
    expect(await applySpace(s, 0, {}, { on: [false, false, false] })).toEqual({ n: 0, moved: false, blocked: false });
    expect(await applySpace(s, 0, {}, { texts: ['  ', ' '], on: [true, true, false] })).toEqual({ n: 0, moved: false, blocked: false });
    expect(await applySpace(s, 5)).toEqual({ n: 0, moved: false, blocked: false });
    expect(spreadById('a').addedTexts).toHaveLength(1);
  });

  it('a single line is not multi-selected; a page switched during the wait is refused', async () => {
    const s = await suggest({ mode: 'space' });
    expect((await applySpace(s, 0, {}, { on: [true, false, false] })).n).toBe(1);
    expect(A().multiSel).toEqual([]);
    installAiServices({
      boxBrightness: async () => {
        useAlbum.getState().setCurrent(1);
        return 1;
      },
    });
    await expect(applySpace(s, 0)).rejects.toThrow(PAGE_CHANGED);
    expect(spreadById('b').addedTexts).toEqual([]);
    expect(spreadById('a').addedTexts).toHaveLength(2);
  });

  it('refuses a suggestion of another page at once', async () => {
    const s: AiSuggestion = { ...(await suggest({ mode: 'space' })), spreadId: 'b' };
    await expect(applySpace(s, 0)).rejects.toThrow(PAGE_CHANGED);
  });
});

describe('sizes', () => {
  const slot = (p: Partial<TextSlot>) => textSlot('Hello', { sizeFrac: 0.05, ...p });

  it.each([
    ['narrower wording keeps its size', slot({}), 'Hi', 1],
    ['twice as wide, one line', slot({}), 'HelloHello', 0.5],
    ['twice as wide, wrapping without a box height', slot({ wrap: true, boxH: 0 }), 'Hello Hello', Math.sqrt(5 / 11)],
  ])('shrinkFor: %s', (_name, s, text, want) => {
    expect(shrinkFor(s, text, s.font, m)).toBeCloseTo(want, 12);
  });

  it('wrapFitK keeps a text that fits and ends near a quarter for one that never does', () => {
    const s = slot({ wrap: true, boxW: 0.3, boxH: 0.3, sizeFrac: 0.02 });
    expect(wrapFitK(s, 'a few words', 'Lora', 2, m)).toBe(1);
    expect(wrapFitK(s, 'word '.repeat(4000), 'Lora', 2, m)).toBeCloseTo(0.25, 4);
  });

  it('fitSizeFrac takes the smaller of height and width, never below 0.006', () => {
    expect(fitSizeFrac('ab', 'Lora', { w: 0.5, h: 0.1 }, 2, 0, m)).toBeCloseTo(0.097, 12);
    expect(fitSizeFrac('x'.repeat(5000), 'Lora', { w: 0.1, h: 0.1 }, 2, 0, m)).toBe(0.006);
  });
});

describe('photos', () => {
  it('the spread’s own photos first; with none, its own, then the best-rated, then in import order', () => {
    expect(contentPhotos(spreadById('a'))).toEqual(['/p/p1.jpg']);
    expect(contentPhotos(spreadById('b'))).toEqual(['/p/p4.jpg', '/p/p3.jpg', '/p/p1.jpg']);
    expect(pickPhotos(spreadById('a'), 1)).toEqual(['/p/p1.jpg', '/p/p4.jpg', '/p/p3.jpg']);
    expect(pickPhotos(spreadById('a'), 20)).toHaveLength(4);
  });

  it('slots skip deleted, hidden and blank texts', () => {
    useAlbum.setState({ spreads: [sp('a', { hidden: ['t1'], textEdits: { 0: { content: '  ' } } })] });
    expect(pageTextSlots(spreadById('a'))).toEqual([]);
  });
});
