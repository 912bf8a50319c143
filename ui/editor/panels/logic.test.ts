import { describe, expect, it } from 'vitest';
import { groupCountLine, groupCounts, lockNote, panelFor, type DispatchInput } from './dispatch';
import { alignToAnchor, cornerPreset, frameEffectivePpi, matchingPreset, navigatorBox, panBy } from './photoPanel';
import { editZoom, rangeValues, routeChange, scaleForSize, shownSize, stepSize, warpOfBend } from './textPanel';

const none: DispatchInput = { multiSel: [], selectedSlot: null, selectedText: null, selectedTypo: null, selectedElement: null, spreadSelected: false, framePhoto: false };

describe('panel dispatch', () => {
  it.each([
    ['the text view without a text', { textView: true, selectedSlot: 0 }, 'pickText'],
    ['two keys: the group panel before any single one', { multiSel: ['s0', 't0'], selectedTypo: 'ty' }, 'group'],
    ['a typo before an element', { selectedTypo: 'ty', selectedElement: 'el' }, 'typo'],
    ['an element before a text', { selectedElement: 'el', selectedText: { kind: 'added', id: 'tx' } }, 'element'],
    ['a text before a frame', { selectedText: { kind: 'tpl', index: 0 }, selectedSlot: 1 }, 'text'],
    ['a frame with a photo', { selectedSlot: 0, framePhoto: true }, 'photo'],
    ['an empty frame', { selectedSlot: 0 }, 'emptyFrame'],
    ['a frame in layout mode', { selectedSlot: 0, spreadSelected: true, framePhoto: true }, 'frame'],
    ['one key in the multi-selection is no group', { multiSel: ['s0'] }, 'layout'],
    ['nothing', {}, 'layout'],
  ] as const)('%s', (_n, over, want) => {
    expect(panelFor({ ...none, ...over } as DispatchInput)).toBe(want);
  });

  it.each([
    [{ all: true }, 'This layer is fully locked.', true],
    [{ position: true, content: true }, "This layer's position and content are locked.", true],
    [{ position: true }, "This layer's position is locked — it can't be moved or resized.", false],
    [{ content: true }, "This layer's content is locked — photo, crop, colours and text can't change.", true],
  ])('lock note %j', (lock, text, disabled) => {
    expect(lockNote(lock)).toEqual({ text, disabled });
  });
  it('no lock, no note', () => expect(lockNote({})).toBeNull());

  it('a frame and a text count one photo and one text', () => {
    expect(groupCountLine(groupCounts(['s0', 't1']), (s) => s)).toBe('Photos: 1 · Texts: 1');
    expect(groupCounts(['s0', 's1', 'eel', 'yty'])).toEqual({ photos: 2, texts: 0, typos: 1, elements: 1 });
  });
});

describe('font size control', () => {
  it.each([
    [13, 1, 14],
    [72, 1, 73],
    [6, -1, 5],
    [14, -1, 12],
    [12.5, 1, 14],
    [1, -1, 1],
  ] as const)('%d pt stepped %d goes to %d', (size, dir, want) => expect(stepSize(size, dir)).toBe(want));

  it('shows base × scale to one decimal; 15 pt base without one; a set size is clamped to 0.05..8', () => {
    expect(shownSize(20, 1.5)).toBe(30);
    expect(shownSize(0, 2)).toBe(30);
    expect(scaleForSize(300, 10)).toBe(8);
    expect(scaleForSize(0.1, 10)).toBe(0.05);
    expect(scaleForSize(0, 10)).toBeNull();
  });

  it('a layout text with zoom 1.5 and sizeScale 1 shows 1.5 × its base', () => {
    const e = { zoom: 1.5, sizeScale: 1 };
    expect(shownSize(20, (e.sizeScale ?? 1) * editZoom(e))).toBe(30);
    expect(editZoom({ scaleX: 2, scaleY: 2.02 })).toBeCloseTo(Math.sqrt(4.04));
    expect(editZoom({ scaleX: 2, scaleY: 1 })).toBe(1);
  });
});

