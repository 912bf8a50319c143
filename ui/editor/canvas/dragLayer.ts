// While a layer is dragged only what moves is drawn again. The moving unit
// (the dragged group, or the whole clip chain it belongs to, since its
// members follow the base's pixels) goes to a layer of its own above the
// stage's layer, drawn from cached bitmaps; over it on that layer lie a
// bitmap of what the scene draws above the unit, made once, and the
// selection handles. The stage's own layer keeps what lies below and is not
// drawn again until the drop, unless something in it changes meanwhile
// (then the still pictures are made again). At the drop every node goes
// back to its place before the store hears of it.
import Konva from 'konva';
import { SceneCanvas } from 'konva/lib/Canvas';
import type { Node } from 'konva/lib/Node';
import type { Container } from 'konva/lib/Container';
import { unionRect } from '../../views/scene/nodes/surface';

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

/**
 * While a node is lifted it answers, when asked for its place (the scene's
 * renderer inserts a new sibling before it that way), the place it left.
 */
function pin(p: Place): void {
  (p.node as unknown as { getZIndex(): number }).getZIndex = () => (p.next && p.next.getParent() === p.parent ? p.next.getZIndex() : Math.max(0, p.parent.getChildren().length - 1));
}

function putBack(p: Place): void {
  const n = p.node;
  delete (n as unknown as { getZIndex?: unknown }).getZIndex;
  if (!n.getStage() && !n.getParent()) return;
  if (n.getParent() === p.parent) return;
  // Its place went away meanwhile (another spread shown): so does the node.
  if (!p.parent.getStage()) return void n.destroy();
  n.moveTo(p.parent);
  if (p.next && p.next.getParent() === p.parent) n.setZIndex(p.next.getZIndex());
}

/** Whole stage px around the nodes' drawn boxes, within the stage; all of it when a box cannot be measured. */
function boundsOf(nodes: Node[], W: number, H: number): { x: number; y: number; w: number; h: number } | null {
  let unmeasured = false;
  const r = unionRect(nodes, undefined, () => (unmeasured = true));
  if (unmeasured) return { x: 0, y: 0, w: W, h: H };
  if (!r) return null;
  const x = Math.max(0, Math.floor(r.x) - 2);
  const y = Math.max(0, Math.floor(r.y) - 2);
  const w = Math.min(W, Math.ceil(r.x + r.width) + 2) - x;
  const h = Math.min(H, Math.ceil(r.y + r.height) + 2) - y;
  return w > 0 && h > 0 ? { x, y, w, h } : null;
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
 * faded or cached parent, where a plain move would change its look). A
 * handle box dragged over a layer it moves (a frame's) passes that layer as
 * `moves`: the box then rides on top with the handles.
 */
export function liftForDrag(node: Node, moves?: Node | null): DragLift | null {
  const stage = node.getStage();
  const layer = node.getLayer();
  if (!stage || !layer || (moves && moves.getLayer() !== layer)) return null;
  const main: Konva.Layer = layer;
  const unit = movingUnit(moves ?? node);
  const grip = moves ? node : null;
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
  // One canvas changes a frame: the unit, what lies above it, the handles on top.
  const moving = layerOf(false);
  const aboveImage = new Konva.Image({ image: undefined, x: 0, y: 0, listening: false, name: 'drag-above' });
  moving.add(aboveImage);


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
      const p = placeOf(t);
      handlePlaces.push(p);
      t.moveTo(moving);
      pin(p);
    }
    const over = aboveNodes().filter((n) => n.visible());
    // The upper bitmap covers only what those nodes draw, so that each frame copies no more.
    const box = over.length ? boundsOf(over, stage.width(), stage.height()) : null;
    if (box) {
      const c = new SceneCanvas({ width: stage.width(), height: stage.height(), pixelRatio: pr });
      for (const n of over) n.drawScene(c);
      const part = document.createElement('canvas');
      part.width = Math.max(1, Math.round(box.w * pr));
      part.height = Math.max(1, Math.round(box.h * pr));
      part.getContext('2d')?.drawImage(c._canvas, Math.round(box.x * pr), Math.round(box.y * pr), part.width, part.height, 0, 0, part.width, part.height);
      aboveImage.setAttrs({ image: part, x: Math.round(box.x * pr) / pr, y: Math.round(box.y * pr) / pr, width: part.width / pr, height: part.height / pr });
    } else aboveImage.setAttrs({ image: undefined, width: 0, height: 0 });
    over.forEach((n) => n.visible(false));
    try {
      protoDraw.call(main);
    } finally {
      over.forEach((n) => n.visible(true));
      quiet = false;
    }
    aboveImage.moveToTop();
    if (grip?.getParent() === moving) grip.moveToTop();
    for (const p of handlePlaces) if (p.node.getParent() === moving) p.node.moveToTop();
    moving.batchDraw();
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
  if (unit.getClassName() === 'ClipChain' && unit instanceof Konva.Container) unit.getChildren().forEach(cacheOf);
  else cacheOf(unit);
  const gripPlace = grip ? placeOf(grip) : null;
  if (grip) grip.moveTo(moving);
  if (gripPlace) pin(gripPlace);
  unit.moveTo(moving);
  unit.moveToBottom();
  pin(unitPlace);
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
    if (gripPlace) putBack(gripPlace);
    putBack(unitPlace);
    for (const n of cachedByUs) n.clearCache();
    aboveImage.destroy();
    for (const c of [...moving.getChildren()]) c.remove();
    moving.destroy();
    main.batchDraw();
  }
  return { end };
}
