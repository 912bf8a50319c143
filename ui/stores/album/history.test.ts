import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { installBuiltinCatalogues } from '../../model/templates/builtins';
import { row } from '../../model/templates/testing';
import { initialAlbumData, useAlbum } from './albumStore';
import {
  beginGesture,
  clearHistory,
  colorDistance,
  dominantColors,
  endGesture,
  gestureSafetyNet,
  hexToHsv,
  hexToRgb,
  historyDepth,
  hsvToHex,
  initHistory,
  isGesturing,
  mergePalette,
  onGestureEnd,
  redo,
  rgbToHex,
  undo,
} from './history';
import type { Spread } from '../../model/document/types';

const A = () => useAlbum.getState();
const sp = (id: string, patch: Partial<Spread> = {}): Spread => ({ id, templateId: '', imageIds: [], transforms: {}, textEdits: {}, addedTexts: [], elementsFrom: '', ...patch });

let stop: () => void;
let t = 1_000_000;
const at = (ms: number) => {
  t += ms;
  vi.setSystemTime(t);
};
const rate = (id: string, stars: number) => A().ratePhotos([id], stars);

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(t);
  useAlbum.setState(initialAlbumData());
  stop = initHistory();
  clearHistory();
});

afterEach(() => {
  stop();
  vi.useRealTimers();
  installBuiltinCatalogues(null);
});

describe('steps', () => {
  test.each([
    [200, 1],
    [400, 2],
  ])('two edits %i ms apart make %i undo steps', (gap, steps) => {
    at(1000);
    rate('a', 1);
    at(gap);
    rate('a', 2);
    expect(historyDepth().past).toBe(steps);
    undo();
    expect(A().photoMeta.a?.rating).toBe(steps === 1 ? undefined : 1);
  });

  test('typing for three seconds with short pauses is one step', () => {
    at(1000);
    for (let i = 1; i <= 15; i++) {
      useAlbum.setState({ spreads: [sp('s', { addedTexts: [{ id: 'x', content: 'a'.repeat(i), x: 0, y: 0, sizeFrac: 0.03 }] })] });
      at(200);
    }
    expect(historyDepth().past).toBe(1);
    undo();
    expect(A().spreads).toEqual([]);
  });

  test('a drag of 40 moves is one step, recorded when the gesture ends', () => {
    at(1000);
    beginGesture();
    for (let i = 0; i < 40; i++) {
      useAlbum.setState({ spreads: [sp('s', { slotRects: { 0: { x: i / 100 } } })] });
      at(400);
    }
    expect(historyDepth().past).toBe(0);
    endGesture();
    expect(isGesturing()).toBe(false);
    expect(historyDepth().past).toBe(1);
    undo();
    expect(A().spreads).toEqual([]);
    redo();
    expect(A().spreads[0].slotRects![0].x).toBe(0.39);
  });

  test('an edit made right after an undo is its own step', () => {
    at(1000);
    rate('a', 1);
    at(1000);
    rate('a', 2);
    at(100);
    undo();
    at(100);
    rate('a', 3);
    undo();
    expect(A().photoMeta.a?.rating).toBe(1);
    undo();
    expect(A().photoMeta.a?.rating).toBeUndefined();
  });

  test('undo with nothing recorded changes nothing', () => {
    const state = A();
    expect(undo()).toBe(false);
    expect(redo()).toBe(false);
    expect(A()).toBe(state);
  });

  test('undo after deleting the last spread clamps the current index', () => {
    useAlbum.setState({ spreads: [sp('a'), sp('b'), sp('c')], currentIndex: 2 });
    clearHistory();
    at(1000);
    useAlbum.setState({ spreads: [sp('a'), sp('b')], currentIndex: 2, selectedSlot: 1, multiSel: ['s0'] });
    undo();
    expect(A().spreads).toHaveLength(3);
    at(1000);
    useAlbum.setState({ spreads: [], currentIndex: 2 });
    at(1000);
    undo();
    redo();
    expect(A()).toMatchObject({ currentIndex: 0, selectedSlot: null, multiSel: [] });
  });

  test('the 51st step drops the oldest', () => {
    for (let i = 1; i <= 51; i++) {
      at(1000);
      rate('a', (i % 5) + 1);
    }
    expect(historyDepth().past).toBe(50);
  });

  test('a new edit clears what could be redone', () => {
    at(1000);
    rate('a', 1);
    at(1000);
    rate('a', 2);
    undo();
    expect(historyDepth().future).toBe(1);
    at(1000);
    rate('b', 3);
    expect(historyDepth().future).toBe(0);
  });

  test('a pointer-up while a gesture was never ended resets the counter and records the change', () => {
    const ended = vi.fn();
    const off = onGestureEnd(ended);
    at(1000);
    beginGesture();
    rate('a', 4);
    expect(historyDepth().past).toBe(0);
    gestureSafetyNet();
    vi.runAllTimers();
    expect(isGesturing()).toBe(false);
    expect(ended).toHaveBeenCalledTimes(1);
    expect(historyDepth().past).toBe(1);
    off();
  });

  test('an undo across a size change brings the size back with its spreads', () => {
    installBuiltinCatalogues({ templates: [row('a1', 1, { size: '30x30' }), row('b1', 1, { size: '25x35' })] });
    useAlbum.setState({ size: '30x30', spreads: [sp('s', { templateId: 'a1', elementsFrom: 'a1', imageIds: ['x'] })] });
    clearHistory();
    at(1000);
    A().setSize('25x35');
    expect(A().spreads[0].templateId).toBe('b1');
    at(1000);
    expect(undo()).toBe(true);
    expect(A().size).toBe('30x30');
    expect(A().spreads[0].templateId).toBe('a1');
    expect(redo()).toBe(true);
    expect(A()).toMatchObject({ size: '25x35' });
    expect(A().spreads[0].templateId).toBe('b1');
  });
});

