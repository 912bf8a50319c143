import { describe, expect, it } from 'vitest';
import { dropAction, dropHint, DROP_TYPES, type DropPicks } from './drops';

// Frame 0 fills the left half of the stage (x < 0.5).
const picks = (over: Partial<DropPicks> = {}): DropPicks => ({
  frameAt: (x) => (x < 0.5 ? 0 : null),
  current: 3,
  ...over,
});

const data = (d: Record<string, string>) => (type: string) => d[type] ?? '';

describe('dropAction', () => {
  it.each([
    ['three photos are added, replacing nothing, even over a frame', { [DROP_TYPES.image]: 'p1,p2, p3' }, 0.2, 0.5, { do: 'addPhotos', ids: ['p1', 'p2', 'p3'], placed: false }],
    ['one photo over a frame fills it', { [DROP_TYPES.image]: 'p1' }, 0.2, 0.5, { do: 'setPhoto', frame: 0, id: 'p1' }],
    ['one photo outside every frame is added as placed', { [DROP_TYPES.image]: 'p1' }, 0.8, 0.5, { do: 'addPhotos', ids: ['p1'], placed: true }],
    ['a filmstrip photo of this spread swaps frames', { [DROP_TYPES.image]: 'p1', [DROP_TYPES.stripSlot]: '3:2' }, 0.2, 0.5, { do: 'swap', from: 2, to: 0 }],
    ['a filmstrip photo of another spread swaps across spreads', { [DROP_TYPES.image]: 'p1', [DROP_TYPES.stripSlot]: '1:4' }, 0.2, 0.5, { do: 'swapSpread', fromSpread: 1, from: 4, to: 0 }],
    ['a filmstrip photo outside every frame does nothing', { [DROP_TYPES.image]: 'p1', [DROP_TYPES.stripSlot]: '1:4' }, 0.8, 0.5, null],
    ['empty photo ids do nothing', { [DROP_TYPES.image]: ' , ' }, 0.2, 0.5, null],
    ['an unknown type does nothing', { 'text/plain': 'x' }, 0.2, 0.5, null],
    ['a library element is not a photo drop', { [DROP_TYPES.element]: 'E' }, 0.2, 0.5, null],
  ] as const)('%s', (_what, d, x, y, want) => {
    expect(dropAction(data(d as Record<string, string>), x, y, picks())).toEqual(want);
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
