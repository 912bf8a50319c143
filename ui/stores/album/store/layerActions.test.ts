import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { forgetLibraryTemplate, loadedLibraryTemplates, registerLibraryTemplate } from '../../../model/templates/model';
import { layout } from '../../../model/templates/testing';
import { initialAlbumData, useAlbum } from '../albumStore';
import type { ElementLayer, Spread } from '../../../model/document/types';

const A = () => useAlbum.getState();
const cur = () => A().spreads[A().currentIndex];
const el = (id: string, patch: Partial<ElementLayer> = {}): ElementLayer => ({ id, elementId: '', ratioWH: 1, x: 0.1, y: 0.1, w: 0.1, ...patch });
const sp = (patch: Partial<Spread> = {}): Spread => ({ id: 'sp', templateId: 'L', elementsFrom: 'L', imageIds: ['p0'], transforms: {}, textEdits: {}, addedTexts: [], typos: [], elements: [], ...patch });

beforeEach(() => {
  registerLibraryTemplate(layout('L', [[0, 0, 0.4, 1]], { texts: [{ x: 0.6, y: 0.1, w: 0.3, h: 0.1, font: 'Lora' }] }));
  useAlbum.setState({ ...initialAlbumData(), size: '30x30' });
});
afterEach(() => {
  for (const t of loadedLibraryTemplates()) forgetLibraryTemplate(t.id);
  vi.useRealTimers();
});

const album = (s: Spread) => useAlbum.setState({ spreads: [s], currentIndex: 0 });

describe('selection', () => {
  test('a second toggle of the same key within 250 ms is ignored', () => {
    vi.useFakeTimers();
    vi.setSystemTime(10_000);
    album(sp());
    useAlbum.setState({ selectedSlot: 0 });
    A().toggleMultiSel('e1');
    vi.setSystemTime(10_100);
    A().toggleMultiSel('e1');
    expect(A().multiSel).toEqual(['s0', 'e1']);
    expect(A().selectedSlot).toBeNull();
    vi.setSystemTime(10_400);
    A().toggleMultiSel('e1');
    expect(A().multiSel).toEqual(['s0']);
  });

  test('selecting one layer clears the others', () => {
    album(sp({ elements: [el('a')] }));
    useAlbum.setState({ selectedPhotos: ['p0'], selectedSlot: 0, multiSel: ['s0'] });
    A().selectElement('a');
    expect(A()).toMatchObject({ selectedElement: 'a', selectedSlot: null, multiSel: [], spreadSelected: true, selectedPhotos: [] });
    A().setCurrent(0);
    expect(A()).toMatchObject({ selectedElement: null, spreadSelected: false });
    A().selectAllLayers();
    expect(A().multiSel).toEqual(['s0', 't0', 'ea']);
  });
});

