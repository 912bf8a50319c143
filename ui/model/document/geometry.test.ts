import { afterEach, describe, expect, test } from 'vitest';
import { installBuiltinCatalogues } from '../templates/builtins';
import { forgetLibraryTemplate, loadedLibraryTemplates, registerLibraryTemplate } from '../templates/model';
import { layout } from '../templates/testing';
import {
  alignColumn,
  diffKeys,
  enforceLocks,
  findClearSpot,
  frameOutline,
  frameRadii,
  gridDropIndex,
  isContentLocked,
  isPositionLocked,
  letterbox,
  mixedValue,
  patchSlotTransforms,
  placeTemplate,
  placementRect,
  reorderIndexes,
  setLockFlag,
  traceOutline,
  FRAME_SHAPES,
} from './geometry';
import { newSpread, tplGeomOf } from './model';
import type { Spread } from './types';

afterEach(() => {
  for (const t of loadedLibraryTemplates()) forgetLibraryTemplate(t.id);
  installBuiltinCatalogues(null);
});

const designed = layout('d2', [[0.1, 0.1, 0.3, 0.8]], { ratioWH: 2, source: 'velmar' });

describe('placing a layout', () => {
  test.each([
    ['2:1 designed layout on a 30x30 spread fills the stage', designed, '30x30', undefined, undefined, false, undefined],
    ['the same on a 20x30cm page is letterboxed', designed, '20x30cm', undefined, undefined, false, { x: 0, y: 1 / 3, w: 1, h: 1 / 3 }],
    [
      'a portrait one-page layout on the left of a 25x35 spread',
      layout('p', [[0, 0, 1, 1]], { ratioWH: 0.7 }),
      '25x35',
      2,
      'left',
      false,
      { x: 0, y: 0, w: 0.5, h: 1 },
    ],
    [
      'a 2:1 layout forced to one page on the right',
      layout('w', [[0, 0, 1, 1]], { ratioWH: 2 }),
      '25x35',
      2,
      'right',
      true,
      { x: 0.5, y: (1 - 50 / 35 / 2 / 2) / 2, w: 0.5, h: 50 / 35 / 2 / 2 },
    ],
    ['a 2:1 layout with a page side but its own shape fills the spread', layout('w', [[0, 0, 1, 1]], { ratioWH: 2 }), '25x35', 2, 'left', false, undefined],
    ['a plain layout is stretched', layout('b', [[0, 0, 1, 1]], { ratioWH: 1.6 }), '30x30', 2, undefined, false, undefined],
    ['sizes that always letterbox', layout('b', [[0, 0, 1, 1]], { ratioWH: 2 }), '30x45', 2, undefined, false, { x: 0, y: (1 - 4 / 3 / 2) / 2, w: 1, h: 4 / 3 / 2 }],
    ['no size, no placement', designed, null, 2, undefined, false, undefined],
  ] as const)('%s', (_, t, size, pages, side, onePage, want) => {
    const got = placementRect(t, size, pages, side, onePage);
    if (!want) return expect(got).toBeUndefined();
    for (const k of ['x', 'y', 'w', 'h'] as const) expect(got![k]).toBeCloseTo(want[k], 9);
  });

  test.each([
    [1.5, 1.53, undefined],
    [1, 2, { x: 0.25, y: 0, w: 0.5, h: 1 }],
    [2, 1, { x: 0, y: 0.25, w: 1, h: 0.5 }],
  ])('letterbox of %s into %s', (a, b, want) => {
    expect(letterbox(a, b)).toEqual(want);
  });

  test('placing maps frames, texts, runs and shadows into the rectangle, once per rectangle', () => {
    const t = layout('m', [[0, 0, 1, 1]], {
      texts: [{ x: 0, y: 0, w: 1, h: 0.5, fontSizeFrac: 0.1, runs: [{ text: 'a', sizeFrac: 0.1, leading: 0.2, baselineShift: 0.02 }], img: { x: 0, y: 0, w: 1, h: 1 } }],
      slotShadow: { dx: 1, dy: 2, blur: 4, grow: 1 },
    });
    const rect = { x: 0.5, y: 0.25, w: 0.5, h: 0.5 };
    const p = placeTemplate(t, rect);
    expect(p.slots[0]).toMatchObject({ x: 0.5, y: 0.25, w: 0.5, h: 0.5, ratioWH: t.slots[0].ratioWH });
    expect(p.texts![0]).toMatchObject({ fontSizeFrac: 0.05, img: { x: 0.5, y: 0.25, w: 0.5, h: 0.5 } });
    expect(p.texts![0].runs![0]).toEqual({ text: 'a', sizeFrac: 0.05, leading: 0.1, baselineShift: 0.01 });
    expect(p.slotShadow).toEqual({ dx: 0.5, dy: 1, blur: 2, grow: 0.5 });
    expect(placeTemplate(t, { ...rect, x: 0.500000001 })).toBe(p);
    expect(placeTemplate(t, undefined)).toBe(t);
    expect(t.slots[0].x).toBe(0); // the layout itself is untouched
  });

  test('a spread places its own layout with its page side', () => {
    registerLibraryTemplate(layout('one', [[0, 0, 1, 1]], { ratioWH: 0.7 }));
    const s: Spread = { ...newSpread(), templateId: 'one', tplPage: 'right', tplOnePage: 'one' };
    expect(tplGeomOf(s, '25x35')!.slots[0]).toMatchObject({ x: 0.5, w: 0.5 });
    expect(tplGeomOf({ ...s, templateId: 'gone' }, '25x35')).toBeUndefined();
  });
});

