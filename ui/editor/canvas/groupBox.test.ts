import { describe, expect, it } from 'vitest';
import { groupFactors, handlePoints, scaleAbout, scaleWrites, type ScaleStage } from './groupBox';

// A 100 × 50 box at (100, 100).
const u = { x: 100, y: 100, w: 100, h: 50 };

describe('the group box', () => {
  it.each([
    ['se scales about nw', 'se', { cx: 200, cy: 150, ax: 100, ay: 100 }],
    ['nw scales about se', 'nw', { cx: 100, cy: 100, ax: 200, ay: 150 }],
    ['e stretches about the west edge', 'e', { cx: 200, cy: 125, ax: 100, ay: 125 }],
    ['n stretches about the south edge', 'n', { cx: 150, cy: 100, ax: 150, ay: 150 }],
  ] as const)('%s', (_w, h, want) => expect(handlePoints(u, h)).toEqual(want));

  it.each([
    ['a corner dragged to twice the diagonal doubles both', 'se', 300, 200, { kx: 2, ky: 2 }],
    ['a corner dragged onto the anchor stops at 0.1', 'se', 100, 100, { kx: 0.1, ky: 0.1 }],
    ['a corner dragged far stops at 10', 'nw', -5000, -5000, { kx: 10, ky: 10 }],
    ['an edge stretches only its axis', 'e', 250, 400, { kx: 1.5, ky: 1 }],
    ['a top edge stretches the height', 'n', 0, 75, { kx: 1, ky: 1.5 }],
  ] as const)('%s', (_w, h, px, py, want) => {
    const f = groupFactors(u, h, px, py);
    expect(f.kx).toBeCloseTo(want.kx, 9);
    expect(f.ky).toBeCloseTo(want.ky, 9);
  });

  it.each([
    [{ kx: 1.004, ky: 1.004 }, false],
    [{ kx: 1.006, ky: 1.006 }, true],
    [{ kx: 1, ky: 0.99 }, true],
  ])('a scale of %o writes: %s', (f, want) => expect(scaleWrites(f)).toBe(want));
});

describe('what a group scales about', () => {
  const text = (index: number, bakedOffset?: { dx: number; dy: number }) => ({ kind: 'layoutText', index, mode: bakedOffset ? 'live' : 'hit', bakedOffset });
  const layer = (key: string, node: unknown) => ({ type: 'layer', key, node });
  // A 1000 × 500 stage with a 50 / 25 px padding and an 18 px gap.
  const sc = {
    W: 1000,
    H: 500,
    inner: { x: 50, y: 25, w: 900, h: 450 },
    gap: 18,
    plan: {
      frames: [{ index: 0 }, { index: 1, fullBleed: true }],
      items: [
        layer('t0', text(0, { dx: 20, dy: -10 })),
        layer('t1', text(1)),
        // A text clipped into a chain is found there too.
        { type: 'chain', base: layer('s0', { kind: 'frame' }), members: [layer('t2', text(2, { dx: -5, dy: 5 }))] },
      ],
    },
  } as unknown as ScaleStage;

  it('the anchor in the inner area and on the stage, the gap inset of each frame but a full-bleed one, the baked offset of each live layout text', () => {
    expect(scaleAbout(sc, ['s0', 's1', 't0', 't1', 't2', 'atx'], 500, 250)).toEqual({
      slot: { ox: 0.5, oy: 0.5 },
      stage: { ox: 0.5, oy: 0.5 },
      slotInset: { s0: { ix: 9 / 900, iy: 9 / 450 }, s1: { ix: 0, iy: 0 } },
      tplPivot: { t0: { pdx: 0.02, pdy: -0.02 }, t2: { pdx: -0.005, pdy: 0.01 } },
    });
  });
});
