import { describe, expect, it } from 'vitest';
import type { Spread } from '../../model/document/types';
import { rotatedBox } from '../../views/scene/boxes';
import type { FrameGeom } from '../../views/scene/frames';
import type { Rect } from '../../views/scene/photoFit';
import type { LayerItem, NodeSpec } from '../../views/scene/types';
import { altCycle, makePicker, maskHit, plainClickTarget, pressTarget, type AlphaMask, type PickSources } from './hitTest';

// A 1000 × 500 stage. Bottom to top: frames s0 (photo) and s1 (empty), a big
// element eBig, a raster element eDot (opaque disc), an unwrapped text aTx,
// a preset yP, a turned element eRot, a hidden element eHid.
const W = 1000;
const H = 500;

/** 20 × 20 mask: an opaque disc of radius 6 in the middle. */
const disc: AlphaMask = { w: 20, h: 20, alpha: Array.from({ length: 400 }, (_, i) => (Math.hypot((i % 20) - 9.5, Math.floor(i / 20) - 9.5) < 6 ? 255 : 0)) };
const clear: AlphaMask = { w: 20, h: 20, alpha: new Array(400).fill(0) };

const frame = (index: number, rect: Rect): FrameGeom => ({ index, frac: rect, rect, rotDeg: 0, drawn: false, fullBleed: false });

function scene(over: Partial<Spread> = {}) {
  const boxes = new Map([
    ['s0', rotatedBox({ x: 0, y: 0, w: 600, h: 500 }, 0, { x: 0, y: 0 })],
    ['s1', rotatedBox({ x: 50, y: 50, w: 100, h: 100 }, 0, { x: 50, y: 50 })],
    ['eBig', rotatedBox({ x: 0, y: 0, w: 900, h: 450 }, 0, { x: 0, y: 0 })],
    ['eDot', rotatedBox({ x: 200, y: 200, w: 100, h: 100 }, 0, { x: 200, y: 200 })],
    ['aTx', rotatedBox({ x: 400, y: 100, w: 200, h: 80 }, 0, { x: 400, y: 100 })],
    ['yP', rotatedBox({ x: 700, y: 100, w: 100, h: 100 }, 0, { x: 700, y: 100 })],
    ['eRot', rotatedBox({ x: 850, y: 420, w: 100, h: 20 }, 90, { x: 850, y: 420 })],
    ['eHid', rotatedBox({ x: 200, y: 200, w: 100, h: 100 }, 0, { x: 200, y: 200 })],
  ]);
  const el = (image?: string, vector = false): NodeSpec => ({ kind: 'element', x: 0, y: 0, w: 1, h: 1, scaleX: 1, scaleY: 1, rotDeg: 0, hit: { x: 0, y: 0, w: 1, h: 1 }, opacity: 1, image, vector: vector ? { shape: 'rect', fill: '#000', stroke: null, strokeWidth: 0, radius: 0 } : undefined });
  const text: NodeSpec = {
    kind: 'text',
    x: 400,
    y: 100,
    rotDeg: 0,
    pivot: { x: 0, y: 0 },
    scaleX: 1,
    scaleY: 1,
    opacity: 1,
    blockX: 0,
    blockY: 0,
    box: { x: 0, y: 0, w: 200, h: 80 },
    block: { text: 'wide line\nshort', font: '', fontSize: 30, fontStyle: '', fill: '#000', letterSpacing: 0, lineHeight: 1.3, align: 'center', wrap: 'none', width: 200, pageH: H, caps: false },
  };
  const typo: NodeSpec = { kind: 'typo', typoId: 'T', x: 700, y: 100, w: 100, h: 100, scaleX: 1, scaleY: 1, rotDeg: 0, hit: { x: 0, y: 0, w: 100, h: 100 }, images: ['deco', 'words'], texts: [] };
  const item = (key: string, node: NodeSpec): LayerItem => ({ type: 'layer', key, lock: { all: false, position: false, content: false }, node });
  const frameNode = (i: number): NodeSpec => ({ kind: 'frame', index: i } as unknown as NodeSpec);
  const plan = {
    W,
    H,
    boxes,
    zOrder: ['s0', 's1', 'eBig', 'eDot', 'aTx', 'yP', 'eRot', 'eHid'],
    frames: [frame(0, { x: 0, y: 0, w: 600, h: 500 }), frame(1, { x: 50, y: 50, w: 100, h: 100 })],
    items: [
      item('s0', frameNode(0)),
      item('s1', frameNode(1)),
      item('eBig', el(undefined, true)),
      item('eDot', el('dot')),
      item('aTx', text),
      item('yP', typo),
      item('eRot', el(undefined, true)),
      item('eHid', el('dot')),
    ],
  };
  const spread = { id: 'sp', templateId: '', imageIds: ['p0'], transforms: {}, textEdits: {}, addedTexts: [], hidden: ['eHid'], ...over } as Spread;
  return { plan, spread };
}

