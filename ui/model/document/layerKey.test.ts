import { describe, expect, it } from 'vitest';
import {
  LAYER_KINDS,
  findLayer,
  kindOf,
  layerIndex,
  layerKey,
  listedKeysOf,
  parseLayerKey,
  selectedKeyIn,
  selectionOf,
  withLayer,
  type SelectionFields,
} from './layerKey';
import type { Spread } from './types';

const none: SelectionFields = { selectedSlot: null, selectedText: null, selectedTypo: null, selectedElement: null };

const spread: Spread = {
  id: 'sp_1',
  templateId: '',
  imageIds: [],
  transforms: {},
  textEdits: {},
  addedTexts: [{ id: 'tx_1', content: 'a', x: 0, y: 0, sizeFrac: 0.03 }],
  typos: [{ id: 'ty_1', typoId: 'p', x: 0, y: 0, w: 0.2 }],
  elements: [{ id: 'el_1', elementId: '', ratioWH: 1, x: 0, y: 0, w: 0.1 }],
};

describe('layer keys', () => {
  it.each([
    ['s3', 'frame', '3'],
    ['t0', 'layoutText', '0'],
    ['atx_1', 'addedText', 'tx_1'],
    ['yty_1', 'typo', 'ty_1'],
    ['eel_1', 'element', 'el_1'],
  ] as const)('%s is a %s with id %s, and formats back', (key, kind, id) => {
    expect(parseLayerKey(key)).toEqual({ kind, id });
    expect(layerKey(kind, id)).toBe(key);
  });

  it.each(['', 'x1', 'S1', 'g_1'])('%j has no kind', (key) => {
    expect(kindOf(key)).toBeUndefined();
    expect(parseLayerKey(key)).toBeUndefined();
  });

  it('gives every kind its own letter', () => {
    const letters = LAYER_KINDS.map((r) => r.prefix);
    expect(new Set(letters).size).toBe(letters.length);
  });

  it.each(LAYER_KINDS.map((r) => [r.kind, r.indexed ? '2' : 'id_7'] as const))(
    'selecting a %s key reads back as that key',
    (kind, id) => {
      const key = layerKey(kind, id);
      expect(selectedKeyIn({ ...none, ...selectionOf(key) }, LAYER_KINDS.map((r) => r.kind))).toBe(key);
    },
  );

  it('reads frame and text indexes as numbers', () => {
    expect(layerIndex('s12')).toBe(12);
    expect(selectionOf('t4')).toEqual({ selectedText: { kind: 'tpl', index: 4 } });
  });
});

describe('layers kept as records', () => {
  it('finds them by key and lists their keys', () => {
    expect(findLayer(spread, 'yty_1')).toBe(spread.typos![0]);
    expect(findLayer(spread, 'ytx_1')).toBeUndefined();
    expect(findLayer(spread, 's0')).toBeUndefined();
    expect([...listedKeysOf(spread)].sort()).toEqual(['atx_1', 'eel_1', 'yty_1']);
  });

  it('replaces one layer and leaves the others as they are', () => {
    const next = withLayer(spread, 'eel_1', (l) => ({ ...l, x: 0.5 }));
    expect(next.elements![0]!.x).toBe(0.5);
    expect(next.addedTexts).toBe(spread.addedTexts);
    expect(spread.elements![0]!.x).toBe(0);
  });

  it('answers the spread itself for a frame key and a new spread with the same list for a missing id', () => {
    expect(withLayer(spread, 's0', (l) => l)).toBe(spread);
    const missing = withLayer(spread, 'eel_9', (l) => ({ ...l, x: 1 }));
    expect(missing).not.toBe(spread);
    expect(missing.elements).toBe(spread.elements);
  });
});