describe('moving, scaling and aligning', () => {
  test('moving a group moves frames by the frame delta and other layers by the stage delta', () => {
    album(sp({ elements: [el('a')], addedTexts: [{ id: 'x', content: 'hi', x: 0.5, y: 0.5, sizeFrac: 0.03 }] }));
    A().moveGroup({ keys: ['s0', 't0', 'ea', 'ax'], slot: { dx: 0.1, dy: 0 }, stage: { dx: 0.05, dy: 0.05 } });
    expect(cur().slotRects![0]).toMatchObject({ x: 0.1, y: 0, w: 0.4, h: 1 });
    expect(cur().textEdits[0]).toEqual({ dx: 0.05, dy: 0.05 });
    expect(cur().elements![0]).toMatchObject({ x: 0.15000000000000002, y: 0.15000000000000002 });
    expect(cur().addedTexts[0]).toMatchObject({ x: 0.55, y: 0.55 });
  });

  test('scaling clamps the factors and scales one-dimensional sizes by their mean', () => {
    album(sp({ elements: [el('a', { x: 0.2, y: 0.2, w: 0.1 })], addedTexts: [{ id: 'x', content: 'hi', x: 0.2, y: 0.2, sizeFrac: 0.03, runs: [{ text: 'hi', sizeFrac: 0.03 }] }] }));
    A().scaleGroup({ kx: 4, ky: 1, keys: ['ea', 'ax'], slot: { ox: 0, oy: 0 }, stage: { ox: 0, oy: 0 } });
    expect(cur().elements![0].x).toBeCloseTo(0.8, 12);
    expect(cur().elements![0].w).toBeCloseTo(0.2, 12);
    expect(cur().addedTexts[0].sizeFrac).toBeCloseTo(0.06, 12);
    expect(cur().addedTexts[0].boxW).toBeCloseTo(1, 12);
    expect((cur().addedTexts[0].runs as Array<{ sizeFrac: number }>)[0].sizeFrac).toBeCloseTo(0.06, 12);
    const before = A().spreads;
    A().scaleGroup({ k: 0, keys: ['ea'], slot: { ox: 0, oy: 0 }, stage: { ox: 0, oy: 0 } });
    expect(A().spreads).toBe(before);
  });

  test.each([
    ['left uses the page holding the box centre', 'left', [0.7, 0.3], [0.5, 0]],
    ['top leaves x alone, even across the page middle', 'top', [0.45, 0.3], [0.45, 0.3]],
    ['right puts the box at its page end', 'right', [0.45, 0.1], [0.9, 0.4]],
  ])('aligning on a two-page spread: %s', (_n, mode, xs, want) => {
    album(sp({ elements: [el('a', { x: xs[0], w: 0.1 }), el('b', { x: xs[1], w: 0.1 })] }));
    useAlbum.setState({ multiSel: ['ea', 'eb'] });
    A().alignGroup(mode);
    expect(cur().elements!.map((e) => e.x)).toEqual(want);
  });

  test('distributing two boxes changes nothing; three are spaced evenly', () => {
    album(sp({ elements: [el('a', { x: 0.05, w: 0.05 }), el('b', { x: 0.1, w: 0.05 })] }));
    useAlbum.setState({ multiSel: ['ea', 'eb'] });
    const before = A().spreads;
    A().distributeGroup('h');
    expect(A().spreads).toBe(before);
    album(sp({ elements: [el('a', { x: 0.05, w: 0.05 }), el('b', { x: 0.1, w: 0.05 }), el('c', { x: 0.35, w: 0.05 })] }));
    useAlbum.setState({ multiSel: ['ea', 'eb', 'ec'] });
    A().distributeGroup('h');
    const xs = cur().elements!.map((e) => e.x);
    expect(xs[1]).toBeCloseTo(0.2, 12);
  });
});

describe('stacking and looks', () => {
  test('clipping two keys clips only the upper one; again unclips it', () => {
    album(sp({ elements: [el('a'), el('b')] }));
    A().toggleClip(['eb', 'ea']);
    expect(cur()).toMatchObject({ clip: ['eb'], clipAll: true });
    A().toggleClip(['ea', 'eb']);
    expect(cur()).not.toHaveProperty('clip');
  });

  test.each([
    [{ stroke: { on: false } }, true],
    [{ opacity: 1 }, false],
    [null, false],
  ])('layer style %j kept: %s', (style, kept) => {
    album(sp({ elements: [el('a')], fx: { ea: { glow: {} } } }));
    A().setLayerFx(['ea'], style);
    if (kept) expect(cur().fx).toEqual({ ea: style });
    else expect(cur()).not.toHaveProperty('fx');
  });

  test('a blend mode on a layout text gives it an empty edit, and removing it drops that edit', () => {
    album(sp());
    A().setLayerBlend(['t0'], 'multiply');
    expect(cur()).toMatchObject({ blend: { t0: 'multiply' }, textEdits: { 0: {} } });
    A().setLayerBlend(['t0'], '');
    expect(cur()).not.toHaveProperty('blend');
    expect(cur().textEdits).toEqual({});
  });

  test('arranging, hiding and locking', () => {
    album(sp({ elements: [el('a'), el('b')] }));
    A().arrangeZ('s0', 'front');
    expect(cur().zOrder).toEqual(['t0', 'ea', 'eb', 's0']);
    A().toggleLayerHidden('ea');
    A().toggleLayerHidden('eb');
    A().toggleLayerHidden('ea');
    expect(cur().hidden).toEqual(['eb']);
    A().setLayerLock(['ea'], 'all', true);
    expect(cur().locks).toEqual({ ea: { all: true } });
    A().setZOrder(['eb', 'zz']);
    expect(cur().zOrder).toEqual(['eb', 's0', 't0', 'ea']);
  });

  test('a text look is copied with the layout text as fallback and pasted over added texts', () => {
    album(sp({ textEdits: { 0: { color: '#ff0000' } }, addedTexts: [{ id: 'x', content: 'hi', x: 0, y: 0, sizeFrac: 0.03, font: 'Arial' }] }));
    A().copyLayerStyle('t0');
    expect(A().hasLayerStyle).toBe(true);
    A().pasteLayerStyle(['ax', 's0']);
    expect(cur().addedTexts[0]).toMatchObject({ font: 'Lora', color: '#ff0000' });
    expect(cur().transforms).toEqual({});
  });
});

