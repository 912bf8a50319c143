import { describe, expect, it } from 'vitest';
import { layerKey } from '../model/document/layerKey';
import type { Spread } from '../model/document/types';
import { columnWidth, containedRect, frameAt, frameBoxes, gridAspect } from './gridLogic';
import { cardAspect, cardNumber, deleteQuestion, deletionOrder, edgeScrollStep, movedSet, pickAfterClick, pickAll, spreadHasContent, stripDropIndex, wheelStepper } from './stripLogic';

const sp = (over: Partial<Spread> = {}): Spread => ({ id: Math.random().toString(36), templateId: 'none', imageIds: [], transforms: {}, textEdits: {}, addedTexts: [], ...over });
const withCover = [sp({ isCover: true }), sp(), sp(), sp()];
const plain = [sp(), sp(), sp()];

describe('filmstrip cards', () => {
  it('numbers Cover, 1, 2 … with a cover and 1, 2, 3 … without', () => {
    expect(withCover.map((_, i) => cardNumber(withCover, i))).toEqual(['Cover', 1, 2, 3]);
    expect(plain.map((_, i) => cardNumber(plain, i))).toEqual([1, 2, 3]);
  });

  it('shapes a card by the album pages, else by 2', () => {
    expect(cardAspect(sp(), '25x35')).toBeCloseTo(50 / 35);
    expect(cardAspect(sp(), null)).toBe(2);
  });

  it.each([
    ['an empty spread', {}, false],
    ['only layout elements', { elements: [{ id: 'e', fromTemplate: 'tpl' } as never] }, false],
    ['a photo in a frame', { imageIds: ['', 'p'] }, true],
    ['a background photo', { bgImageId: 'p' }, true],
    ['an added text', { addedTexts: [{} as never] }, true],
    ['an element of its own', { elements: [{ id: 'e' } as never] }, true],
  ])('%s has content: %s', (_w, over, want) => expect(spreadHasContent(sp(over))).toBe(want));

  it('asks only when a spread to delete has content, in the plural for several', () => {
    const list = [sp(), sp({ imageIds: ['p'] }), sp()];
    expect(deleteQuestion(list, [0, 2])).toBeNull();
    expect(deleteQuestion(list, [1])?.text).toBe('Delete this spread? Its photos stay in the photo tray. (Ctrl+Z to undo)');
    expect(deleteQuestion(list, [1, 2])).toEqual({ text: 'Delete {n} spreads? Their photos stay in the photo tray. (Ctrl+Z to undo)', n: 2 });
  });

  it.each([
    ['every spread of an album without cover: nothing', 3, false, [0, 1, 2], []],
    ['Ctrl+A with a cover leaves only the cover', 4, true, [...pickAll(4, true)], [3, 2, 1]],
    ['the cover is never deleted', 4, true, [0, 2], [2]],
    ['highest first', 5, false, [1, 3, 2], [3, 2, 1]],
  ])('%s', (_w, count, cover, picked, want) => expect(deletionOrder(count, cover, picked)).toEqual(want));
});

