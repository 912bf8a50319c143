import { describe, expect, it } from 'vitest';
import { addedTextTransform, elementTransform, layoutTextTransform, moveCommit } from './commits';
import type { Spread } from '../../model/document/types';

const spread: Spread = {
  id: 'sp',
  templateId: '',
  imageIds: [],
  transforms: {},
  textEdits: { 1: { dx: 0.1 } },
  addedTexts: [{ id: 'a1', content: 'x', sizeFrac: 0.05, x: 0.2, y: 0.3 }],
  typos: [{ id: 'y1', typoId: 'T', x: 0, y: 0, w: 0.1 }],
  elements: [{ id: 'e1', elementId: '', ratioWH: 2, x: 0.5, y: 0.5, w: 0.2 }],
};

describe('moves', () => {
  it.each([
    ['t1', { action: 'editTplText', index: 1, patch: { dx: 0.2, dy: 0.1 } }],
    ['t0', { action: 'editTplText', index: 0, patch: { dx: 0.1, dy: 0.1 } }],
    ['aa1', { action: 'updateAddedText', id: 'a1', patch: { x: 0.30000000000000004, y: 0.4 } }],
    ['yy1', { action: 'updateTypo', id: 'y1', patch: { x: 0.1, y: 0.1 } }],
    ['ee1', { action: 'updateElement', id: 'e1', patch: { x: 0.6, y: 0.6 } }],
    ['s0', null],
    ['enope', null],
  ])('%s moved by 100 × 50 px of a 1000 × 500 stage', (key, want) => {
    expect(moveCommit(spread, key, 100, 50, 1000, 500)).toEqual(want);
  });

  it('no move writes nothing', () => {
    expect(moveCommit(spread, 'ee1', 0, 0, 1000, 500)).toBeNull();
  });
});

const r6 = (v: number | undefined) => Math.round((v ?? NaN) * 1e6) / 1e6;

describe('transforms', () => {
  const place = (scaleX: number, scaleY: number, rotation = 0) => ({ x: 300, y: 100, scaleX, scaleY, rotation });

  it('a layout text scaled alike on both axes merges the scale into zoom', () => {
    const e = layoutTextTransform({ scaleX: 2, scaleY: 2, zoom: 2 }, { x: 0.2, y: 0.1 }, place(3, 3.05, 15), 1000, 500);
    const g = Math.sqrt(1.5 * (3.05 / 2));
    expect(e.scaleX).toBeCloseTo(2 * g, 9);
    expect(e.zoom).toBeCloseTo(2 * g, 9);
    expect([e.rotDeg, e.dx, e.dy].map(r6)).toEqual([15, 0.1, 0.1]);
    expect(layoutTextTransform(undefined, { x: 0, y: 0 }, place(2, 1), 1000, 500)).toMatchObject({ scaleX: 2, scaleY: 1 });
  });

  it('a uniform 150 % scale of an added text grows its size and leaves scale 1', () => {
    const a = { id: 'a', content: 'x', sizeFrac: 0.04, x: 0, y: 0, boxW: 0.3, runs: [{ text: 'x', sizeFrac: 0.02 }] };
    const t = addedTextTransform(a, place(1.5, 1.5), 1000, 500);
    expect([t.sizeFrac, t.boxW, (t.runs as Array<{ sizeFrac: number }>)[0].sizeFrac].map(r6)).toEqual([0.06, 0.45, 0.03]);
    expect({ ...t, sizeFrac: 0, boxW: 0, runs: [] }).toEqual({
      sizeFrac: 0,
      boxW: 0,
      runs: [],
      scaleX: 1,
      scaleY: 1,
      rotDeg: 0,
      x: 0.3,
      y: 0.2,
    });
    expect(addedTextTransform(a, place(1.5, 1.2), 1000, 500)).toEqual({ scaleX: 1.5, scaleY: 1.2, rotDeg: 0, x: 0.3, y: 0.2 });
  });

  it('a shape stretched to twice its width stores twice the width and ratio, scales 1', () => {
    const e = { id: 'e', elementId: '', ratioWH: 1.5, x: 0, y: 0, w: 0.2, vector: { shape: 'rect', fill: '#000', strokeFrac: 0, radiusFrac: 0 } };
    expect(elementTransform(e, place(2, 1), 1000, 500)).toEqual({ w: 0.4, ratioWH: 3, scaleX: 1, scaleY: 1, rotDeg: 0, x: 0.3, y: 0.2 });
    expect(elementTransform({ ...e, vector: undefined }, place(2, 1), 1000, 500)).toEqual({ scaleX: 2, scaleY: 1, rotDeg: 0, x: 0.3, y: 0.2 });
  });
});