const sources = (masks: Record<string, AlphaMask | 'unknown'> = {}): PickSources => ({
  mask: (u) => masks[u] ?? 'unknown',
  lines: (k) => (k === 'aTx' ? { widths: [200, 60], align: 'center' } : null),
});

describe('contentAt and layersAt', () => {
  const masks = { dot: disc, deco: clear, words: clear };
  it.each([
    ['an element over a photo is hit on its opaque pixels', [250, 250], ['eDot', 'eBig', 's0']],
    ['its transparent corner lets the layers below through', [203, 203], ['eBig', 's0']],
    ['a text is hit on its wide first line', [410, 110], ['aTx', 'eBig', 's0']],
    ['beside its short centred second line it is missed', [410, 165], ['eBig', 's0']],
    ['on the short line it is hit', [500, 165], ['aTx', 'eBig', 's0']],
    ['a preset whose every picture answers "miss" is missed', [750, 150], ['eBig']],
    ['a turned element is hit inside its turned box', [840, 470], ['eRot']],
    ['not inside its unturned box', [940, 430], []],
  ] as const)('%s', (_w, [x, y], want) => {
    const { plan, spread } = scene();
    expect(makePicker(plan, spread, sources(masks)).layersAt(x, y)).toEqual(want);
  });

  it('counts a picture whose mask is not ready as hit', () => {
    const { plan, spread } = scene();
    const p = makePicker(plan, spread, sources({ dot: 'unknown', deco: clear, words: 'unknown' }));
    expect(p.contentAt('eDot', 203, 203)).toBe(true);
    expect(p.contentAt('yP', 750, 150)).toBe(true);
  });

  it('takes the layers whose box holds the point when no content is there', () => {
    const { plan, spread } = scene();
    const p = makePicker(plan, spread, sources({ dot: disc, deco: clear, words: clear }));
    expect(p.layersAt(853, 460)).toEqual([]);
    expect(p.layersNear(853, 460)).toEqual(['eRot']);
    expect(p.layersNear(860, 460)).toEqual([]);
  });
});

describe('maskHit', () => {
  it.each([
    ['on the disc', 0.5, 0.5, 0, 20, 'hit'],
    ['far outside it', 0.02, 0.02, 0, 20, 'miss'],
    ['near its edge with 3 screen px drawn small reaching in', 0.1, 0.5, 0, 20, 'hit'],
    ['near its edge drawn large, 2 mask px only', 0.1, 0.5, 0, 2000, 'miss'],
    ['a radius of a fraction of the shorter side', 0.1, 0.5, 0.2, 2000, 'hit'],
  ] as const)('%s', (_w, u, v, frac, drawn, want) => {
    expect(maskHit(disc, u, v, frac, drawn)).toBe(want);
  });
});