describe('text ranges and warp', () => {
  const runs = [{ text: 'Hello ', font: 'A', color: '#FF0000', sizeFrac: 0.05 }, { text: 'world', font: 'B', tracking: 0.05 }];
  it('collects the first value of each field and the differing ones', () => {
    expect(rangeValues(runs, 0, 11, 0.04)).toEqual({ font: 'A', color: '#ff0000', sizeFrac: 0.05, tracking: 0.05, differs: ['several fonts', 'several sizes'] });
    expect(rangeValues(runs, 6, 11, 0.04)).toMatchObject({ font: 'B', sizeFrac: 0.04, differs: [] });
  });
  it('in range mode only the character fields go to the range', () => {
    expect(routeChange({ font: 'X', lineHeight: 2 }, true)).toEqual({ range: { font: 'X' }, whole: { lineHeight: 2 } });
    expect(routeChange({ font: 'X' }, false)).toEqual({ range: {}, whole: { font: 'X' } });
  });
  it.each([
    [0.6, undefined],
    [-37.4, { style: 'arc', bend: -37 }],
    [100, { style: 'arc', bend: 100 }],
  ])('bend %d → %j', (bend, want) => expect(warpOfBend(bend)).toEqual(want));
});

describe('photo panel', () => {
  it.each([
    ['zoom 1', { zoom: 1 }, 254],
    ['zoom 2', { zoom: 2 }, 127],
    ['a quarter turn swaps the sides', { zoom: 1, rot: 90 }, 169],
    ['contain takes the smaller ratio', { zoom: 1, fit: 'contain' }, 254],
  ])('a 3000 × 2000 photo in a 30 × 20 cm frame, %s', (_n, t, want) => {
    expect(frameEffectivePpi(30, 20, 3000, 2000, t)).toBe(want);
  });
  it('no size, no PPI', () => expect(frameEffectivePpi(0, 20, 3000, 2000, {})).toBeNull());

  it.each([
    ['"Even" after "Arch" with no radius before gives 24', { radiiPt: [999, 999, 0, 0] }, 'Even', { radiusPt: 24, radiiPt: undefined }],
    ['"Even" keeps a radius', { radiusPt: 10, radiiPt: [999, 999, 0, 0] }, 'Even', { radiusPt: 10, radiiPt: undefined }],
    ['"One corner" takes the largest below round', { radiiPt: [999, 12, 30, 0] }, 'One corner', { radiiPt: [30, 0, 0, 0] }],
    ['"Pill"', {}, 'Pill', { radiiPt: [999, 999, 999, 999] }],
  ] as const)('%s', (_n, t, preset, want) => {
    expect(cornerPreset(t as never, preset)).toEqual(want);
  });
  it.each([
    [{ radiiPt: [999, 999, 0, 0] }, 'Arch'],
    [{ radiiPt: [0, 0, 999, 999] }, 'Inverted arch'],
    [{ radiusPt: 8 }, 'Even'],
    [{ radiiPt: [1, 2, 3, 4] }, null],
  ])('corners %j match %s', (t, want) => expect(matchingPreset(t)).toBe(want));

  it('the navigator keeps its height at most 128', () => {
    expect(navigatorBox(2)).toEqual({ w: 152, h: 76 });
    expect(navigatorBox(0.5)).toEqual({ w: 64, h: 128 });
  });
  it('a pan is clamped and 0 without overflow', () => {
    expect(panBy(0.5, 100, 50)).toBe(1);
    expect(panBy(0.2, 10, 0)).toBe(0);
  });
  it.each([
    ['left', { x: 0.1, y: 0.5 }],
    ['hcenter', { x: 0.2, y: 0.5 }],
    ['right', { x: 0.3, y: 0.5 }],
    ['bottom', { x: 0.6, y: 0.4 }],
  ] as const)('anchor %s', (edge, want) => {
    const got = alignToAnchor({ x: 0.6, y: 0.5, w: 0.2, h: 0.2 }, { x: 0.1, y: 0.2, w: 0.4, h: 0.4 }, edge);
    expect(got.x).toBeCloseTo(want.x);
    expect(got.y).toBeCloseTo(want.y);
  });
});
