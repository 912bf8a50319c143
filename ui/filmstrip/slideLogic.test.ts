import { describe, expect, it } from 'vitest';
import type { ImageMeta, Spread } from '../model/document/types';
import { cardPlace, renderInputsOf, renderOrder, sameInputs, slideKey, slideWheel } from './slideLogic';

describe('slide show render order', () => {
  it.each([
    ['opening at spread 0 renders 0, 1 and 2 only', 0, 10, [], [0, 1, 2]],
    ['stepping to 3 renders 3, 4 and 5 (1 and 2 are there)', 3, 10, [0, 1, 2], [3, 4, 5]],
    ['nearest first, before then after', 5, 10, [], [5, 4, 6, 3, 7]],
    ['stops at the album end', 9, 10, [8], [9, 7]],
    ['nothing left to render', 1, 2, [0, 1], []],
  ])('%s', (_w, shown, count, held, want) => expect(renderOrder(shown, count, (i) => (held as number[]).includes(i))).toEqual(want));
});

describe('stale renders', () => {
  const photo = (id: string, thumb = ''): ImageMeta => ({ id, path: `/${id}`, name: id, width: 1, height: 1, ratio: 1, capturedAt: '', thumb, isBw: false, stamp: '' });
  const spread: Spread = { id: 's', templateId: 't', imageIds: ['a'], transforms: {}, textEdits: {}, addedTexts: [] };
  const look = { bgColor: '#fff', size: '25x35', borderPt: 0, borderColor: '#000' };
  const before = renderInputsOf(spread, new Map([['a', photo('a')]]), look);

  it.each([
    ['the same inputs keep the render', spread, new Map([['a', before.photos[0]!]]), look, true],
    ['a changed spread drops it', { ...spread }, new Map([['a', before.photos[0]!]]), look, false],
    ['its photo arriving drops it', spread, new Map([['a', photo('a', 'data:thumb')]]), look, false],
    ['a new background colour drops it', spread, new Map([['a', before.photos[0]!]]), { ...look, bgColor: '#000' }, false],
  ])('%s', (_w, s, byId, o, keep) => expect(sameInputs(before, renderInputsOf(s, byId, o))).toBe(keep));
});

describe('slide show controls', () => {
  it('places side cards by their offset, hiding those beyond two', () => {
    expect(cardPlace(0)).toMatchObject({ transform: 'none', opacity: 1, zIndex: 100 });
    expect(cardPlace(1).transform).toBe('translateX(52%) translateZ(-180px) rotateY(-34deg) scale(0.88)');
    expect(cardPlace(-2).transform).toBe('translateX(-78%) translateZ(-360px) rotateY(34deg) scale(0.76)');
    expect(cardPlace(4)).toMatchObject({ visible: false, zIndex: 96, opacity: 0 });
  });

  it('a wheel flick of many events steps once per 250 ms', () => {
    const wheel = slideWheel();
    const steps = Array.from({ length: 30 }, (_, i) => wheel(30, i * 20)).filter(Boolean);
    // 600 ms of events: steps at 20 ms, then after each pause
    expect(steps.length).toBe(3);
  });

  it.each([
    ['Escape', 'close'],
    ['ArrowDown', 'next'],
    ['>', 'next'],
    [',', 'prev'],
    ['ArrowUp', 'prev'],
    ['a', null],
  ])('%s → %s', (key, want) => expect(slideKey(key)).toBe(want));
});