describe('marqueeHits, frameAt, elementAt', () => {
  const { plan, spread } = scene();
  const p = makePicker(plan, spread, sources());
  it('a marquee that touches only one element selects that element', () => {
    expect(p.marqueeHits({ x: 0.832, y: 0.92, w: 0.006, h: 0.04 })).toEqual(['eRot']);
  });
  it('leaves hidden layers out of the marquee', () => {
    expect(p.marqueeHits({ x: 0.2, y: 0.4, w: 0.01, h: 0.01 })).toEqual(['s0', 'eBig', 'eDot']);
  });
  it.each([
    ['the smallest frame holding the point', [0.1, 0.2], false, 1],
    ['the frame with a photo when one is asked for', [0.1, 0.2], true, 0],
    ['no frame outside them', [0.9, 0.9], false, null],
  ] as const)('frameAt: %s', (_w, [fx, fy], photo, want) => {
    expect(p.frameAt(fx, fy, photo)).toBe(want);
  });
  it('a frame whose content is locked is never the frame under the point', () => {
    const s = scene({ locks: { s1: { content: true } } });
    expect(makePicker(s.plan, s.spread, sources()).frameAt(0.1, 0.2)).toBe(0);
  });
  it.each([
    ['passes over an element covering more than 60 % of the stage to the small one below the point', [250, 250], 'Dot', {}],
    ['gives none where the topmost layer is a text', [450, 120], null, {}],
    ['gives none over a locked element', [250, 250], null, { locks: { eDot: { content: true } } }],
  ] as const)('elementAt %s', (_w, [x, y], want, over) => {
    const s = scene(over as Partial<Spread>);
    expect(makePicker(s.plan, s.spread, sources()).elementAt(x, y)).toBe(want);
  });
});

describe('click rules', () => {
  it('Alt-clicking one place over three stacked layers selects them in turn and wraps', () => {
    const hits = ['a', 'b', 'c'];
    let sel: string | null = null;
    const seen: Array<string | null> = [];
    for (let i = 0; i < 4; i++) {
      sel = altCycle(hits, sel, i > 0);
      seen.push(sel);
    }
    expect(seen).toEqual(['a', 'b', 'c', 'a']);
  });
  it.each([
    ['another place starts at the topmost', ['a', 'b'], 'b', false, 'a'],
    ['a selection not under the point starts at the topmost', ['a', 'b'], 'z', true, 'a'],
    ['nothing under the point', [], 'a', true, null],
  ] as const)('altCycle: %s', (_w, hits, sel, same, want) => {
    expect(altCycle(hits, sel, same)).toBe(want);
  });
  it.each([
    ['selects the topmost other layer', ['b', 'a'], 'a', [], true, 'b'],
    ['passes over layers locked whole', ['b', 'a'], 'a', ['b'], true, null],
    ['keeps the selection when it is the topmost', ['a', 'b'], 'a', [], true, null],
    ['nothing selected: nothing', ['a'], null, [], false, null],
  ] as const)('plainClickTarget: %s', (_w, hits, sel, locked, under, want) => {
    expect(plainClickTarget(hits, sel, (k) => (locked as readonly string[]).includes(k), under)).toBe(want);
  });
  const z = (k: string) => ['s0', 'e1', 'e2', 'e3'].indexOf(k);
  it.each([
    ['a selected layer under another, pressed in its box, is dragged', ['s0'], 'e2', true, 'e2'],
    ['a layer above the selection at the point is dragged instead', ['e3', 'e2', 's0'], 'e2', true, 'e3'],
    ['a layer below the selection does not take it over', ['e1', 's0'], 'e2', true, 'e2'],
    ['outside the selection the topmost hit', ['e1', 's0'], 'e2', false, 'e1'],
    ['a selected frame never holds the press', ['e1', 's0'], 's0', true, 'e1'],
  ] as const)('pressTarget: %s', (_w, hits, sel, holds, want) => {
    expect(pressTarget(hits, sel, holds, z)).toBe(want);
  });
});
