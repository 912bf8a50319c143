import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { translateUi } from '../../i18n';
import type { AiOp } from '../call';
import { sampleText } from '../testing';
import type { SampleDecor, SampleSpec, SampleText } from '../types';
import type { PngLayer } from './design';
import type { AnalysedSample } from './library';
import { useAiSamples } from './library';
import {
  analyse,
  build,
  cancel,
  chooseFont,
  dropSample,
  resetLearn,
  reuseSample,
  setBlockText,
  setLearnSteps,
  setPngChoice,
  setWhole,
  useLearn,
  SAMPLE_GONE,
  type LearnSteps,
} from './learnStore';

/** A promise the test settles. */
function later<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((a, b) => {
    resolve = a;
    reject = b;
  });
  return { promise, resolve, reject };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

const block = (id: string, patch: Partial<SampleText> = {}) => sampleText(id, { box: { x: 0, y: 0, w: 0.5, h: 0.1 }, text: `sample ${id}`, ...patch });

const decor = (id: string): SampleDecor => ({ id, box: { x: 0.5, y: 0.5, w: 0.1, h: 0.1 }, kind: 'hoa_tiet', color: '#aa8844', desc: 'a flower' });

const spec = (texts: SampleText[], ornaments: SampleDecor[] = []): SampleSpec => ({ style: '', bgs: [], photos: [], texts, decor: ornaments });
const analysed = (path: string, s: SampleSpec): AnalysedSample => ({ path, uri: `data:${path}`, w: 1600, h: 1000, spec: s });

const op: AiOp = { id: 'op_test', run: { rowId: 'r' } };

let calls: Record<string, unknown[][]>;

function install(patch: Partial<LearnSteps> = {}) {
  calls = {};
  const spy =
    <A extends unknown[], R>(name: string, fn: (...a: A) => R) =>
    (...a: A): R => {
      (calls[name] ??= []).push(a);
      return fn(...a);
    };
  const base: LearnSteps = {
    readSample: spy('readSample', async (path: string) => analysed(path, spec([block('k0')]))),
    learnContent: spy('learnContent', async () => ({ texts: { k0: 'new k0' }, emphasis: {}, meaning: {}, conceptVi: '' })),
    pickFonts: spy('pickFonts', async () => ({ picks: { k0: { fonts: ['Lora'] } } })),
    drawTextPng: spy('drawTextPng', async (_s: AnalysedSample, b: SampleText, text: string): Promise<PngLayer> => ({ path: `/Lop/${b.id}-${text}.png`, ratioWH: 3, ok: true })),
    drawDecorPng: spy('drawDecorPng', async (_s: AnalysedSample, d: SampleDecor): Promise<PngLayer> => ({ path: `/Lop/${d.id}.png`, ratioWH: 1 })),
    buildLearned: spy('buildLearned', async () => ({ layers: 1, textIds: { k0: 'tx1' }, spreadId: 'sp1' })),
    imageUri: spy('imageUri', async (path: string, max: number) => `data:${path}@${max}`),
    addSample: spy('addSample', async () => 'lib1'),
    markBuilt: spy('markBuilt', () => {}),
    sampleImage: spy('sampleImage', async () => undefined),
    run: <T,>(_label: string, work: (o: AiOp) => Promise<T>) => work(op),
    tag: spy('tag', () => {}),
    remember: spy('remember', () => {}),
    currentSpreadId: () => 'sp1',
    setAddedTextFont: spy('setAddedTextFont', () => {}),
    undo: spy('undo', () => {}),
    chooseFile: async () => null,
  };
  setLearnSteps({ ...base, ...patch });
}

const count = (name: string) => calls[name]?.length ?? 0;

beforeEach(() => {
  vi.stubGlobal('localStorage', { getItem: () => null, setItem: () => {} });
  resetLearn();
  install();
});

afterEach(() => {
  setLearnSteps(null);
  vi.unstubAllGlobals();
  useAiSamples.setState({ list: [] });
});

async function analysedPanel(s: SampleSpec) {
  install({ readSample: async (path) => analysed(path, s) });
  await dropSample('/s/a.jpg');
  await analyse();
}

describe('abandoned work never writes', () => {
  it('a new drop while the first sample is read shows the new preview and never the first analysis', async () => {
    const first = later<AnalysedSample>();
    install({ readSample: () => first.promise });
    await dropSample('/s/a.jpg');
    const running = analyse();
    await flush();
    expect(useLearn.getState().progress).toBe(translateUi('AI is reading the sample…'));
    await dropSample('/s/b.jpg');
    first.resolve(analysed('/s/a.jpg', spec([block('k0')])));
    await running;
    const s = useLearn.getState();
    expect(s.preview?.path).toBe('/s/b.jpg');
    expect(s.sample).toBeNull();
    expect(s.texts).toEqual({});
    expect(s.progress).toBeNull();
    expect(count('addSample')).toBe(0);
    expect(count('learnContent')).toBe(0);
  });

  it('Cancel while the texts are written drops them and shows no error', async () => {
    const words = later<never>();
    install({ learnContent: () => words.promise });
    await dropSample('/s/a.jpg');
    const running = analyse();
    await flush();
    expect(useLearn.getState().progress).toBe(translateUi('AI is writing new text…'));
    cancel();
    words.reject(new Error('late failure'));
    await running;
    expect(useLearn.getState()).toMatchObject({ texts: {}, error: null, progress: null });
  });

  it('a build superseded by a drop never reaches the album', async () => {
    await analysedPanel(spec([block('k0')]));
    const fonts = later<{ picks: Record<string, { fonts: string[] }> }>();
    install({ pickFonts: () => fonts.promise });
    const running = build();
    await flush();
    await dropSample('/s/other.jpg');
    fonts.resolve({ picks: {} });
    await running;
    expect(count('buildLearned')).toBe(0);
    expect(useLearn.getState().lastBuild).toBeNull();
  });

  it('an earlier drop whose preview arrives late does not replace the newer one', async () => {
    const slow = later<string>();
    install({ imageUri: (path) => (path === '/s/a.jpg' ? slow.promise : Promise.resolve(`data:${path}`)) });
    const first = dropSample('/s/a.jpg');
    await dropSample('/s/b.jpg');
    slow.resolve('data:a');
    await first;
    expect(useLearn.getState().preview?.path).toBe('/s/b.jpg');
  });
});

