import { describe, expect, it } from 'vitest';
import { frameGeometry } from './frames';
import { layout as mkLayout } from '../../model/templates/testing';
import type { Spread } from '../../model/document/types';

const spread = (extra: Partial<Spread> = {}): Spread => ({ id: 'sp', templateId: 'l', imageIds: [], transforms: {}, textEdits: {}, addedTexts: [], ...extra });
const rects = (list: ReturnType<typeof frameGeometry>) => list.map((f) => [f.index, ...[f.rect.x, f.rect.y, f.rect.w, f.rect.h].map((v) => Math.round(v * 100) / 100)]);

describe('frame geometry', () => {
  const two = mkLayout('l', [
    [0, 0, 0.5, 1],
    [0.5, 0, 0.5, 1],
  ]);

  it('frames share the gap: each is inset by half of it', () => {
    expect(rects(frameGeometry(spread({ margin: 0.02 }), two, 1000, 500))).toEqual([
      [0, 5, 5, 490, 490],
      [1, 505, 5, 490, 490],
    ]);
  });

  it('the padding shrinks the layout area on every side', () => {
    expect(rects(frameGeometry(spread({ padding: 0.1 }), two, 1000, 500))).toEqual([
      [0, 50, 50, 450, 400],
      [1, 500, 50, 450, 400],
    ]);
  });

  it('a full-height frame 1.35 times the next bleeds without inset', () => {
    const hero = mkLayout('l', [
      [0, 0, 0.7, 1],
      [0.7, 0, 0.3, 0.5],
      [0.7, 0.5, 0.3, 0.5],
    ]);
    const f = frameGeometry(spread({ margin: 0.02 }), hero, 1000, 500);
    expect(f.map((g) => g.fullBleed)).toEqual([true, false, false]);
    expect(rects(f)[0]).toEqual([0, 0, 0, 700, 500]);
    // Two equal halves: neither is 1.35 times the other.
    expect(frameGeometry(spread({ margin: 0.02 }), two, 1000, 500).some((g) => g.fullBleed)).toBe(false);
  });

  it('deleted frames go, drawn frames follow in index order, tiny frames are 4 px', () => {
    const f = frameGeometry(
      spread({ deletedSlots: [0], slotRects: { 5: { x: 0.1, y: 0.1, w: 0.001, h: 0.2 }, 3: { x: 0, y: 0, w: 0.1, h: 0.1, rotDeg: 30, shape: 'heart' } } }),
      two,
      1000,
      500,
    );
    expect(f.map((g) => [g.index, g.drawn, g.rotDeg, g.shape])).toEqual([
      [1, false, 0, undefined],
      [3, true, 30, 'heart'],
      [5, true, 0, undefined],
    ]);
    expect(f[2].rect.w).toBe(4);
    expect(f[2].rect.x).toBeCloseTo(100 + 0.5 - 2, 9);
  });

  it('an own rectangle overrides its frame; the gap to the plain neighbour closes', () => {
    const gapped = mkLayout('l', [
      [0, 0, 0.48, 1],
      [0.5, 0, 0.5, 1],
    ]);
    const f = frameGeometry(spread({ slotRects: { 1: { x: 0.49, y: 0, w: 0.51, h: 1 } } }), gapped, 1000, 500);
    expect(rects(f)).toEqual([
      [0, 0, 0, 490, 500],
      [1, 490, 0, 510, 500],
    ]);
  });
});