describe('frame outlines', () => {
  const ops = (shape: string, r: number | number[] = 0) => frameOutline(shape, 0, 0, 100, 50, r);

  test('every menu shape has a glyph and an outline', () => {
    expect(FRAME_SHAPES.map((s) => s.id)).toEqual(['rect', 'rounded', 'ellipse', 'circle', 'arch', 'heart', 'hexagon', 'diamond', 'star', 'sparkle']);
    for (const s of FRAME_SHAPES) expect(ops(s.id).kind).toBe(s.id === 'rect' ? 'rect' : 'path');
  });

  test.each([
    ['rect', 0, { kind: 'rect', x: 0, y: 0, w: 100, h: 50 }],
    ['rect', 0.5, { kind: 'rect', x: 0, y: 0, w: 100, h: 50 }],
    ['unknown', 0, { kind: 'rect', x: 0, y: 0, w: 100, h: 50 }],
  ])('%s with radius %s is a plain rectangle', (shape, r, want) => {
    expect(ops(shape, r)).toEqual(want);
  });

  test('rounded takes at least 12 % of the shorter side', () => {
    const o = ops('rounded');
    expect(o.kind === 'path' && o.ops[0]).toEqual(['M', 6, 0]);
  });

  test('four radii give a corner arc only where the radius exceeds 0.5', () => {
    const o = ops('rect', [10, 0.4, 10, 0]);
    expect(o.kind).toBe('path');
    const arcs = o.kind === 'path' ? o.ops.filter((op) => op[0] === 'arc') : [];
    expect(arcs.map((a) => [a[1], a[2]])).toEqual([
      [90, 40],
      [10, 10],
    ]);
    // other shapes reduce four radii to the largest
    expect(ops('unknown', [2, 9, 3, 1])).toEqual(ops('unknown', 9));
  });

  test('star, hexagon, diamond and heart points', () => {
    const star = ops('star');
    expect(star.kind === 'path' && star.ops.length).toBe(11);
    expect(star.kind === 'path' && star.ops[0]).toEqual(['M', 50, 0]);
    const inner = star.kind === 'path' ? (star.ops[5] as number[]) : [];
    expect(inner[1]).toBeCloseTo(50, 9);
    expect(inner[2]).toBeCloseTo(25 + 0.4 * 25, 9);
    expect(ops('hexagon')).toEqual({ kind: 'path', ops: [['M', 25, 0], ['L', 75, 0], ['L', 100, 25], ['L', 75, 50], ['L', 25, 50], ['L', 0, 25], ['Z']] });
    expect(ops('diamond')).toEqual({ kind: 'path', ops: [['M', 50, 0], ['L', 100, 25], ['L', 50, 50], ['L', 0, 25], ['Z']] });
    const heart = ops('heart');
    const curve = heart.kind === 'path' ? (heart.ops[1] as number[]) : [];
    [-2, 27.5, 5, 1, 50, 15].forEach((v, i) => expect(curve[i + 1]).toBeCloseTo(v, 9));
  });

  test('radii come in points, scaled and capped at half the shorter side', () => {
    expect(frameRadii({ radiusPt: 10 }, 2, 100, 50)).toBe(20);
    expect(frameRadii({ radiiPt: [100, 100, 100, 100] }, 2, 100, 50)).toBe(25);
    expect(frameRadii({ radiiPt: [1, 2, 3, 4] }, 2, 100, 50)).toEqual([2, 4, 6, 8]);
  });

  test('an outline plays onto a drawing context', () => {
    const calls: string[] = [];
    const ctx = new Proxy({}, { get: (_, name) => (...args: number[]) => calls.push(`${String(name)}(${args.map((a) => Math.round(a)).join(',')})`) });
    traceOutline(ctx as CanvasPath, ops('diamond'));
    expect(calls).toEqual(['moveTo(50,0)', 'lineTo(100,25)', 'lineTo(50,50)', 'lineTo(0,25)', 'closePath()']);
  });
});

