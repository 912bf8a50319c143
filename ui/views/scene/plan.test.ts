import { afterEach, describe, expect, it } from 'vitest';
import { planSpread, type SceneInput } from './plan';
import { fixedWidthMeasurer } from '../../model/text/testing';
import { forgetLibraryTemplate, registerLibraryTemplate } from '../../model/templates/model';
import type { Template, TemplateText } from '../../model/templates/types';
import type { ImageMeta, Spread } from '../../model/document/types';
import type { ChainItem, FrameSpec, LayerItem, LayoutTextSpec, PlateItem, SceneItem } from './types';

const m = fixedWidthMeasurer();
const photo = (id: string, width = 1200, height = 800): ImageMeta => ({ id, path: `/p/${id}.jpg`, name: id, width, height, ratio: width / height, capturedAt: '', thumb: '', isBw: false, stamp: '' });
const PHOTOS = new Map([photo('a'), photo('b')].map((p) => [p.id, p]));

const text = (x: number, y: number, extra: Partial<TemplateText> = {}): TemplateText => ({ x, y, w: 0.2, h: 0.05, content: 'Hello', font: 'Sans', ...extra });

function layout(extra: Partial<Template> = {}): Template {
  return {
    id: 'L1',
    size: '*',
    name: 'L1',
    ratioWH: 2,
    slotCount: 2,
    source: 'basic',
    slots: [
      { x: 0, y: 0, w: 0.5, h: 1, ratioWH: 1 },
      { x: 0.5, y: 0, w: 0.5, h: 1, ratioWH: 1 },
    ],
    texts: [],
    ...extra,
  };
}

const spread = (extra: Partial<Spread> = {}): Spread => ({ id: 'sp1', templateId: 'L1', imageIds: ['a', 'b'], transforms: {}, textEdits: {}, addedTexts: [], typos: [], elements: [], ...extra });

function plan(l: Template, s: Spread, extra: Partial<SceneInput> = {}) {
  registerLibraryTemplate(l);
  return planSpread({
    spread: s,
    layout: l,
    size: '30x30',
    bgColor: '#ffffff',
    settings: { borderPt: 0, borderColor: '#ffffff' },
    photo: (id) => PHOTOS.get(id),
    W: 1000,
    H: 500,
    ptPx: 500 / 30 * 2.54 / 72,
    ppi: (500 / 30) * 2.54,
    fileUrl: (p) => `asset://localhost/${encodeURIComponent(p)}`,
    measurer: m,
    fontLoaded: () => true,
    ...extra,
  });
}

afterEach(() => forgetLibraryTemplate('L1'));

/** Each item as a short word: a layer's key, a chain as base(members), a plate's name. */
function order(items: SceneItem[]): string[] {
  return items.map((it) => {
    if (it.type === 'layer') return it.key;
    if (it.type === 'chain') return `${it.key}(${it.members.map((x) => x.key).join(',')})`;
    if (it.type === 'plate') return `[${it.plate}]`;
    return '~shadow';
  });
}

const layer = (items: SceneItem[], key: string) => items.find((i): i is LayerItem => i.type === 'layer' && i.key === key)!;

describe('draw order', () => {
  it('without plates the layers go in z order; hidden ones are left out; clipped ones ride in their chain', () => {
    const s = spread({
      elements: [
        { id: 'e1', elementId: '', src: 'data:,x', ratioWH: 1, x: 0.1, y: 0.1, w: 0.1 },
        { id: 'e2', elementId: '', src: 'data:,y', ratioWH: 1, x: 0.1, y: 0.1, w: 0.1 },
      ],
      addedTexts: [{ id: 'x1', content: 'Hi', sizeFrac: 0.05, x: 0.1, y: 0.1 }],
      clip: ['ee2'],
      hidden: ['ax1'],
    });
    expect(order(plan(layout(), s).items)).toEqual(['s0', 's1', 'ee1(ee2)']);
  });

  it('a layout with a foreground and text plates draws in bands', () => {
    const l = layout({
      fg: 'asset://fg.png',
      textBg: 'asset://tbg.png',
      textFg: 'asset://tfg.png',
      texts: [text(0.1, 0.1, { band: 'bg', img: { x: 0.1, y: 0.1, w: 0.2, h: 0.05 } }), text(0.6, 0.6, { band: 'fg', img: { x: 0.6, y: 0.6, w: 0.2, h: 0.05 } })],
    });
    const s = spread({
      // e1 sits under photo frame s0; e2 lies under layout text t1.
      elements: [
        { id: 'e1', elementId: '', src: 'data:,x', ratioWH: 1, x: 0.05, y: 0.05, w: 0.05, underPhotos: true },
        { id: 'e2', elementId: '', src: 'data:,y', ratioWH: 1, x: 0.62, y: 0.58, w: 0.05 },
      ],
      zOrder: ['ee1', 's0', 's1', 't0', 'ee2', 't1'],
    });
    const p = plan(l, s);
    expect(order(p.items)).toEqual(['[textBg]', 'ee1', 's0', 's1', '[fg]', 'ee2', '[textFg]', 't0', 't1']);
    expect([...p.bands.sunk]).toEqual(['ee1']);
    expect([...p.bands.under]).toEqual(['ee2']);
  });

  it('a frame shadow for all frames goes just below the first frame', () => {
    const p = plan(layout({ slotShadow: { dx: 0.01, dy: 0.01, blur: 0.02 } }), spread());
    expect(order(p.items)).toEqual(['~shadow', 's0', 's1']);
  });

  it('styles and blend modes: the node blends by itself unless a style or a chain composites it', () => {
    const s = spread({
      elements: [
        { id: 'e1', elementId: '', src: 'data:,x', ratioWH: 1, x: 0, y: 0, w: 0.1 },
        { id: 'e2', elementId: '', src: 'data:,y', ratioWH: 1, x: 0, y: 0, w: 0.1 },
      ],
      blend: { ee1: 'multiply', ee2: 'screen', s1: 'darken' },
      fx: { ee2: { stroke: { size: 2, pos: 'outside', color: '#000', opacity: 1 } } },
      clip: ['ee1'],
    });
    const p = plan(layout(), s);
    const chain = p.items.find((i): i is ChainItem => i.type === 'chain')!;
    expect(chain.key).toBe('s1');
    expect([chain.base.layerBlend, chain.base.blend, chain.members[0].layerBlend]).toEqual(['darken', undefined, 'multiply']);
    const e2 = layer(p.items, 'ee2');
    expect([e2.layerBlend, e2.blend, !!e2.fx]).toEqual(['screen', undefined, true]);
  });
});

