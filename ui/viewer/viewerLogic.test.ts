import { describe, expect, it } from 'vitest';
import { clampZoom, compareColumns, compareKey, loupeCentre, starRating, stepIndex, viewerKey, ZOOM_KEY_STEP } from './viewerLogic';

const k = (key: string, mods: Partial<{ ctrlKey: boolean; metaKey: boolean; altKey: boolean }> = {}) => ({ key, ctrlKey: false, metaKey: false, altKey: false, ...mods });

describe('viewer keys', () => {
  it.each([
    ['7 sets colour label 2', k('7'), { kind: 'label', value: 2 }],
    ['0 clears the rating', k('0'), { kind: 'rate', value: 0 }],
    ['Space moves on', k(' '), { kind: 'go', to: 'next' }],
    ['Page Up goes back', k('PageUp'), { kind: 'go', to: 'prev' }],
    ['End goes to the last', k('End'), { kind: 'go', to: 'last' }],
    ['= zooms in', k('='), { kind: 'zoom', factor: ZOOM_KEY_STEP }],
    ['_ zooms out', k('_'), { kind: 'zoom', factor: 1 / ZOOM_KEY_STEP }],
    ['P toggles the loupe', k('p'), { kind: 'loupe' }],
    ['E closes', k('E'), { kind: 'close' }],
    ['Ctrl+= does nothing', k('=', { ctrlKey: true }), null],
    ['Alt+X does nothing', k('x', { altKey: true }), null],
  ])('%s', (_w, e, want) => expect(viewerKey(e)).toEqual(want));

  it('the compare view takes arrows, ratings, X, Enter and close, but no zoom or Home', () => {
    expect(compareKey(k('ArrowLeft'))).toEqual({ kind: 'go', to: 'prev' });
    expect(compareKey(k('3'))).toEqual({ kind: 'rate', value: 3 });
    expect(compareKey(k('+'))).toBeNull();
    expect(compareKey(k('Home'))).toBeNull();
    expect(compareKey(k('8'))).toBeNull();
  });
});

describe('viewer navigation and zoom', () => {
  it('zooming in eleven times from 1 stops at 8, out never below 1', () => {
    let z = 1;
    for (let i = 0; i < 11; i++) z = clampZoom(z * ZOOM_KEY_STEP);
    expect(z).toBe(8);
    expect(clampZoom(0.5)).toBe(1);
  });

  it.each([
    [0, 5, 'prev', 0],
    [4, 5, 'next', 4],
    [2, 5, 'next', 3],
    [2, 5, 'first', 0],
    [2, 5, 'last', 4],
  ] as const)('from %i of %i, %s → %i', (at, n, to, want) => expect(stepIndex(at, n, to)).toBe(want));

  it('a click on the current star clears the rating', () => {
    expect(starRating(3, 3)).toBe(0);
    expect(starRating(3, 5)).toBe(5);
  });

  it.each([
    [2, 2],
    [3, 3],
    [4, 2],
  ])('%i photos compare in %i columns', (n, cols) => expect(compareColumns(n)).toBe(cols));

  it('keeps the loupe 180 px from the window edges', () => {
    expect(loupeCentre(10, 990, 1200, 1000)).toEqual({ x: 180, y: 820 });
    expect(loupeCentre(600, 500, 1200, 1000)).toEqual({ x: 600, y: 500 });
  });
});
