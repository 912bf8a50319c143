// What the compositing groups share: off-screen buffers of the canvas class
// and pixel ratio of the canvas they draw into, worked in that canvas's
// device pixels; the region a set of children covers there; and the two
// process-wide counters that keep selection handles out of a composite and
// let a base layer be drawn without its style.
import Konva from 'konva';
import { SceneCanvas, type Canvas } from 'konva/lib/Canvas';
import type { Node } from 'konva/lib/Node';

/** Device-pixel rectangle on the target canvas. */
export interface DeviceRect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export const suppression = { transformers: 0, styles: 0 };

/** Runs `fn` with one of the counters raised; it comes back down on every exit path. */
function raised<T>(counter: keyof typeof suppression, fn: () => T): T {
  suppression[counter]++;
  try {
    return fn();
  } finally {
    suppression[counter]--;
  }
}

/** Transformers draw nothing while `fn` runs. */
export const withoutTransformers = <T,>(fn: () => T): T => raised('transformers', fn);

/** Layer styles draw plainly while `fn` runs (a base layer's own shape). */
export const withoutStyles = <T,>(fn: () => T): T => raised('styles', fn);

let patched = false;

/** Transformers draw nothing while a group renders into a buffer. */
export function installTransformerSuppression(): void {
  if (patched) return;
  patched = true;
  const proto = Konva.Transformer.prototype as unknown as { drawScene: (this: Node, ...a: unknown[]) => unknown };
  const draw = proto.drawScene;
  proto.drawScene = function (this: Node, ...args: unknown[]) {
    if (suppression.transformers > 0) return this;
    return draw.apply(this, args);
  };
}

/** Draws the visible transformers found among a node's descendants (after its composite). */
export function drawTransformersIn(node: Konva.Container, can: Canvas | undefined, top: Node | undefined): void {
  for (const t of node.find('Transformer')) if (t.isVisible()) (t as Konva.Transformer).drawScene(can as never, top as never);
}

type Matrix = [number, number, number, number, number, number];

/** The current transform of a context (device px per unit of the drawing space). */
export function contextMatrix(ctx: CanvasRenderingContext2D): Matrix {
  const m = ctx.getTransform();
  return [m.a, m.b, m.c, m.d, m.e, m.f];
}

/** A rectangle of the drawing space in device px (the bounding box of its corners). */
export function toDevice(m: Matrix, r: { x: number; y: number; width: number; height: number }): DeviceRect {
  const pts = [
    [r.x, r.y],
    [r.x + r.width, r.y],
    [r.x, r.y + r.height],
    [r.x + r.width, r.y + r.height],
  ].map(([x, y]) => [m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]]);
  const xs = pts.map((p) => p[0]);
  const ys = pts.map((p) => p[1]);
  const x0 = Math.min(...xs);
  const y0 = Math.min(...ys);
  return { x: x0, y: y0, w: Math.max(...xs) - x0, h: Math.max(...ys) - y0 };
}

/** Grown by `g` px, rounded outwards and cut to a `cw` × `ch` canvas; none when nothing is left. */
export function regionOf(r: DeviceRect, g: number, cw: number, ch: number): DeviceRect | null {
  const x0 = Math.max(0, Math.floor(r.x - g));
  const y0 = Math.max(0, Math.floor(r.y - g));
  const x1 = Math.min(cw, Math.ceil(r.x + r.w + g));
  const y1 = Math.min(ch, Math.ceil(r.y + r.h + g));
  if (!(x1 > x0) || !(y1 > y0) || !Number.isFinite(x0 + y0 + x1 + y1)) return null;
  return { x: x0, y: y0, w: x1 - x0, h: y1 - y0 };
}

/**
 * The union of the client rectangles of nodes, relative to `top`; none when
 * empty. A node whose box cannot be measured is left out, and told to
 * `unmeasured` for callers that must then assume the worst.
 */
export function unionRect(
  nodes: readonly Node[],
  top: Node | undefined,
  unmeasured?: () => void,
): { x: number; y: number; width: number; height: number } | null {
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  for (const n of nodes) {
    let r: { x: number; y: number; width: number; height: number };
    try {
      r = n.getClientRect({ relativeTo: top as never });
    } catch {
      unmeasured?.();
      continue;
    }
    if (!(r.width > 0) || !(r.height > 0) || ![r.x, r.y, r.width, r.height].every(Number.isFinite)) continue;
    x0 = Math.min(x0, r.x);
    y0 = Math.min(y0, r.y);
    x1 = Math.max(x1, r.x + r.width);
    y1 = Math.max(y1, r.y + r.height);
  }
  return x1 > x0 && y1 > y0 ? { x: x0, y: y0, width: x1 - x0, height: y1 - y0 } : null;
}

