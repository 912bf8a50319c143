import { describe, expect, it } from 'vitest';
import type { AddedText, Spread } from '../../model/document/types';
import { sampleText } from '../testing';
import type { SampleSpec, SampleText } from '../types';
import { chunkList, designFromSample, letteringAspect, letteringMatte, nearestAspect, type BuiltText, type SampleDesignInputs } from './design';

const spread = (patch: Partial<Spread> = {}): Spread => ({
  id: 'sp1',
  templateId: 'tpl-a',
  imageIds: ['old'],
  transforms: { 0: { zoom: 2 } },
  textEdits: { 0: { content: 'x' } },
  addedTexts: [],
  elementsFrom: 'tpl-a',
  tplPage: 'left',
  bg: { color: '#123456' },
  ...patch,
});

const text = (id: string, patch: Partial<SampleText> = {}) => sampleText(id, { text: 'Hello', color: '#333333', ...patch });

const spec = (patch: Partial<SampleSpec> = {}): SampleSpec => ({ style: '', bgs: [], photos: [], texts: [], decor: [], ...patch });

function build(s: SampleSpec, o: Partial<SampleDesignInputs> = {}, base: Spread = spread()) {
  let n = 0;
  return designFromSample(base, { spec: s, aspect: 2, photoIds: [], texts: [], newId: (p) => `${p}${n++}`, ...o });
}

const built = (id: string, patch: Partial<BuiltText> = {}): BuiltText => ({ id, text: 'New words', font: 'Lora', sizeFrac: 0.05, ...patch });

