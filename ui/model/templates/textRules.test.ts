import { describe, expect, test } from 'vitest';
import { fixedWidthMeasurer } from '../text/testing';
import type { DecodedImage } from '../text/imageCache';
import {
  allTextsAreImages,
  contentChanged,
  drawnFromImage,
  isPositionOnlyEdit,
  layoutTextSnapshot,
  noColorOverride,
  normalizeTone,
  paddedPixelBox,
  placePreset,
  presetBoxOnStage,
  presetPartToText,
  presetTextPartBox,
  runsToDraw,
  substituteFonts,
  textBandImage,
  type SnapshotIo,
} from './textRules';
import type { Template } from './types';

const m = fixedWidthMeasurer();
const box = { x: 0.1, y: 0.2, w: 0.8, h: 0.3 };
const preset = {
  ratioWH: 2,
  base: 'data:image/png;base64,',
  elements: [{ x: 0, y: 0, w: 0.5, h: 0.5 }],
  texts: [{ ...box, content: 'abcd', font: 'Lora', fontSizeFrac: 0.2, img: box }, { x: 0, y: 0, w: 1, h: 1, content: 'no image' }],
  slots: [{ x: 0.5, y: 0.5, w: 0.25, h: 0.5, rotDeg: 10 }],
};
const layer = { typoId: 'p', part: 't0', x: 0.2, y: 0.3, w: 0.4 };

describe('placing a preset', () => {
  test('parts land by their boxes inside the preset; frames keep their rotation', () => {
    const r = placePreset(preset, 'p', 0.1, 0.2, 0.4, 2);
    expect(r.layers.map((l) => [l.part, l.x, l.y, l.w])).toEqual([
      ['base', 0.1, 0.2, 0.4],
      ['e0', 0.1, 0.2, 0.2],
      ['t0', 0.1 + 0.04, 0.2 + 0.08, 0.32000000000000006],
    ]);
    expect(r.frames).toEqual([{ x: 0.30000000000000004, y: 0.4, w: 0.1, h: 0.2, rotDeg: 10 }]);
  });

  test.each([
    ['a social preset on a two-page stage is centred, half the stage wide', { ratioWH: 1, category: 'Social' }, 2, 2, { x: 0.25, y: 0, w: 0.5, h: 1 }],
    ['a social preset on one page fills what its ratio allows', { ratioWH: 0.5, category: 'social' }, 1, 1, { x: 0.25, y: 0, w: 0.5, h: 1 }],
    ['others are 0.32 wide, kept inside the stage', { ratioWH: 2 }, 1, 1, { x: 0.68, y: 0.84, w: 0.32, h: 0.16 }],
    ['and narrower when they would be taller than 0.9', { ratioWH: 0.25 }, 1, 1, { x: 0.775, y: 0.1, w: 0.225, h: 0.9 }],
  ])('%s', (_, p, a, pages, want) => {
    const b = presetBoxOnStage(p, 0.9, 0.9, a, pages);
    expect(Object.fromEntries(Object.entries(b).map(([k, v]) => [k, +v.toFixed(9)]))).toEqual(want);
  });
});

describe('preset text parts', () => {
  test('a range over the right half of the image box starts at its middle', () => {
    const whole = presetTextPartBox(layer, preset, 2)!;
    const half = presetTextPartBox(layer, preset, 2, { x0: 0.5, y0: 0, x1: 1, y1: 1 })!;
    expect(whole).toEqual({ x: 0.2, y: 0.3, w: 0.4, h: 0.15 });
    expect(half.x).toBeCloseTo(whole.x + whole.w / 2, 12);
    expect(half.w).toBeCloseTo(whole.w / 2, 12);
    expect(presetTextPartBox(layer, preset, 2, { x0: 1, y0: 0, x1: 0.5, y1: 1 })).toEqual(whole);
    expect(presetTextPartBox({ ...layer, part: 'e0' }, preset, 2)).toBeNull();
    expect(presetTextPartBox({ ...layer, part: 't1' }, preset, 2)).toBeNull();
  });

  test('the part becomes a text fitted to its image width, its ink top at the box top', () => {
    // The ink of "abcd" is as wide as the box (800 of 2000 px) at 400 px on a 1000 px page.
    const t = presetPartToText(layer, preset, 2, null, m)!;
    expect(t).toMatchObject({ content: 'abcd', font: 'Lora', color: '#222222', align: 'center', valign: 'top', caps: 'none', opacity: 1, rotDeg: 0 });
    expect(t.sizeFrac).toBeCloseTo(0.4, 12);
    expect(t.lineHeight).toBeCloseTo(0.28, 12);
    expect(t.boxW).toBeCloseTo(0.4, 12);
    expect(t.x).toBeCloseTo(0.2, 12);
    // Line 112 px high, baseline 56 + 120, ink from 280 above it: the top 104 px above the box.
    expect(t.y).toBeCloseTo(0.3 + 0.104, 12);
  });

  test('the layer colour and rotation carry over; a part without an image gives none', () => {
    const t = presetPartToText({ ...layer, color: '#ff0000', rotDeg: 5 }, preset, 2, null, m)!;
    expect([t.color, t.rotDeg]).toEqual(['#ff0000', 5]);
    expect(presetPartToText({ ...layer, part: 't1' }, preset, 2, null, m)).toBeNull();
  });
});

