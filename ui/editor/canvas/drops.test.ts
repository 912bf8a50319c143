import { describe, expect, it } from 'vitest';
import { dropAction, dropHint, DROP_TYPES, type DropPicks } from './drops';

// A 2:1 stage: frame 0 fills the left half (x < 0.5); element "big" lies at x ≥ 0.7.
const picks = (over: Partial<DropPicks> = {}): DropPicks => ({
  frameAt: (x) => (x < 0.5 ? 0 : null),
  elementAt: (x) => (x >= 0.7 ? 'big' : null),
  typoAvailable: (id) => id !== 'gone',
  elementRatio: (id) => (id === 'wide' ? 4 : undefined),
  aspect: 2,
  current: 3,
  ...over,
});

const data = (d: Record<string, string>) => (type: string) => d[type] ?? '';

describe('dropAction', () => {
  it.each([
    ['a layout goes to the side under the point', { [DROP_TYPES.layout]: 'L1' }, 0.6, 0.5, { do: 'layout', id: 'L1', side: 'right' }],
    ['a layout wins over a photo dragged with it', { [DROP_TYPES.layout]: 'L1', [DROP_TYPES.image]: 'p1' }, 0.2, 0.5, { do: 'layout', id: 'L1', side: 'left' }],
    ['a preset is placed up and left of the point, never off the stage', { [DROP_TYPES.typo]: 'T' }, 0.1, 0.5, { do: 'typo', id: 'T', x: 0, y: 0.42 }],
    ['a preset the library cannot give does nothing', { [DROP_TYPES.typo]: 'gone' }, 0.5, 0.5, null],
    ['an element over an element replaces it', { [DROP_TYPES.element]: 'E' }, 0.8, 0.5, { do: 'replaceElement', target: 'big', id: 'E' }],
    ['an element elsewhere is added centred on the point', { [DROP_TYPES.element]: 'E' }, 0.3, 0.5, { do: 'addElement', id: 'E', x: 0.2, y: 0.3, w: 0.2 }],
    ['a wide element is at most 0.24 wide', { [DROP_TYPES.element]: 'wide' }, 0.3, 0.5, { do: 'addElement', id: 'wide', x: 0.18, y: 0.44, w: 0.24 }],
    ['three photos are added, replacing nothing, even over a frame', { [DROP_TYPES.image]: 'p1,p2, p3' }, 0.2, 0.5, { do: 'addPhotos', ids: ['p1', 'p2', 'p3'], placed: false }],
    ['one photo over a frame fills it', { [DROP_TYPES.image]: 'p1' }, 0.2, 0.5, { do: 'setPhoto', frame: 0, id: 'p1' }],
    ['one photo outside every frame is added as placed', { [DROP_TYPES.image]: 'p1' }, 0.8, 0.5, { do: 'addPhotos', ids: ['p1'], placed: true }],
    ['a filmstrip photo of this spread swaps frames', { [DROP_TYPES.image]: 'p1', [DROP_TYPES.stripSlot]: '3:2' }, 0.2, 0.5, { do: 'swap', from: 2, to: 0 }],
    ['a filmstrip photo of another spread swaps across spreads', { [DROP_TYPES.image]: 'p1', [DROP_TYPES.stripSlot]: '1:4' }, 0.2, 0.5, { do: 'swapSpread', fromSpread: 1, from: 4, to: 0 }],
    ['a filmstrip photo outside every frame does nothing', { [DROP_TYPES.image]: 'p1', [DROP_TYPES.stripSlot]: '1:4' }, 0.8, 0.5, null],
    ['empty photo ids do nothing', { [DROP_TYPES.image]: ' , ' }, 0.2, 0.5, null],
    ['an unknown type does nothing', { 'text/plain': 'x' }, 0.2, 0.5, null],
  ] as const)('%s', (_what, d, x, y, want) => {
    const got = dropAction(data(d as Record<string, string>), x, y, picks());
    if (got && 'x' in got && want && 'x' in want) {
      expect(got.x).toBeCloseTo(want.x, 6);
      expect(got.y).toBeCloseTo(want.y, 6);
      expect({ ...got, x: 0, y: 0 }).toEqual({ ...want, x: 0, y: 0, ...('w' in want ? { w: expect.closeTo(want.w, 6) } : {}) });
    } else expect(got).toEqual(want);
  });

  it('a frame whose content is locked never receives: the photo is added as a new spot', () => {
    expect(dropAction(data({ [DROP_TYPES.image]: 'p1' }), 0.2, 0.5, picks({ frameAt: () => null }))).toEqual({ do: 'addPhotos', ids: ['p1'], placed: true });
  });
});

describe('dropHint', () => {
  const frame = { x: 1, y: 2, w: 3, h: 4 };
  it.each([
    ['a photo over a frame offers to replace it', [DROP_TYPES.image], frame, null, { mode: 'replace', rect: frame }],
    ['a photo elsewhere offers a new spot', [DROP_TYPES.image], null, null, { mode: 'add' }],
    ['a filmstrip photo shows no hint', [DROP_TYPES.image, DROP_TYPES.stripSlot], frame, null, null],
    ['an element over an element offers to replace it', [DROP_TYPES.element], frame, frame, { mode: 'element', rect: frame }],
    ['an element elsewhere shows nothing', [DROP_TYPES.element], frame, null, null],
    ['anything else shows nothing', ['text/plain'], frame, frame, null],
  ] as const)('%s', (_w, types, f, el, want) => {
    expect(dropHint(types, { frame: f, element: el })).toEqual(want);
  });
});
