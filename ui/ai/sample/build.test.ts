import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setInvokeForTests } from '../../platform/bridge';
import { installRootServices, resetRootServicesForTests } from '../../stores/window/rootServices';
import { runAiOperation } from '../call';
import { sampleText } from '../testing';
import type { SampleText } from '../types';
import { drawTextPng, isLightColor, joinParagraph, NO_TEXT_INK, proofMatches, SAVE_FIRST_TEXT } from './build';
import { setSampleImaging } from './imaging';

const block = (patch: Partial<SampleText> = {}) =>
  sampleText('k0', { box: { x: 0.1, y: 0.1, w: 0.5, h: 0.1 }, text: 'Forever', upper: true, color: '#f8f2e4', kind: 'script', style: 'brush', fx: ['chu_logo'], ...patch });

const sample = { path: '/s/a.jpg', uri: 'data:s', w: 1600, h: 1000, spec: { style: '', bgs: [], photos: [], texts: [], decor: [] } };

/** A drawn answer: all black, or black with a white mark of the given width. */
const answer = (mark: number) => ({ data: `mark${mark}`, mime: 'image/png', tokensIn: 1, tokensOut: 1, provider: 'p' });

let images: Array<{ prompt: string; aspect: string; tag: string }>;
let drawnAnswers: number[];
let proofs: unknown[];
let written: Array<{ dir: string; name: string; b64: string }>;

beforeEach(() => {
  vi.stubGlobal('localStorage', { getItem: () => null, setItem: () => {} });
  images = [];
  written = [];
  installRootServices({ project: () => ({ path: '/w/Cưới.album', name: 'Cưới' }) });
  setSampleImaging({
    crop: async () => ({ uri: 'data:crop', w: 300, h: 60 }),
    blank: (aspect, black) => `blank:${aspect}:${black}`,
    jpeg: async (uri) => uri,
    pixels: async (uri) => {
      const w = 40;
      const h = 20;
      const mark = Number(uri.replace(/.*mark/, ''));
      const data = new Uint8ClampedArray(w * h * 4);
      for (let p = 0; p < w * h; p++) {
        const on = p % w < mark && Math.floor(p / w) === 10;
        data.set(on ? [255, 255, 255, 255] : [0, 0, 0, 255], p * 4);
      }
      return { data, w, h };
    },
    png: (m) => `data:image/png;base64,W${m.w}`,
  });
  setInvokeForTests(async (cmd, args) => {
    const a = args as Record<string, unknown>;
    if (cmd === 'ai_gemini_image') {
      images.push({ prompt: a.prompt as string, aspect: a.aspect as string, tag: a.tag as string });
      return answer(drawnAnswers.shift() ?? 0);
    }
    if (cmd === 'ai_gemini') {
      const p = proofs.shift();
      if (p instanceof Error) throw p;
      return { json: p, tokensIn: 1, tokensOut: 1, model: 'm', provider: 'p' };
    }
    if (cmd === 'write_layer_png') {
      written.push(a as never);
      return `${a.dir}/${a.name}`;
    }
    throw new Error(`unexpected ${cmd}`);
  });
});

afterEach(() => {
  setInvokeForTests(null);
  setSampleImaging(null);
  resetRootServicesForTests();
  vi.unstubAllGlobals();
});

const draw = (b: SampleText = block(), text = 'Always') => runAiOperation('Build page', (op) => drawTextPng(sample, b, text, op));

describe('drawTextPng', () => {
  it('draws light lettering on black, proofreads it and writes it beside the project', async () => {
    drawnAnswers = [3];
    proofs = [{ ok: true, lines: ['AL·WAYS'] }];
    const layer = await draw();
    expect(images).toHaveLength(1);
    expect(images[0]!.prompt).toContain('pure black (#000000)');
    expect(images[0]!.prompt).toContain('Line 1 (main): "ALWAYS"');
    expect(images[0]!.tag).toBe('t:k0');
    // the block is 0.5 × 1.6 wide per 0.1 high: 8, nearer 21:9 than 16:9
    expect(images[0]!.aspect).toBe('21:9');
    expect(layer.ok).toBe(true);
    expect(written[0]!.dir).toBe('/w/Cưới - Ảnh/Lop');
    expect(written[0]!.name).toMatch(/^ai-chu-k0-[0-9a-z]+\.png$/);
    expect(layer.path).toBe(`/w/Cưới - Ảnh/Lop/${written[0]!.name}`);
  });

  it('returns the second attempt unconfirmed when proofreading fails twice', async () => {
    drawnAnswers = [3, 9];
    proofs = [{ ok: true, lines: ['ALWAIS'] }, new Error('AI_FAILED')];
    const layer = await draw();
    expect(images[1]!.prompt).toContain('The previous attempt misspelled');
    expect(layer.ok).toBe(false);
    // the mark's columns and one more on the right (the left edge is the image's)
    expect(written[0]!.b64).toBe('W10');
  });

  it('keeps the first attempt when the second has no ink, and fails when none has', async () => {
    drawnAnswers = [3, 0];
    proofs = [{ ok: false, lines: [] }];
    const layer = await draw();
    expect(layer.ok).toBe(false);
    expect(written[0]!.b64).toBe('W4');
    drawnAnswers = [0, 0];
    await expect(draw()).rejects.toThrow(NO_TEXT_INK);
  });

  it('asks to save the project first, before any request', async () => {
    installRootServices({ project: () => ({ path: null, name: null }) });
    await expect(draw()).rejects.toThrow(SAVE_FIRST_TEXT);
    expect(images).toHaveLength(0);
  });

  it('draws dark lettering on white', async () => {
    drawnAnswers = [0];
    proofs = [{ ok: true, lines: ['ALWAYS'] }];
    await draw(block({ color: '#302010' }));
    expect(images[0]!.prompt).toContain('pure white (#FFFFFF)');
  });
});

describe('small rules', () => {
  it.each([
    [['Mãi  mãi', '·'], ['MÃI MÃI'], true],
    [['Mai mai'], ['Mãi mãi'], false],
    [['Cafe\u0301'], ['Café'], true],
  ])('proof %j against %j', (drawn, expected, ok) => {
    expect(proofMatches(drawn, expected)).toBe(ok);
  });

  it.each([
    ['#ffffff', true],
    ['#808080', false],
    ['#c0c0c0', true],
    ['nope', false],
  ])('%s is light: %s', (c, want) => {
    expect(isLightColor(c)).toBe(want);
  });

  it('joins a paragraph: a hyphen broken before a small letter joins the word', () => {
    expect(joinParagraph('wonder-\nful day\nand night-\nTime')).toBe('wonderful day and night- Time');
  });
});