describe('plates and layout texts', () => {
  const plated = () =>
    layout({
      textBg: 'asset://tbg.png',
      texts: [
        text(0.1, 0.1, { img: { x: 0.1, y: 0.1, w: 0.2, h: 0.05 } }),
        text(0.1, 0.3, { img: { x: 0.1, y: 0.3, w: 0.2, h: 0.05 } }),
        text(0.1, 0.5, { img: { x: 0.1, y: 0.5, w: 0.2, h: 0.05 } }),
        text(0.1, 0.7, { img: { x: 0.1, y: 0.7, w: 0.2, h: 0.05 } }),
      ],
    });

  it('a plated text without edit is only a hit box; edited or hidden ones cut holes; a moved one is a crop', () => {
    const p = plan(plated(), spread({ textEdits: { 1: { content: 'Changed' }, 2: { dx: 0.1 } }, hidden: ['t3'] }));
    const spec = (i: number) => (layer(p.items, `t${i}`)?.node as LayoutTextSpec | undefined)?.mode;
    expect([spec(0), spec(1), spec(2), spec(3)]).toEqual(['hit', 'live', 'crop', undefined]);
    const plate = p.items.find((i): i is PlateItem => i.type === 'plate')!;
    const pad = Math.max(3, 0.12 * 0.05 * 500);
    expect(plate.holes.map((h) => Math.round(h.y + pad))).toEqual([150, 250, 350]);
    const crop = (layer(p.items, 't2').node as LayoutTextSpec).crop!;
    expect(crop.dest.x - crop.src.x * 1000).toBeCloseTo(100, 6);
  });

  it('a live text drawn to meet its baked picture carries how far it was moved, so a group scales it about where it is drawn', () => {
    const l = layout({ textBg: 'asset://tbg.png', texts: [text(0.1, 0.1, { img: { x: 0.15, y: 0.1, w: 0.2, h: 0.05 } }), text(0.1, 0.5)] });
    const p = plan(l, spread({ textEdits: { 0: { content: 'Hallo', dx: 0.1 }, 1: { content: 'Hallo' } } }));
    const n = layer(p.items, 't0').node as LayoutTextSpec;
    expect(n.mode).toBe('live');
    expect(n.bakedOffset!.dx).toBeGreaterThan(0);
    expect(n.live!.x).toBeCloseTo((0.1 + 0.1) * 1000 + n.bakedOffset!.dx, 6);
    expect(n.live!.y).toBeCloseTo(0.1 * 500 + n.bakedOffset!.dy, 6);
    expect((layer(p.items, 't1').node as LayoutTextSpec).bakedOffset).toBeUndefined();
  });

  it('a deleted text is not drawn but its plate has a hole', () => {
    const p = plan(plated(), spread({ textEdits: { 0: { deleted: true } } }));
    expect(layer(p.items, 't0')).toBeUndefined();
    expect((p.items.find((i) => i.type === 'plate') as PlateItem).holes).toHaveLength(1);
  });

  it('when every text has its own image, texts draw from their images, tinted by the edit colour', () => {
    const l = layout({ texts: [text(0.1, 0.1, { img: { x: 0.1, y: 0.1, w: 0.2, h: 0.05 }, imgSrc: 'asset://t0.png' })] });
    const p = plan(l, spread({ textEdits: { 0: { color: '#ff0000', dx: 0.1 } } }));
    const n = layer(p.items, 't0').node as LayoutTextSpec;
    expect(n.mode).toBe('image');
    expect(n.image).toMatchObject({ url: 'asset://t0.png', tint: '#ff0000', rect: { x: 200, y: 50, w: 200, h: 25 } });
  });

  it('a text in the background is patched where edited, in the spread colour when it has one', () => {
    const l = layout({ bg: 'asset://bg.jpg', bgHasText: true, texts: [text(0.1, 0.1), text(0.5, 0.5)] });
    const p = plan(l, spread({ textEdits: { 1: { content: 'New' } }, bg: { color: '#00ff00' } }), {
      measures: { bgInk: (i) => ({ x: i * 0.4 + 0.1, y: i * 0.4 + 0.1, w: 0.1, h: 0.02 }) },
    });
    expect(p.covers.map((c) => [c.key, c.color])).toEqual([['t1', '#00ff00']]);
    expect(p.background).toEqual({ kind: 'image', url: 'asset://bg.jpg', rect: { x: 0, y: 0, w: 1000, h: 500 } });
  });
});

