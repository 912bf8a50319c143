// While a layer is dragged only what moves is drawn again. The moving unit
// (the dragged group, or the whole clip chain it belongs to, since its
// members follow the base's pixels) goes to a layer of its own above the
// stage's layer, drawn from cached bitmaps; what lies above it in the scene
// is painted once into a bitmap on a layer over it, and the selection
// handles get a small layer on top. The stage's own layer keeps what lies
// below and is not drawn again until the drop, unless something in it
// changes meanwhile (then the two still pictures are made again). At the
// drop every node goes back to its place before the store hears of it.
import Konva from 'konva';
import { SceneCanvas } from 'konva/lib/Canvas';
import type { Node } from 'konva/lib/Node';
import type { Container } from 'konva/lib/Container';

interface Place {
  node: Node;
  parent: Container;
  /** The sibling the node was drawn just below, if any. */
  next: Node | null;
}

export interface DragLift {
  /** Puts every node back and draws the stage's layer again. */
  end(): void;
}

/** How many times the layers were lifted and how many still pictures were made, for the canvas bench. */
export const liftStats = { lifts: 0, stills: 0 };

const placeOf = (node: Node): Place => {
  const parent = node.getParent() as Container;
  const kids = parent.getChildren();
  return { node, parent, next: kids[kids.indexOf(node) + 1] ?? null };
};

function putBack(p: Place): void {
  const n = p.node;
  if (!n.getStage() && !n.getParent()) return;
  if (n.getParent() === p.parent) return;
  // Its place went away meanwhile (another spread shown): so does the node.
  if (!p.parent.getStage()) return void n.destroy();
  n.moveTo(p.parent);
  if (p.next && p.next.getParent() === p.parent) n.setZIndex(p.next.getZIndex());
}

const isIdentity = (m: number[]) => Math.abs(m[0] - 1) < 1e-9 && Math.abs(m[1]) < 1e-9 && Math.abs(m[2]) < 1e-9 && Math.abs(m[3] - 1) < 1e-9 && Math.abs(m[4]) < 1e-9 && Math.abs(m[5]) < 1e-9;

/** The unit that moves when `node` is dragged: its clip chain when it is in one, else itself. */
export function movingUnit(node: Node): Node {
  const p = node.getParent();
  return p && p.getClassName() === 'ClipChain' ? p : node;
}

/**
 * Lifts the unit `node` moves with off the stage's layer for the drag; null
 * when the node cannot be lifted as it is (no layer, or a transformed,
 * faded or cached parent, where a plain move would change its look).
 */
export function liftForDrag(node: Node): DragLift | null {
  const stage = node.getStage();
  const layer = node.getLayer();
  if (!stage || !layer) return null;
  const main: Konva.Layer = layer;
  const unit = movingUnit(node);
  for (let a = unit.getParent(); a && a !== main; a = a.getParent()) {
    if (!isIdentity(a.getAbsoluteTransform().getMatrix()) || a.getAbsoluteOpacity() < 1 || a.isCached() || a.globalCompositeOperation() !== 'source-over') return null;
  }
  if (main.isCached() || !isIdentity(main.getAbsoluteTransform().getMatrix())) return null;
  liftStats.lifts++;
  const pr = main.getCanvas().getPixelRatio();
  const layerOf = (listening: boolean) => {
    const l = new Konva.Layer({ listening, name: 'drag-lift' });
    stage.add(l);
    l.getCanvas().setPixelRatio(pr);
    return l;
  };
  const unitPlace = placeOf(unit);
  const moving = layerOf(false);
  const above = layerOf(false);
  const handles = layerOf(false);
  const aboveImage = new Konva.Image({ image: undefined, x: 0, y: 0, listening: false });
  above.add(aboveImage);


  const handlePlaces: Place[] = [];
  const patched = main as unknown as { draw?: () => Konva.Layer; batchDraw?: () => Konva.Layer };
  let dirty = false;
  let quiet = false;
  let frame = 0;
  let ended = false;
  const protoDraw = Konva.Layer.prototype.draw;

  /** The nodes drawn above the unit's place, bottom to top (the handles apart). */
  const aboveNodes = (): Node[] => {
    const out: Node[] = [];
    let parent: Container | null = unitPlace.parent;
    let from: Node | null = unitPlace.next;
    while (parent) {
      const kids = parent.getChildren();
      const i = from ? kids.indexOf(from) : kids.length;
      if (i >= 0) for (const k of kids.slice(i)) if (k.getClassName() !== 'Transformer') out.push(k);
      if (parent === main) break;
      const up: Container | null = parent.getParent() as Container | null;
      if (!up) break;
      const siblings = up.getChildren();
      from = siblings[siblings.indexOf(parent) + 1] ?? null;
      parent = up;
    }
    return out;
  };

  /** The stage's layer without the unit and what lies above it; that upper part as one bitmap. */
  const stills = () => {
    liftStats.stills++;
    // Its own changes (handles moved, the upper part hidden and shown) are no change to draw again for.
    quiet = true;
    for (const t of main.find('Transformer')) {
      handlePlaces.push(placeOf(t));
      t.moveTo(handles);
    }
    const over = aboveNodes().filter((n) => n.visible());
    const w = stage.width();
    const h = stage.height();
    if (over.length) {
      const c = new SceneCanvas({ width: w, height: h, pixelRatio: pr });
      for (const n of over) n.drawScene(c);
      aboveImage.setAttrs({ image: c._canvas, width: w, height: h });
    } else aboveImage.setAttrs({ image: undefined, width: 0, height: 0 });
    over.forEach((n) => n.visible(false));
    try {
      protoDraw.call(main);
    } finally {
      over.forEach((n) => n.visible(true));
      quiet = false;
    }
    above.draw();
    handles.batchDraw();
  };

  const mark = () => {
    if (!quiet) dirty = true;
    return main;
  };
  patched.draw = mark;
  patched.batchDraw = mark;
  quiet = true;
  // The unit's groups draw from bitmaps of themselves; a chain composites its cached members each frame.
  const cachedByUs: Node[] = [];
  const cacheOf = (n: Node) => {
    if (n.isCached()) return;
    try {
      n.cache({ pixelRatio: pr, offset: 2 });
      if (n.isCached()) cachedByUs.push(n);
    } catch {
      // An empty group has nothing to cache; it is drawn as it is.
    }
  };
  if (unit !== node && unit instanceof Konva.Container) unit.getChildren().forEach(cacheOf);
  else cacheOf(unit);
  unit.moveTo(moving);
  stills();
  moving.draw();

  // Something in the stage's layer changed (a selection drawn, a picture loaded): the stills are made again.
  // A drag that ends without a drop (its node gone) puts everything back too.
  const watch = () => {
    frame = 0;
    if (ended) return;
    if (!unit.getStage() || !node.isDragging()) return end();
    if (dirty) {
      dirty = false;
      stills();
    }
    frame = requestAnimationFrame(watch);
  };
  frame = requestAnimationFrame(watch);

  function end(): void {
    if (ended) return;
    ended = true;
    if (frame) cancelAnimationFrame(frame);
    delete patched.draw;
    delete patched.batchDraw;
    for (const p of handlePlaces.reverse()) putBack(p);
    putBack(unitPlace);
    for (const n of cachedByUs) n.clearCache();
    aboveImage.destroy();
    for (const l of [moving, above, handles]) {
      for (const c of [...l.getChildren()]) c.remove();
      l.destroy();
    }
    main.batchDraw();
  }
  return { end };
}