describe('filmstrip picking and dragging', () => {
  it.each([
    ['shift picks the range without the cover', new Set<number>(), 2, 0, true, { shift: true, toggle: false }, [1, 2]],
    ['ctrl toggles in', new Set([1]), 1, 3, true, { shift: false, toggle: true }, [1, 3]],
    ['ctrl toggles out', new Set([1, 3]), 1, 3, true, { shift: false, toggle: true }, [1]],
    ['ctrl never picks the cover', new Set([1]), 1, 0, true, { shift: false, toggle: true }, [1]],
    ['a plain click clears', new Set([1, 2]), 1, 2, false, { shift: false, toggle: false }, []],
  ])('%s', (_w, picked, anchor, index, cover, mods, want) => expect([...pickAfterClick(picked, anchor, index, cover, mods)].sort()).toEqual(want));

  it.each([
    ['before the first card with a cover drops at 1', [50, 150, 250], 10, true, 1],
    ['before the first card without a cover drops at 0', [50, 150, 250], 10, false, 0],
    ['between cards', [50, 150, 250], 160, false, 2],
    ['past the last card drops at the count', [50, 150, 250], 900, true, 3],
  ])('%s', (_w, centres, x, cover, want) => expect(stripDropIndex(centres, x, cover)).toBe(want));

  it('moves the whole multi-selection when one of it is dragged, else the card alone', () => {
    expect(movedSet(new Set([3, 1, 2]), 2, true)).toEqual([1, 2, 3]);
    expect(movedSet(new Set([3, 1]), 2, true)).toEqual([2]);
  });

  it('scrolls faster deeper into the edge zone', () => {
    expect(edgeScrollStep(0, 56, 18)).toBe(0);
    expect(edgeScrollStep(1, 56, 18)).toBe(1);
    expect(edgeScrollStep(56, 56, 18)).toBe(18);
    expect(edgeScrollStep(90, 56, 18)).toBe(18);
  });

  it.each([
    ['three ticks of 25 move once', [25, 25, 25], [0, 0, 1]],
    ['one tick of 120 moves once', [120], [1]],
    ['back and forth cancel', [40, -40, 50], [0, 0, 0]],
    ['upwards', [-70], [-1]],
  ])('wheel: %s', (_w, deltas, want) => {
    const step = wheelStepper(60);
    expect(deltas.map((d) => step(d))).toEqual(want);
  });
});

describe('spread grid geometry', () => {
  it.each([
    [50 / 35, 257],
    [1, 180],
    [1.45, 260],
    [3, 260],
    [0.83, 150],
    [0.5, 150],
  ])('aspect %f gives columns of %i px', (a, w) => expect(columnWidth(a)).toBe(w));

  it('takes the aspect of the first spread that is not a cover, 1.43 with none', () => {
    expect(gridAspect([sp({ isCover: true, pages: 1 }), sp()], '25x35')).toBeCloseTo(50 / 35);
    expect(gridAspect([], '25x35')).toBe(1.43);
  });

  const framed = sp({
    imageIds: ['a', 'b', ''],
    slotRects: { 0: { x: 0, y: 0, w: 1, h: 1 }, 1: { x: 0.25, y: 0.25, w: 0.5, h: 0.5 }, 2: { x: 0.8, y: 0.8 }, 3: { x: 0, y: 0, w: 0.1, h: 0.1 } },
    hidden: [layerKey('frame', 3)],
  });

  it('leaves out hidden frames and frames without a complete rectangle', () => {
    expect(frameBoxes(framed, null).map((b) => b.slot)).toEqual([0, 1]);
  });

  it('picks the smaller frame inside a larger one, the larger elsewhere', () => {
    const boxes = frameBoxes(framed, null);
    expect(frameAt(boxes, 0.5, 0.5)?.slot).toBe(1);
    expect(frameAt(boxes, 0.1, 0.9)?.slot).toBe(0);
    expect(frameAt(boxes, 1.2, 0.5)).toBeUndefined();
  });

  it('shrinks frames by the page padding', () => {
    const [box] = frameBoxes(sp({ padding: 0.1, slotRects: { 0: { x: 0, y: 0, w: 1, h: 1 } } }), null);
    // aspect 2: x' = 0.1 / 2, w' = 1 - 0.2 / 2; y' = 0.1, h' = 0.8
    expect(box).toEqual({ slot: 0, x: 0.05, y: 0.1, w: 0.9, h: expect.closeTo(0.8) });
  });

  it('finds the drawn rectangle of a contained image', () => {
    expect(containedRect(200, 100, 1)).toEqual({ x: 50, y: 0, w: 100, h: 100 });
    expect(containedRect(100, 200, 2)).toEqual({ x: 0, y: 75, w: 100, h: 50 });
  });
});