describe('frames', () => {
  it('a photo gets its placement, filters and print resolution from its record; an empty frame a placeholder', () => {
    const p = plan(layout(), spread({ imageIds: ['a', 'zz'], transforms: { 0: { zoom: 2, bw: { on: true }, borderPt: 3 } } }), { importing: true });
    const f0 = layer(p.items, 's0').node as FrameSpec;
    expect(f0.photo!.placement.scale).toBeCloseTo((500 / 800) * 2, 9);
    expect(f0.photo!.ppi).toBeCloseTo(p.ppi / f0.photo!.placement.scale, 9);
    expect(f0.photo!.filters.order).toEqual(['bw']);
    expect(f0.border!.width).toBeCloseTo(3 * p.ptPx, 9);
    const f1 = layer(p.items, 's1').node as FrameSpec;
    expect(f1.photo).toBeUndefined();
    expect(f1.border).toBeNull();
    expect(f1.placeholder).toMatchObject({ label: 'Loading…', overBgPhoto: false });
  });

  it('a background photo covers the stage and hides the tint', () => {
    const p = plan(layout(), spread({ bgImageId: 'b', bgTransform: { zoom: 1, x: 0, y: 0 }, bg: { color: '#000' } }));
    const r = p.background?.rect;
    expect(p.background?.kind).toBe('photo');
    expect([r!.x, r!.y, r!.w, r!.h].map((v) => Math.round(v * 100) / 100)).toEqual([0, -83.33, 1000, 666.67]);
    expect(p.tint).toBeNull();
  });

  it('a split background tints each half', () => {
    const p = plan(layout(), spread({ bg: { color: '#ff0000', colorB: '#0000ff', split: true, noise: 1 } }));
    expect(p.tint).toEqual({
      rects: [
        { rect: { x: 0, y: 0, w: 500, h: 500 }, color: '#ff0000' },
        { rect: { x: 500, y: 0, w: 500, h: 500 }, color: '#0000ff' },
      ],
      opacity: 1,
      noise: 0.5,
    });
  });
});

describe('elements and typos', () => {
  it('elements take their own image, their file, or the library image; shapes keep a fixed stroke', () => {
    const s = spread({
      elements: [
        { id: 'e1', elementId: '', srcPath: '/lib/a b.png', ratioWH: 2, x: 0.1, y: 0.2, w: 0.2, tone: { hue: 30 } },
        { id: 'e2', elementId: 'lib1', ratioWH: 0, x: 0, y: 0, w: 0.1 },
        { id: 'e3', elementId: '', ratioWH: 1, x: 0, y: 0, w: 0.1, vector: { shape: 'star', fill: '#f00', strokeFrac: 0, radiusFrac: 1 } },
      ],
    });
    const p = plan(layout(), s, { library: { typo: () => undefined, element: () => ({ id: 'lib1', name: '', category: '', ratioWH: 4, src: 'data:,lib' }) } });
    const e1 = layer(p.items, 'ee1').node;
    expect(e1).toMatchObject({ image: 'asset://localhost/%2Flib%2Fa%20b.png', x: 100, y: 100, w: 200, h: 100, tone: { hue: 30 } });
    expect(layer(p.items, 'ee2').node).toMatchObject({ image: 'data:,lib', h: 25 });
    expect(layer(p.items, 'ee3').node).toMatchObject({ vector: { shape: 'star', strokeWidth: 0.5, radius: 50 } });
  });

  it('a typo without a text image draws its texts plainly in its flood colour', () => {
    const T = { id: 'T', category: '', ratioWH: 2, deco: 'data:,deco', texts: [{ x: 0, y: 0, w: 1, h: 0.5, content: 'A\nB' }] };
    const s = spread({ typos: [{ id: 'y1', typoId: 'T', x: 0.1, y: 0.1, w: 0.4, color: '#123456' }] });
    const p = plan(layout(), s, { library: { typo: () => T as never, element: () => undefined } });
    const n = layer(p.items, 'yy1').node;
    expect(n).toMatchObject({ kind: 'typo', w: 400, h: 200, images: ['data:,deco'] });
    const t = (n as { texts: Array<{ block: { fill: string; fontSize: number } }> }).texts[0];
    expect(t.block.fill).toBe('#123456');
    expect(t.block.fontSize).toBeCloseTo(((0.5 * 200) / 2) * 0.86, 9);
  });
});