/**
 * A reusable buffer: a scene canvas at the target's pixel ratio, at least
 * `w` × `h` device px, cleared, its transform set so that drawing with the
 * target's matrix lands at the region's origin.
 */
export class Buffer {
  canvas: SceneCanvas | null = null;
  region: DeviceRect = { x: 0, y: 0, w: 0, h: 0 };

  /** `readable`: its pixels are read back every frame, so it is kept where reading is cheap. */
  constructor(private readable = false) {}

  prepare(target: Canvas, region: DeviceRect, m: Matrix): SceneCanvas {
    const pr = target.getPixelRatio();
    let c = this.canvas;
    if (!c || c.getPixelRatio() !== pr) c = this.canvas = new SceneCanvas({ width: 0, height: 0, pixelRatio: pr, willReadFrequently: this.readable });
    if (c.width < region.w || c.height < region.h) {
      const grow = (need: number, have: number) => Math.max(need, have < need ? Math.ceil(have * 1.25) : have);
      // Half a pixel over, so the bitmap's floor() keeps the whole device size.
      c.setSize((grow(region.w, c.width) + 0.5) / pr, (grow(region.h, c.height) + 0.5) / pr);
    }
    this.region = region;
    const ctx = this.native();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalCompositeOperation = 'source-over';
    ctx.globalAlpha = 1;
    ctx.shadowColor = 'rgba(0,0,0,0)';
    ctx.shadowBlur = 0;
    ctx.shadowOffsetX = 0;
    ctx.shadowOffsetY = 0;
    ctx.clearRect(0, 0, region.w, region.h);
    ctx.setTransform(m[0], m[1], m[2], m[3], m[4] - region.x, m[5] - region.y);
    return c;
  }

  native(): CanvasRenderingContext2D {
    return this.canvas!.getContext()._context as CanvasRenderingContext2D;
  }

  /** The buffer's element, for drawImage. */
  element(): HTMLCanvasElement {
    return this.canvas!._canvas;
  }

  /** Resets the transform to device px at the region origin. */
  identity(): CanvasRenderingContext2D {
    const ctx = this.native();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalCompositeOperation = 'source-over';
    ctx.globalAlpha = 1;
    return ctx;
  }
}

/** A plain canvas element for pixel work (fields, rings), reused by size. */
export class Scratch {
  private el: HTMLCanvasElement | null = null;

  get(w: number, h: number): CanvasRenderingContext2D {
    if (!this.el) this.el = Konva.Util.createCanvasElement();
    if (this.el.width !== w || this.el.height !== h) {
      this.el.width = w;
      this.el.height = h;
    }
    const ctx = this.el.getContext('2d', { willReadFrequently: true })!;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalCompositeOperation = 'source-over';
    ctx.globalAlpha = 1;
    ctx.shadowColor = 'rgba(0,0,0,0)';
    ctx.shadowBlur = 0;
    ctx.clearRect(0, 0, w, h);
    return ctx;
  }

  element(): HTMLCanvasElement {
    return this.el!;
  }
}

/** Draws a device-px buffer onto the target at the region, with a composite operation. */
export function composite(target: CanvasRenderingContext2D, src: HTMLCanvasElement, region: DeviceRect, op?: string | null): void {
  target.save();
  target.setTransform(1, 0, 0, 1, 0, 0);
  target.globalAlpha = 1;
  target.globalCompositeOperation = (op || 'source-over') as GlobalCompositeOperation;
  target.drawImage(src, 0, 0, region.w, region.h, region.x, region.y, region.w, region.h);
  target.restore();
}

/** The native context of a Konva canvas. */
export const nativeOf = (c: Canvas) => c.getContext()._context as CanvasRenderingContext2D;

/** The canvas a container draws into when none is given. */
export function targetOf(node: Node, can: Canvas | undefined): Canvas | undefined {
  return can ?? node.getLayer()?.getCanvas();
}