describe('designFromSample', () => {
  const box = (x: number, y: number, w: number, h: number) => ({ x, y, w, h });

  it('puts photos into frames in turn, empty without photos, and clears the layout', () => {
    const two = spec({ photos: [{ box: box(0, 0, 0.3, 0.3), bw: false }, { box: box(0.5, 0, 0.3, 0.3), bw: false }] });
    const none = build(two);
    expect(none.imageIds).toEqual(['', '']);
    expect(none.zOrder).toEqual(['s0', 's1']);
    expect(none.templateId).toBe('');
    expect(none.textEdits).toEqual({});
    expect(none.bgImageId).toBeNull();
    expect(none).not.toHaveProperty('elementsFrom');
    expect(none).not.toHaveProperty('tplPage');
    expect(none.bg).toEqual({ color: '#123456' });
    const three = build(spec({ photos: [...two.photos, { box: box(0, 0.5, 0.2, 0.2), bw: false }] }), { photoIds: ['p1', 'p2'] });
    expect(three.imageIds).toEqual(['p1', 'p2', 'p1']);
    expect(three.slotRects!['2']).toEqual({ x: 0, y: 0.5, w: 0.2, h: 0.2 });
  });

  it.each([
    ['a frame over it', [{ box: { x: 0.1, y: 0.1, w: 0.2, h: 0.2 }, bw: false }], { zoom: 1, panX: 0, panY: 0, fit: 'cover', blur: 0.35 }],
    ['no frame over it', [], undefined],
  ])('a background photo with %s', (_n, photos, want) => {
    const d = build(spec({ bgs: [{ box: { x: 0, y: 0, w: 1, h: 1 }, photo: true, color: '#ffffff' }], photos }));
    expect(d.transforms['0']).toEqual(want);
  });

  it('gives frame forms their corners, shapes and the black-and-white mixer', () => {
    const d = build(
      spec({
        photos: [
          { box: box(0, 0, 0.2, 0.2), bw: true, form: 'vom' },
          { box: box(0.3, 0, 0.2, 0.2), bw: false, form: 'tron' },
        ],
      }),
    );
    expect(d.transforms['0']).toEqual({ zoom: 1, panX: 0, panY: 0, fit: 'cover', radiiPt: [999, 999, 0, 0], bw: { on: true, red: 0, yellow: 0, green: 0, cyan: 0, blue: 0, magenta: 0 } });
    expect(d.slotRects!['1']!.shape).toBe('circle');
    expect(d.transforms['1']).toBeUndefined();
  });

  it.each([
    ['different colours split', '#ffffff', '#000000', { color: '#ffffff', colorB: '#000000', split: true }],
    ['the same colour in another case is one', '#AABBCC', '#aabbcc', { color: '#AABBCC' }],
  ])('flat backgrounds: %s', (_n, a, b, want) => {
    const d = build(
      spec({
        bgs: [
          { box: { x: 0, y: 0, w: 0.5, h: 1 }, photo: false, color: a },
          { box: { x: 0.5, y: 0, w: 0.5, h: 1 }, photo: false, color: b },
        ],
      }),
    );
    expect(d.bg).toEqual(want);
  });

  it('takes ornaments largest first: none without a drawn layer, a fitted image with one, thin rules', () => {
    const d = build(
      spec({
        decor: [
          { id: 'd0', box: { x: 0.1, y: 0.1, w: 0.2, h: 0.2 }, kind: 'hoa_tiet', color: '#333333', desc: '' },
          { id: 'd1', box: { x: 0.5, y: 0.5, w: 0.1, h: 0.1 }, kind: 'hoa_tiet', color: '#333333', desc: '' },
          { id: 'd2', box: { x: 0.2, y: 0.8, w: 0.4, h: 0.05 }, kind: 'duong_ke', color: '#999999', desc: '' },
          { id: 'd3', box: { x: 0.7, y: 0.1, w: 0.1, h: 0.1 }, kind: 'khung_bo_tron', color: '#aa0000', desc: '' },
        ],
      }),
      { decorPng: { d1: { path: '/p/Lop/d1.png', ratioWH: 1 } } },
    );
    expect(d.elements!.map((e) => e.srcPath ?? e.vector?.shape)).toEqual(['rect', '/p/Lop/d1.png', 'rounded']);
    const png = d.elements![1]!;
    // box ratio 0.1*2/0.1 = 2 > r = 1: the height fills the box and the width follows
    expect(png.w).toBeCloseTo(0.05, 9);
    expect(png.x).toBeCloseTo(0.525, 9);
    const rule = d.elements![0]!;
    expect(rule.w).toBeCloseTo(0.4, 9);
    expect((rule.w * 2) / rule.ratioWH).toBeCloseTo(0.0025, 9);
    expect(rule.y).toBeCloseTo(0.825 - 0.00125, 9);
    const frame = d.elements![2]!;
    expect(frame.vector).toEqual({ shape: 'rounded', fill: '', stroke: '#aa0000', strokeFrac: 0.0018, radiusFrac: 0.5 });
    expect(d.zOrder).toEqual(d.elements!.map((e) => `e${e.id}`));
  });

  it('anchors a bottom-to-top text at the box bottom-left, turned -90 and aligned left', () => {
    const d = build(spec({ texts: [text('k0', { rot: 90, align: 'right', box: { x: 0.9, y: 0.2, w: 0.05, h: 0.6 } })] }), {
      texts: [built('k0')],
      fitInk: () => {
        throw new Error('rotated texts are not ink-fitted');
      },
    });
    const t = d.addedTexts[0]!;
    expect([t.x, t.y, t.rotDeg, t.align]).toEqual([0.9, 0.8, -90, 'left']);
    expect(t.boxW).toBeCloseTo(0.3, 9);
  });

  it('builds skipped texts as nothing, PNG texts as images, and wraps long paragraphs', () => {
    const long = 'A quiet morning by the sea, the two of them walking slowly along the sand.';
    const d = build(
      spec({ texts: [text('k0'), text('k1', { fx: ['chu_long_anh'] }), text('k2', { role: 'doan_van', upper: true, tracking: 0.1 })] }),
      {
        texts: [built('k0'), built('k1', { png: { path: '/Lop/k1.png', ratioWH: 4 } }), built('k2', { text: long })],
        skip: new Set(['k0']),
        fillPhotoPath: '/photos/a.jpg',
      },
    );
    expect(d.elements!.map((e) => e.srcPath)).toEqual(['/Lop/k1.png', '/photos/a.jpg']);
    expect(d.clip).toEqual([`e${d.elements![1]!.id}`]);
    expect(d.addedTexts).toHaveLength(1);
    expect(d.addedTexts[0]).toMatchObject({ content: long, wrap: true, caps: 'all', tracking: 0.1, lineHeight: 1.2 });
  });

  it('hands unrotated single texts to the ink fitter with the sample text, upper-cased when upper', () => {
    const seen: string[] = [];
    const d = build(spec({ texts: [text('k0', { upper: true, text: 'Love' })] }), {
      texts: [built('k0')],
      fitInk: (t: AddedText, _b, sample) => {
        seen.push(sample);
        return { ...t, sizeFrac: 0.1 };
      },
    });
    expect(seen).toEqual(['LOVE']);
    expect(d.addedTexts[0]!.sizeFrac).toBe(0.1);
  });

  it('orders a text, its overlay, its pill and its photo', () => {
    const d = build(spec({ texts: [text('k0', { fx: ['khung_bo_tron', 'chu_long_anh'] })] }), {
      texts: [built('k0', { text: 'One\nTwo', overlay: { text: 'Two', font: 'Script', sizeFrac: 0.03 } })],
      fillPhotoPath: '/photos/a.jpg',
    });
    expect(d.addedTexts.map((t) => t.content)).toEqual(['One', 'Two']);
    expect(d.zOrder).toEqual([`a${d.addedTexts[0]!.id}`, `a${d.addedTexts[1]!.id}`, `e${d.elements![0]!.id}`, `e${d.elements![1]!.id}`]);
    expect(d.addedTexts[1]).toMatchObject({ align: 'right', lineHeight: 1.1, x: 0.1 + 0.2 * 0.4, boxW: 0.8 * 0.4 });
    expect(d.clip).toEqual([`e${d.elements![1]!.id}`]);
  });
});

