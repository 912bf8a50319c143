import { describe, expect, it } from 'vitest';
import { defaultTextPlace } from './addText';

describe('the default place of a new text', () => {
  it.each([
    [2, [], { x: 0.55, y: 0.45, boxW: 0.4 }],
    [1, [], { x: 0.1, y: 0.45, boxW: 0.8 }],
    [2, [{ x: 0.555, y: 0.45 }, { x: 0.55, y: 0.5 }, { x: 0.2, y: 0.6 }], { x: 0.55, y: 0.55, boxW: 0.4 }],
    [1, Array.from({ length: 12 }, () => ({ x: 0.1, y: 0.5 })), { x: 0.1, y: 0.9, boxW: 0.8 }],
  ])('%s page(s) with %j', (pages, texts, want) => {
    const p = defaultTextPlace(pages, texts);
    expect(p.boxW).toBe(want.boxW);
    expect(p.x).toBeCloseTo(want.x, 9);
    expect(p.y).toBeCloseTo(want.y, 9);
  });
});
