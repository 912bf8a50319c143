import { describe, expect, it } from 'vitest';
import { groupFactors, handlePoints, scaleWrites } from './groupBox';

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