describe('locks', () => {
  const base = (): Spread => ({
    ...newSpread(),
    templateId: 'L',
    imageIds: ['p0', 'p1'],
    transforms: { 0: { zoom: 2, panX: 0.1, panY: 0 } },
    slotRects: { 0: { x: 0.1, y: 0.1, w: 0.3, h: 0.3 } },
    textEdits: { 0: { content: 'Hello', dx: 0.1 } },
    addedTexts: [
      { id: 'a1', content: 'one', x: 0.1, y: 0.1, sizeFrac: 0.03 },
      { id: 'a2', content: 'two', x: 0.2, y: 0.2, sizeFrac: 0.03 },
    ],
    elements: [{ id: 'e1', elementId: 'x', ratioWH: 1, x: 0, y: 0, w: 0.1, tone: { hue: 20 } }],
  });

  test('flags are set and cleared; an empty map goes', () => {
    let s = setLockFlag(base(), ['s0', 'aa1'], 'position', true);
    expect(s.locks).toEqual({ s0: { position: true }, aa1: { position: true } });
    expect(isPositionLocked(s, 's0')).toBe(true);
    expect(isContentLocked(s, 's0')).toBe(false);
    s = setLockFlag(s, ['s0', 'aa1'], 'position', false);
    expect(s).not.toHaveProperty('locks');
    expect(isContentLocked(setLockFlag(base(), ['s0'], 'all', true), 's0')).toBe(true);
  });

  test.each([
    ['moving a position-locked frame is undone', { s0: { position: true } }, (s: Spread) => ({ ...s, slotRects: { 0: { x: 0.5, y: 0.1, w: 0.3, h: 0.3 } } }), (s: Spread) => expect(s.slotRects![0].x).toBe(0.1)],
    ['changing its photo is not', { s0: { position: true } }, (s: Spread) => ({ ...s, imageIds: ['p9', 'p1'] }), (s: Spread) => expect(s.imageIds[0]).toBe('p9')],
    ['a content lock keeps photo and transform', { s0: { content: true } }, (s: Spread) => ({ ...s, imageIds: ['p9', 'p1'], transforms: {} }), (s: Spread) => expect([s.imageIds[0], s.transforms[0]?.zoom]).toEqual(['p0', 2])],
    ['all undoes a deletion of the frame', { s0: { all: true } }, (s: Spread) => ({ ...s, deletedSlots: [0] }), (s: Spread) => expect(s.deletedSlots).toEqual([])],
    ['a deleted added text locked with all comes back at its place', { aa1: { all: true } }, (s: Spread) => ({ ...s, addedTexts: s.addedTexts.slice(1) }), (s: Spread) => expect(s.addedTexts.map((t) => t.id)).toEqual(['a1', 'a2'])],
    ['a position lock does not keep a text from being deleted', { aa1: { position: true } }, (s: Spread) => ({ ...s, addedTexts: s.addedTexts.slice(1) }), (s: Spread) => expect(s.addedTexts.map((t) => t.id)).toEqual(['a2'])],
    ['a position-locked text keeps its place but takes new words', { aa2: { position: true } }, (s: Spread) => ({ ...s, addedTexts: [s.addedTexts[0], { ...s.addedTexts[1], x: 0.9, content: 'new' }] }), (s: Spread) => expect(s.addedTexts[1]).toMatchObject({ x: 0.2, content: 'new' })],
    ['a content-locked element keeps its image fields only', { ee1: { content: true } }, (s: Spread) => ({ ...s, elements: [{ ...s.elements![0], x: 0.5, tone: { hue: -20 }, elementId: 'y' }] }), (s: Spread) => expect(s.elements![0]).toMatchObject({ x: 0.5, tone: { hue: 20 }, elementId: 'x' })],
    ['a position-locked layout text keeps its move and loses an added one', { t0: { position: true } }, (s: Spread) => ({ ...s, textEdits: { 0: { content: 'Bye', dx: 0.5, dy: 0.2 } } }), (s: Spread) => expect(s.textEdits[0]).toEqual({ content: 'Bye', dx: 0.1 })],
    ['a content-locked layout text keeps its words', { t0: { content: true } }, (s: Spread) => ({ ...s, textEdits: { 0: { content: 'Bye', dx: 0.5 } } }), (s: Spread) => expect(s.textEdits[0]).toEqual({ content: 'Hello', dx: 0.5 })],
  ])('%s', (_, locks, change, check) => {
    const prev = { ...base(), locks } as Spread;
    check(enforceLocks(prev, change(prev)));
  });

  test('nothing is enforced when the locks or the layout changed, or nothing was locked', () => {
    const prev = { ...base(), locks: { s0: { position: true } } } as Spread;
    const moved = { ...prev, slotRects: {} };
    expect(enforceLocks(prev, { ...moved, locks: { ...prev.locks } })).toEqual({ ...moved, locks: prev.locks });
    const relaid = { ...moved, templateId: 'other' };
    expect(enforceLocks(prev, relaid)).toBe(relaid);
    const unchanged = { ...prev, imageIds: ['p0', 'p1'] };
    expect(enforceLocks(prev, unchanged)).toBe(unchanged);
  });
});