describe('layout-text edits', () => {
  const t = { x: 0, y: 0, w: 1, h: 1, content: 'Hello\r\nworld', runs: [{ text: 'Hello\n', color: '#111' }, { text: 'world' }] };

  test.each([
    ['no content', {}, false],
    ['line breaks only', { content: 'Hello\nworld' }, false],
    ['other text', { content: 'Hi' }, true],
    ['capitals while caps is all', { content: 'HELLO\nWORLD', caps: 'all' }, false],
    ['capitals without caps', { content: 'HELLO\nWORLD' }, true],
  ])('content changed: %s', (_, edit, want) => {
    expect(contentChanged(edit, t)).toBe(want);
  });

  test('runs to draw: the edit runs sized, else the layout runs recoloured while content and font stay', () => {
    expect(runsToDraw({ runs: [{ text: 'x', sizeFrac: 0.1 }], sizeScale: 2 }, t)).toEqual([{ text: 'x', sizeFrac: 0.2 }]);
    expect(runsToDraw({ color: '#f00' }, t)).toEqual([
      { text: 'Hello\n', color: '#f00' },
      { text: 'world', color: '#f00' },
    ]);
    expect(runsToDraw({ font: 'Arial' }, t)).toBeUndefined();
    expect(runsToDraw({ content: 'changed' }, t)).toBeUndefined();
  });

  test.each([
    [{ dx: 0.1, dy: 0.1, scaleX: 1.01 }, true],
    [{ dx: 0.1, scaleX: 1.05 }, false],
    [{ rotDeg: 5, opacity: 0.5, zoom: 2, content: 'Hello\nworld' }, true],
    [{ color: '#fff' }, true],
    [{ sizeScale: 1.2 }, false],
    [{ deleted: true }, false],
  ])('drawn from its image under %j: %s', (edit, want) => {
    expect(drawnFromImage({ ...t, img: { x: 0, y: 0, w: 1, h: 1 } }, edit)).toBe(want);
  });

  test('position-only edits: colour and scale only where allowed; no edit is not one', () => {
    expect(isPositionOnlyEdit({ color: '#fff' }, t, false, false)).toBe(false);
    expect(isPositionOnlyEdit({ scaleX: 1.5 }, t, true, false)).toBe(true);
    expect(isPositionOnlyEdit(undefined, t, true, true)).toBe(false);
    expect(drawnFromImage(t, undefined)).toBe(false);
  });

  test('no colour override: neither the edit nor a run sets one', () => {
    expect(noColorOverride({ dx: 1 })).toBe(true);
    expect(noColorOverride({ runs: [{ text: 'a', color: '#000' }] })).toBe(false);
    expect(noColorOverride({ color: '#000' })).toBe(false);
  });
});

describe('layouts baked as images', () => {
  const img = { x: 0, y: 0, w: 0.1, h: 0.1 };
  test.each([
    ['every text has its image', [{ ...img, content: 'a', img, imgSrc: 'x' }], true],
    ['an image not loaded yet', [{ ...img, content: 'a', img }], false],
    ['a live text on the stage', [{ ...img, content: 'a', img, imgSrc: 'x' }, { ...img, content: 'b' }], false],
    ['a blank text or one off the stage does not count', [{ ...img, content: 'a', img, imgSrc: 'x' }, { ...img, content: ' ' }, { ...img, x: 1.2, content: 'b' }], true],
    ['no text with an image', [{ ...img, content: 'a' }], false],
  ])('all texts are images: %s', (_, texts, want) => {
    expect(allTextsAreImages({ texts })).toBe(want);
  });

  test('band images fall back to each other; the padded box grows by 12 % of the height, at least 3 px', () => {
    expect(textBandImage({ textFg: 'fg', textBg: 'bg' }, { ...img, band: 'fg' })).toBe('fg');
    expect(textBandImage({ textBg: 'bg' }, { ...img, band: 'fg' })).toBe('bg');
    expect(textBandImage({ textFg: 'fg' }, img)).toBe('fg');
    expect(paddedPixelBox({ x: 0.1, y: 0.1, w: 0.2, h: 0.1 }, 1000, 1000)).toEqual({ x: 88, y: 88, w: 224, h: 124 });
    expect(paddedPixelBox({ x: 0, y: 0, w: 0.1, h: 0.01 }, 100, 100)).toEqual({ x: -3, y: -3, w: 16, h: 7 });
  });
});