describe('analysis, reuse and build', () => {
  it('analyses, files the sample in the library and writes the texts', async () => {
    await analysedPanel(spec([block('k0')]));
    expect(useLearn.getState()).toMatchObject({ libraryId: 'lib1', texts: { k0: 'new k0' }, progress: null, error: null, target: 'sp1' });
    expect(calls.tag).toEqual([[op, 'lib1']]);
  });

  it('a failed library add leaves the sample usable without an id', async () => {
    install({ addSample: () => Promise.reject(new Error('quota')) });
    await dropSample('/s/a.jpg');
    await analyse();
    expect(useLearn.getState()).toMatchObject({ libraryId: null, texts: { k0: 'new k0' }, error: null });
    expect(count('tag')).toBe(0);
  });

  type Opener = [string, () => Promise<string | undefined>, () => Promise<string>, string | null, string | null];
  it.each<Opener>([
    ['the stored image', async () => 'data:stored', async () => 'data:file', 'data:stored', null],
    ['the file again when the stored image is gone', async () => undefined, async () => 'data:file', 'data:file', null],
    ['the gone message when the file is gone too', async () => undefined, () => Promise.reject(new Error('no file')), null, translateUi(SAMPLE_GONE)],
  ])('reusing a library sample opens %s', async (_n, sampleImage, imageUri, uri, error) => {
    useAiSamples.setState({ list: [{ id: 'lib9', name: 'a.jpg', path: '/s/a.jpg', thumb: '', w: 10, h: 20, spec: spec([block('k0')]), at: 1, usedAt: 1, builds: 0 }] });
    install({ sampleImage, imageUri });
    await reuseSample('lib9');
    const s = useLearn.getState();
    expect(s.sample?.uri ?? null).toBe(uri);
    expect(s.error).toBe(error);
    expect(count('readSample')).toBe(0);
  });

  it('a second build with unchanged texts asks nothing; a changed block redraws only its lettering', async () => {
    await analysedPanel(spec([block('k0', { fx: ['chu_logo'] }), block('k1', { fx: ['chu_logo'] })], [decor('d0')]));
    await build();
    await build();
    expect([count('pickFonts'), count('drawTextPng'), count('drawDecorPng'), count('buildLearned')]).toEqual([1, 2, 1, 2]);
    setBlockText('k1', 'changed');
    await build();
    expect([count('pickFonts'), count('drawTextPng'), count('drawDecorPng')]).toEqual([2, 3, 1]);
    expect(calls.drawTextPng![2]![2]).toBe('changed');
    const last = calls.buildLearned![2]![0] as { png: Record<string, PngLayer>; decorPng: Record<string, PngLayer> };
    expect(Object.keys(last.png)).toEqual(['k0', 'k1']);
    expect(last.decorPng.d0!.path).toBe('/Lop/d0.png');
    expect(calls.markBuilt).toEqual([['lib1'], ['lib1'], ['lib1']]);
  });

  it('builds lettering that failed proofreading as live text, and keeps it cached', async () => {
    install({ drawTextPng: async () => ({ path: '/Lop/x.png', ratioWH: 2, ok: false }) });
    await dropSample('/s/a.jpg');
    await analyse();
    setPngChoice('k0', true);
    await build();
    const b = (calls.buildLearned![0]![0] as { png: Record<string, PngLayer> }).png;
    expect(b).toEqual({});
    expect(Object.keys(useLearn.getState().layers)).toEqual(['k0:new k0']);
  });

  it('"Text only" draws and builds no ornament', async () => {
    await analysedPanel(spec([block('k0')], [decor('d0'), { ...decor('d1'), kind: 'duong_ke' }]));
    setWhole(false);
    await build();
    expect(count('drawDecorPng')).toBe(0);
    const b = calls.buildLearned![0]![0] as { skip: Set<string>; decorPng: Record<string, PngLayer> };
    expect([...b.skip].sort()).toEqual(['d0', 'd1']);
    expect(b.decorPng).toEqual({});
  });

  it('a failed drawing fails the build after the others settle; their layers stay cached', async () => {
    await analysedPanel(spec([block('k0', { fx: ['chu_logo'] })], [decor('d0')]));
    install({ drawDecorPng: () => Promise.reject(new Error('AI không vẽ được hoạ tiết (ảnh trống).')) });
    await build();
    const s = useLearn.getState();
    expect(s.error).toBe('AI không vẽ được hoạ tiết (ảnh trống).');
    expect(s.progress).toBeNull();
    expect(Object.keys(s.layers)).toEqual(['k0:new k0']);
    expect(count('buildLearned')).toBe(0);
  });

  it('a font chosen after the build changes the built text only while its page is shown', async () => {
    await analysedPanel(spec([block('k0')]));
    await build();
    chooseFont('k0', 'Playfair');
    expect(calls.setAddedTextFont).toEqual([['tx1', 'Playfair']]);
    install({ currentSpreadId: () => 'sp2' });
    chooseFont('k0', 'Lora');
    expect(count('setAddedTextFont')).toBe(0);
    expect(useLearn.getState().chosen).toEqual({ k0: 'Lora' });
  });
});
