// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import Konva from 'konva';
import '../../views/scene/nodes';
import { liftForDrag } from './dragLayer';

/** A 2D context that takes every call and draws nothing: these cases read the scene graph, not pixels. */
function fakeContext(canvas: HTMLCanvasElement): CanvasRenderingContext2D {
  const own: Record<string | symbol, unknown> = {
    canvas,
    getTransform: () => ({ a: 1, b: 0, c: 0, d: 1, e: 0, f: 0 }),
    measureText: () => ({ width: 0 }),
    getImageData: (_x: number, _y: number, w: number, h: number) => ({ data: new Uint8ClampedArray(Math.max(1, w * h) * 4) }),
    createImageData: (w: number, h: number) => ({ data: new Uint8ClampedArray(w * h * 4) }),
  };
  return new Proxy(own, {
    get: (t, k) => (k in t ? t[k] : typeof k === 'string' && /^create/.test(k) ? () => ({ addColorStop() {} }) : () => undefined),
    set: (t, k, v) => ((t[k] = v), true),
  }) as unknown as CanvasRenderingContext2D;
}

beforeAll(() => {
  const contexts = new WeakMap<HTMLCanvasElement, CanvasRenderingContext2D>();
  HTMLCanvasElement.prototype.getContext = function (this: HTMLCanvasElement) {
    let c = contexts.get(this);
    if (!c) contexts.set(this, (c = fakeContext(this)));
    return c;
  } as never;
});

const frame = () => new Promise((r) => requestAnimationFrame(() => r(null)));

/** A stage like the canvas's: one layer, a scene group of named layers (one clip chain), a transformer on top. */
function scene() {
  const div = document.createElement('div');
  document.body.appendChild(div);
  const stage = new Konva.Stage({ container: div, width: 300, height: 150 });
  const main = new Konva.Layer();
  stage.add(main);
  const group = new Konva.Group({ name: 'scene' });
  main.add(group);
  const layerGroup = (name: string, x: number) => {
    const g = new Konva.Group({ name, draggable: true });
    g.add(new Konva.Rect({ x, y: 10, width: 40, height: 40, fill: '#888' }));
    return g;
  };
  group.add(layerGroup('below', 0));
  group.add(layerGroup('alone', 50));
  const chain = new (Konva as unknown as Record<string, typeof Konva.Group>).ClipChain({ name: 'chain' });
  chain.add(layerGroup('base', 100));
  chain.add(layerGroup('member', 110));
  group.add(chain);
  group.add(layerGroup('above', 200));
  group.add(layerGroup('frame', 240));
  main.add(new Konva.Rect({ name: 'grip', x: 240, y: 10, width: 40, height: 40, draggable: true }));
  const tr = new Konva.Transformer({ name: 'handles' });
  main.add(tr);
  tr.nodes([stage.findOne('.alone')!]);
  main.draw();
  return { stage, main, tr, div };
}

/** Every node's parent and place, by name, to compare before and after a drag. */
const places = (stage: Konva.Stage) =>
  stage.find((n: Konva.Node) => !!n.name()).map((n) => `${n.name()} in ${n.getParent()?.name() || n.getParent()?.getClassName()} at ${n.zIndex()}`);

const indexOf = (n: Konva.Node) => n.getParent()!.getChildren().indexOf(n);

let cleanup: (() => void) | null = null;
afterEach(() => {
  cleanup?.();
  cleanup = null;
});

describe('a dragged layer is lifted off the stage layer until the drop', () => {
  it.each([
    ['a layer of its own', 'alone', null, 'alone'],
    ['a member of a clip chain, with its chain', 'member', null, 'chain'],
    ['the base of a clip chain, with its chain', 'base', null, 'chain'],
    ['a frame under its handle box, the box riding over it', 'grip', 'frame', 'frame'],
  ])('%s', async (_what, dragged, moves, lifted) => {
    const { stage, main, tr, div } = scene();
    cleanup = () => (stage.destroy(), div.remove());
    await frame();
    const before = places(stage);
    const node = stage.findOne(`.${dragged}`)!;
    node.startDrag();
    const lift = liftForDrag(node, moves ? stage.findOne(`.${moves}`) : null)!;
    expect(lift).not.toBeNull();
    const unit = stage.findOne(`.${lifted}`)!;
    // While it moves: the unit on a layer above the stage layer, the handles over it, its parts drawn from bitmaps.
    expect(stage.getLayers().indexOf(unit.getLayer()!)).toBeGreaterThan(stage.getLayers().indexOf(main));
    expect(tr.getLayer()).toBe(unit.getLayer());
    expect(indexOf(tr)).toBeGreaterThan(indexOf(unit));
    if (node !== unit && node.getParent() !== unit) {
      expect(node.getLayer()).toBe(unit.getLayer());
      expect(indexOf(node)).toBeGreaterThan(indexOf(unit));
    }
    const parts = unit.getClassName() === 'ClipChain' ? (unit as Konva.Group).getChildren() : [unit];
    expect(parts.every((p) => p.isCached())).toBe(true);
    expect(stage.findOne('.above')!.getLayer()).toBe(main);
    // The stage layer is not drawn while the unit moves; a change in it remakes the stills once.
    await frame();
    let draws = 0;
    main.on('draw', () => draws++);
    for (const x of [10, 20, 30]) {
      node.x(x);
      await frame();
    }
    expect(draws).toBe(0);
    main.batchDraw();
    main.batchDraw();
    await frame();
    await frame();
    expect(draws).toBe(1);
    expect(stage.findOne('.above')!.getLayer()).toBe(main);
    draws = 0;
    node.stopDrag();
    lift.end();
    // At the drop: every node back in its place, no bitmaps left, one layer, drawn again.
    expect(places(stage)).toEqual(before);
    expect(parts.some((p) => p.isCached())).toBe(false);
    expect(stage.getLayers()).toEqual([main]);
    await frame();
    await frame();
    expect(draws).toBeGreaterThan(0);
  });

  it('a layer the scene puts in before the lifted one meanwhile is below it after the drop', async () => {
    const { stage, div } = scene();
    cleanup = () => (stage.destroy(), div.remove());
    await frame();
    const node = stage.findOne('.alone')!;
    const group = node.getParent()!;
    node.startDrag();
    const lift = liftForDrag(node)!;
    // As the scene's renderer inserts a node before a sibling.
    const added = new Konva.Group({ name: 'added' });
    group.add(added);
    added.setZIndex(node.getZIndex());
    node.stopDrag();
    lift.end();
    expect(group.getChildren().map((n) => n.name())).toEqual(['below', 'added', 'alone', 'chain', 'above', 'frame']);
  });

  it('a drag whose layer goes away meanwhile ends by itself and leaves the stage layer drawing', async () => {
    const { stage, main, div } = scene();
    cleanup = () => (stage.destroy(), div.remove());
    const node = stage.findOne('.alone')!;
    node.startDrag();
    liftForDrag(node);
    node.stopDrag();
    node.destroy();
    await frame();
    await frame();
    expect(stage.getLayers()).toEqual([main]);
    expect(stage.find('.alone')).toEqual([]);
    let draws = 0;
    main.on('draw', () => draws++);
    main.batchDraw();
    await frame();
    await frame();
    expect(draws).toBeGreaterThan(0);
  });
});