describe('groups, duplicates and merges', () => {
  test('grouping s0 and t0 in the order s0, e1, t0 gives e1, s0, t0 and "Group 1" in the interface language', () => {
    album(sp({ elements: [el('1')], zOrder: ['s0', 'e1', 't0'] }));
    A().groupLayers(['s0', 't0']);
    expect(cur().zOrder).toEqual(['e1', 's0', 't0']);
    expect(cur().groups).toEqual([{ id: expect.stringMatching(/^gr_/), name: 'Nhóm 1', keys: ['s0', 't0'] }]);
    A().groupLayers(['t0', 'e1']);
    expect(cur().groups!.map((g) => [g.name, g.keys])).toEqual([
      ['Nhóm 1', ['s0']],
      ['Nhóm 2', ['e1', 't0']],
    ]);
    A().ungroupKeys(['s0']);
    expect(cur().groups).toHaveLength(1);
  });

  test('duplicating a clip base places the copy above the layer clipped to it', () => {
    album(sp({ elements: [el('base', { fromDesign: 'ds_1' }), el('clipped'), el('top')], zOrder: ['s0', 't0', 'ebase', 'eclipped', 'etop'], clip: ['eclipped'], blend: { ebase: 'screen' } }));
    A().duplicateLayer('ebase');
    const copy = cur().elements![3];
    expect(copy).toMatchObject({ x: 0.12000000000000001, y: 0.12000000000000001 });
    expect(copy).not.toHaveProperty('fromDesign');
    expect(cur().zOrder).toEqual(['s0', 't0', 'ebase', 'eclipped', `e${copy.id}`, 'etop']);
    expect(cur().blend).toEqual({ ebase: 'screen', [`e${copy.id}`]: 'screen' });
    expect(A().selectedElement).toBe(copy.id);
  });

  test('a layout text duplicates as an added text', () => {
    album(sp());
    A().duplicateLayer('t0');
    expect(cur().addedTexts[0]).toMatchObject({ font: 'Lora', boxW: 0.3 });
    expect(cur().addedTexts[0].x).toBeCloseTo(0.62, 12);
  });

  test('merging layers replaces them by one element at the anchor', () => {
    album(
      sp({
        elements: [el('a'), el('b')],
        addedTexts: [{ id: 'x', content: 'hi', x: 0, y: 0, sizeFrac: 0.03 }],
        zOrder: ['s0', 'ea', 't0', 'ax', 'eb'],
        clip: ['eb'],
        groups: [{ id: 'g', name: 'g', keys: ['ea', 'ax'] }],
        layerNames: { ea: 'A' },
      }),
    );
    A().applyMerge(['ea', 'ax', 'eb'], 'ax', { elementId: '', src: 'data:x', ratioWH: 2, x: 0, y: 0, w: 0.5 }, 'Merged', 'multiply');
    const m = cur().elements!;
    expect(m).toHaveLength(1);
    const key = `e${m[0].id}`;
    expect(cur().zOrder).toEqual(['s0', 't0', key]);
    expect(cur()).not.toHaveProperty('clip');
    expect(cur().groups).toEqual([{ id: 'g', name: 'g', keys: [key] }]);
    expect(cur().layerNames).toEqual({ [key]: 'Merged' });
    expect(cur().blend).toEqual({ [key]: 'multiply' });
    expect(A().selectedElement).toBe(m[0].id);
    const before = A().spreads;
    A().applyMerge(['s0'], 's0', {});
    expect(A().spreads).toBe(before);
  });

  test('names and colour labels', () => {
    album(sp());
    A().renameLayer('s0', '  Bride  ');
    A().setLayerColor('s0', 'red');
    expect(cur()).toMatchObject({ layerNames: { s0: 'Bride' }, layerColors: { s0: 'red' } });
    A().renameLayer('s0', ' ');
    A().setLayerColor('s0', '');
    expect(cur()).not.toHaveProperty('layerNames');
    expect(cur()).not.toHaveProperty('layerColors');
  });
});
