// A group that clips layers to the layer below them: the first child is the
// base, the others are drawn only where the base has pixels (its own pixels
// when it carries a style, not its stroke, shadow or glow), each with its
// blend mode; the result is composited with the base's blend mode.
import Konva from 'konva';
import type { SceneCanvas } from 'konva/lib/Canvas';
import type { Node } from 'konva/lib/Node';
import { _registerNode } from 'konva/lib/Global';
import { fxActive, type LayerFx } from '../../../model/document/effects';
import {
  Buffer,
  composite,
  contextMatrix,
  drawTransformersIn,
  nativeOf,
  regionOf,
  targetOf,
  toDevice,
  withoutStyles,
  withoutTransformers,
} from './surface';

const blendOf = (n: Node) => (n.getAttr('layerBlend') as string | undefined) || undefined;

/** Whether a node or a container inside it draws with an active layer style. */
function styled(n: Node): boolean {
  if (n.getClassName() === 'LayerFxGroup' && fxActive(n.getAttr('fx') as LayerFx)) return true;
  return n instanceof Konva.Container && n.find((c: Node) => c.getClassName() === 'LayerFxGroup' && fxActive(c.getAttr('fx') as LayerFx)).length > 0;
}

export class ClipChain extends Konva.Group {
  private acc = new Buffer();
  private scratch = new Buffer();
  private mask = new Buffer();

  drawScene(can?: SceneCanvas, top?: Node): this {
    const target = targetOf(this, can);
    const caching = top === this;
    if (!target || (!(top ? this._isVisible(top) : this.isVisible()) && !caching)) return this;
    if (this.isCached() && !caching) return super.drawScene(can, top);
    const [base, ...members] = this.getChildren();
    if (!base) return this;
    const ctx = nativeOf(target);
    const m = contextMatrix(ctx);
    let rect: ReturnType<Node['getClientRect']>;
    try {
      rect = base.getClientRect({ relativeTo: top as never });
    } catch {
      return this;
    }
    const region = regionOf(toDevice(m, rect), 1, target.width, target.height);
    if (!region || !base.isVisible()) {
      drawTransformersIn(this, can, top);
      return this;
    }
    const drawn = members.filter((c) => c.isVisible());
    withoutTransformers(() => {
      const accC = this.acc.prepare(target, region, m);
      base.drawScene(accC, top);
      let maskEl: HTMLCanvasElement | null = null;
      if (drawn.length && styled(base)) {
        const maskC = this.mask.prepare(target, region, m);
        withoutStyles(() => base.drawScene(maskC, top));
        maskEl = this.mask.element();
      }
      for (const child of drawn) {
        const sc = this.scratch.prepare(target, region, m);
        child.drawScene(sc, top);
        const op = blendOf(child);
        const sctx = this.scratch.identity();
        if (maskEl || op) {
          sctx.globalCompositeOperation = 'destination-in';
          sctx.drawImage(maskEl ?? this.acc.element(), 0, 0, region.w, region.h, 0, 0, region.w, region.h);
          sctx.globalCompositeOperation = 'source-over';
        }
        const actx = this.acc.identity();
        actx.globalCompositeOperation = (op ?? (maskEl ? 'source-over' : 'source-atop')) as GlobalCompositeOperation;
        actx.drawImage(this.scratch.element(), 0, 0, region.w, region.h, 0, 0, region.w, region.h);
        actx.globalCompositeOperation = 'source-over';
      }
    });
    composite(ctx, this.acc.element(), region, blendOf(base));
    drawTransformersIn(this, can, top);
    return this;
  }
}

ClipChain.prototype.className = 'ClipChain';
_registerNode(ClipChain);