describe('colour helpers', () => {
  test('hex texts', () => {
    expect(rgbToHex(255.4, -3, 16)).toBe('#ff0010');
    expect(hexToRgb(' #FF0010 ')).toEqual([255, 0, 16]);
    expect(hexToRgb('ff0010')).toEqual([255, 0, 16]);
    expect(hexToRgb('#fff')).toBeNull();
    expect(colorDistance([0, 0, 0], [3, 4, 0])).toBe(5);
  });

  test('a palette of white and a colour one step off white keeps only white', () => {
    expect(mergePalette(['#FFFFFF'], ['#fefefe', 'nonsense', '#000000'])).toEqual(['#ffffff', '#000000']);
    expect(mergePalette(['#000000', '#ffffff'], [], 1)).toEqual(['#000000']);
  });

  test('dominant colours by bucket count, spaced apart, transparent pixels skipped', () => {
    const px: number[] = [];
    const put = (r: number, g: number, b: number, a: number, n: number) => {
      for (let i = 0; i < n; i++) px.push(r, g, b, a);
    };
    put(250, 0, 0, 255, 10);
    put(245, 5, 5, 255, 2); // same bucket as the red above
    put(0, 0, 250, 255, 5);
    put(0, 250, 0, 10, 50); // transparent
    expect(dominantColors(px)).toEqual([rgbToHex((250 * 10 + 245 * 2) / 12, 10 / 12, 10 / 12), '#0000fa']);
  });

  test.each(['#ff0000', '#00ff00', '#0000ff', '#123456', '#ffffff', '#000000', '#808080'])('hsv round trip of %s', (hex) => {
    const { h, s, v } = hexToHsv(hex);
    expect(h).toBeGreaterThanOrEqual(0);
    expect(h).toBeLessThan(360);
    expect(hsvToHex(h, s, v)).toBe(hex);
  });

  test('an invalid colour counts as white', () => {
    expect(hexToHsv('nope')).toEqual({ h: 0, s: 0, v: 1 });
  });
});