describe('small helpers', () => {
  test.each([
    [[1, 2], 5, 0, [0, 3, 4, 1, 2]],
    [[1, 2], 1, 0, null],
    [[1, 2], 0, 0, [1, 2, 0, 3, 4]],
    [[0, 4], 2, 1, [0, 1, 4, 2, 3]],
    [[9], 0, 0, null],
  ])('reordering %j to %i (first movable %i)', (idx, drop, first, want) => {
    expect(reorderIndexes([0, 1, 2, 3, 4], idx, drop, first)).toEqual(want);
  });

  test('drop index in a wrapped grid', () => {
    const cell = (i: number) => ({ top: Math.floor(i / 3) * 100 + (i % 3), bottom: Math.floor(i / 3) * 100 + 90, left: (i % 3) * 100, right: (i % 3) * 100 + 90 });
    const items = Array.from({ length: 5 }, (_, i) => cell(i));
    expect(gridDropIndex(items, 10, 50)).toBe(0);
    expect(gridDropIndex(items, 160, 50)).toBe(2);
    expect(gridDropIndex(items, 500, 50)).toBe(3);
    expect(gridDropIndex(items, 500, 400)).toBe(5);
    expect(gridDropIndex(items, 10, 50, 1)).toBe(1);
  });

  test('column alignment moves only boxes that form a column', () => {
    const a = { x: 0.1, y: 0.1, w: 0.2, h: 0.1 };
    const b = { x: 0.3, y: 0.3, w: 0.4, h: 0.1 };
    expect(alignColumn([a, b], 'left').map((r) => r.x)).toEqual([0.1, 0.1]);
    const right = alignColumn([a, b], 'right').map((r) => r.x);
    expect(right[0]).toBeCloseTo(0.5, 12);
    expect(right[1]).toBeCloseTo(0.3, 12);
    const side = { x: 0.5, y: 0.12, w: 0.2, h: 0.1 };
    expect(alignColumn([a, side], 'left')).toEqual([a, side]);
  });

  test('clear spot: to the side, then shifted up or down past obstacles', () => {
    const block = [{ x: 0.4, y: 0.4, w: 0.1, h: 0.1 }];
    const free = findClearSpot(block, 'left', 2, []);
    expect(free).toEqual({ dx: 0.035 - 0.4, dy: 0, clear: true, shifted: false });
    const obstacle = { x: 0, y: 0.35, w: 0.5, h: 0.2 };
    const moved = findClearSpot(block, 'left', 2, [obstacle]);
    expect(moved.clear && moved.shifted).toBe(true);
    expect(moved.dy).toBeLessThan(0);
  });

  test('frame transforms are patched only where a photo sits and nothing is locked', () => {
    const s: Spread = { ...newSpread(), imageIds: ['a', '', 'c'], transforms: {}, locks: { s2: { content: true } } };
    const out = patchSlotTransforms(s, [0, 1, 2], { rot: 90 });
    expect(out.transforms).toEqual({ 0: { zoom: 1, panX: 0, panY: 0, rot: 90 } });
    expect(patchSlotTransforms(s, [1, 2], { rot: 90 })).toBe(s);
  });

  test('mixed values and differences', () => {
    expect(mixedValue([{ a: 1 }, { a: 1 }])).toEqual({ mixed: false, value: { a: 1 } });
    expect(mixedValue([1, 2]).mixed).toBe(true);
    expect(diffKeys({ a: 1, b: [1] }, { a: 1, b: [2], c: 3 })).toEqual(['b', 'c']);
  });
});