describe('layout-text snapshots', () => {
  const fakeIo = (sizes: Record<string, [number, number]>) => {
    const cuts: number[][] = [];
    const io: SnapshotIo = {
      load: async (src) => (sizes[src] ? ({ width: sizes[src][0], height: sizes[src][1] } as DecodedImage) : null),
      cutPng: (_img, sx, sy, sw, sh) => (cuts.push([sx, sy, sw, sh]), 'data:image/png;base64,CUT'),
    };
    return { io, cuts };
  };
  const layout = (text: Record<string, unknown>): Template =>
    ({ id: 'L', size: '*', name: 'L', ratioWH: 2, slots: [], slotCount: 0, textBg: 'band.png', texts: [{ x: 0.5, y: 0.4, w: 0.5, h: 0.1, content: 'x', ...text }] }) as Template;

  test('a text near the right edge is cut from its band image clipped at the stage edge, moved by the edit', async () => {
    const { io, cuts } = fakeIo({ 'band.png': [2000, 1000] });
    const L = layout({});
    const s = (await layoutTextSnapshot(L, L, { dx: 0.01, dy: -0.02 }, 0, io))!;
    // Grown by 8 %: x from 0.46 to 1.04, clipped at 1; y from 0.392 to 0.508.
    expect(cuts).toEqual([[920, 392, 1080, 116]]);
    expect(s.src).toBe('data:image/png;base64,CUT');
    expect(s.ratioWH).toBeCloseTo(1080 / 116, 12);
    expect([s.x, s.y, s.w].map((v) => +v.toFixed(9))).toEqual([0.47, 0.372, 0.54]);
  });

  test('a text with its own image data uses it at its image box; on a placed layout the box maps too', async () => {
    const { io, cuts } = fakeIo({ 'own.png': [300, 100] });
    const L = layout({ imgSrc: 'own.png', img: { x: 0.55, y: 0.4, w: 0.3, h: 0.1 } });
    const placed = layout({ x: 0.25, y: 0.4, w: 0.25, h: 0.1, img: { x: 0.275, y: 0.4, w: 0.15, h: 0.1 } });
    expect(await layoutTextSnapshot(L, placed, undefined, 0, io)).toEqual({ src: 'own.png', ratioWH: 3, x: 0.275, y: 0.4, w: 0.15 });
    expect(cuts).toEqual([]);
  });

  test('images that fail to load give none', async () => {
    const { io } = fakeIo({});
    const L = layout({ imgSrc: 'own.png', img: { x: 0.5, y: 0.4, w: 0.3, h: 0.1 } });
    expect(await layoutTextSnapshot(L, L, undefined, 0, io)).toBeNull();
    expect(await layoutTextSnapshot(L, L, undefined, 3, io)).toBeNull();
  });
});

describe('tones', () => {
  test.each([
    [{ colorize: '#AABBCC', hue: 250 }, { colorize: '#aabbcc', hue: 180 }],
    [{ sat: 0 }, undefined],
    [{ colorize: 'red', sat: -150, light: 20 }, { sat: -100, light: 20 }],
    [null, undefined],
  ])('%j normalises to %j', (tone, want) => {
    expect(normalizeTone(tone)).toEqual(want);
  });
});

describe('font substitution', () => {
  const map = { Old: 'New' };
  const texts = [
    { x: 0, y: 0, w: 0.1, h: 0.1, content: 'live', font: 'Old' },
    { x: 0, y: 0, w: 0.1, h: 0.1, content: 'baked', font: 'Old', img: { x: 0, y: 0, w: 0.1, h: 0.1 } },
    { x: 0, y: 0, w: 0.1, h: 0.1, content: 'rich', font: 'Old', runs: [{ text: 'ri', color: '#f00' }, { text: 'ch' }] },
    { x: 0, y: 0, w: 0.1, h: 0.1, content: 'gone', font: 'Old' },
  ];
  const spread = {
    addedTexts: [
      { id: 'a', font: 'Old' },
      { id: 'b', font: 'Keep', runs: [{ text: 'x', font: 'Old' }] },
      { id: 'c', font: 'Keep' },
    ],
    textEdits: { 3: { deleted: true } },
  };

  test('added texts, edits and live layout texts take the new font; the counter counts them', () => {
    const counter = { changed: 0 };
    const out = substituteFonts(spread, map, texts, counter);
    expect(out.addedTexts.map((t) => [t.font, (t.runs as Array<{ font?: string }> | undefined)?.[0]?.font])).toEqual([
      ['New', undefined],
      ['Keep', 'New'],
      ['Keep', undefined],
    ]);
    expect(out.addedTexts[2]).toBe(spread.addedTexts[2]);
    expect(out.textEdits).toEqual({
      0: { font: 'New' },
      // The layout's runs travel with the edit, which would otherwise stop them from being drawn.
      2: { font: 'New', runs: [{ text: 'ri', color: '#f00' }, { text: 'ch' }] },
      3: { deleted: true },
    });
    expect(counter.changed).toBe(4);
  });

  test('an unchanged spread comes back as it is', () => {
    const counter = { changed: 0 };
    expect(substituteFonts(spread, { Other: 'New' }, texts, counter)).toBe(spread);
    expect(counter.changed).toBe(0);
  });
});