describe('letteringMatte', () => {
  const image = (w: number, h: number, px: (x: number, y: number) => [number, number, number]) => {
    const a = new Uint8ClampedArray(w * h * 4);
    for (let y = 0; y < h; y++)
      for (let x = 0; x < w; x++) {
        const [r, g, b] = px(x, y);
        a.set([r, g, b, 255], (y * w + x) * 4);
      }
    return a;
  };

  it('finds nothing in an all-black image', () => {
    expect(letteringMatte(image(50, 40, () => [0, 0, 0]), 50, 40, true)).toBeNull();
  });

  it('crops around a single white pixel with 2% of the longer side', () => {
    const m = letteringMatte(image(100, 60, (x, y) => (x === 50 && y === 30 ? [255, 255, 255] : [0, 0, 0])), 100, 60, true)!;
    expect([m.x, m.y, m.w, m.h]).toEqual([48, 28, 5, 5]);
    expect(Array.from(m.data.slice((2 * 5 + 2) * 4, (2 * 5 + 2) * 4 + 4))).toEqual([255, 255, 255, 255]);
    expect(m.data[3]).toBe(0);
  });

  it('un-blends half-covered dark lettering on white', () => {
    // ink 255 at the core; a neighbour of grey 128 is about half opaque black
    const m = letteringMatte(image(40, 40, (x, y) => (y === 20 && x === 20 ? [0, 0, 0] : y === 20 && x === 21 ? [128, 128, 128] : [255, 255, 255])), 40, 40, false)!;
    const at = ((20 - m.y) * m.w + (21 - m.x)) * 4;
    const a = (127 - 22) / (255 - 22);
    expect(m.data[at + 3]).toBe(Math.round(a * 255));
    expect(m.data[at]).toBe(Math.max(0, Math.round((128 - (1 - a) * 255) / a)));
  });
});

describe('aspects and chunks', () => {
  it.each([
    [1000, 1000, '1:1'],
    [1920, 1080, '16:9'],
    [1000, 2000, '9:16'],
    [0, 100, '1:1'],
  ])('nearestAspect(%i, %i) = %s', (w, h, want) => {
    expect(nearestAspect(w, h)).toBe(want);
  });

  it('estimates lettering aspect from the longest trimmed line', () => {
    expect(letteringAspect(['  Forever  ', 'us'])).toBeCloseTo((7 * 0.62) / 2.5, 9);
    expect(letteringAspect([])).toBeCloseTo(0.62 / 1.25, 9);
  });

  it.each([
    [20, 6, 3, [6, 6, 6]],
    [4, 6, 3, [4]],
    [5, 2.7, 3, [2, 2, 1]],
    [5, 0, 2, [1, 1]],
  ])('chunkList of %i by %d (most %i)', (n, size, most, want) => {
    expect(chunkList(Array.from({ length: n }, (_, i) => i), size, most).map((c) => c.length)).toEqual(want);
  });
});
