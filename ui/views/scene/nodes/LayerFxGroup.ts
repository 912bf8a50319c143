// A group that draws one layer with its layer style: drop shadow and outer
// glow cast through the canvas shadow, strokes cut from distance fields of
// the layer's own pixels, gradient and colour overlays on top of it. The
// fields are rebuilt only when the layer's alpha changes; everything is
// worked in the target canvas's device pixels, so screen and print agree.
import Konva from 'konva';
import type { SceneCanvas } from 'konva/lib/Canvas';
import type { Node } from 'konva/lib/Node';
import { _registerNode } from 'konva/lib/Global';
import {
  alphaHash,
  distanceTransform,
  fxActive,
  fxExtent,
  fxOn,
  gradientLine,
  innerRingAlpha,
  rgba,
  ringAlpha,
  shadowOffset,
  spreadSplit,
  type LayerFx,
} from '../../../model/document/effects';
import {
  Buffer,
  composite,
  contextMatrix,
  drawTransformersIn,
  nativeOf,
  regionOf,
  Scratch,
  suppression,
  targetOf,
  toDevice,
  unionRect,
  withoutTransformers,
} from './surface';

const FIELD_CACHE_MAX_PX = 6_000_000;

interface Fields {
  key: string;
  outer?: Float32Array;
  inner?: Float32Array;
}

/** The colour written into every pixel of an alpha array, as a canvas. */
function tinted(alpha: ArrayLike<number>, w: number, h: number, color: string, into: Scratch): HTMLCanvasElement {
  const v = /^#?([0-9a-f]{6})$/i.exec(String(color).trim());
  const c = v ? parseInt(v[1], 16) : 0;
  const ctx = into.get(w, h);
  const img = ctx.createImageData(w, h);
  const d = img.data;
  for (let i = 0, o = 0; i < alpha.length; i++, o += 4) {
    d[o] = (c >> 16) & 255;
    d[o + 1] = (c >> 8) & 255;
    d[o + 2] = c & 255;
    d[o + 3] = alpha[i];
  }
  ctx.putImageData(img, 0, 0);
  return into.element();
}

/** 32-bit FNV-1a over every byte, with the style: the output is reused while it is the same. */
function contentKey(px: Uint8ClampedArray, w: number, h: number, style: LayerFx, U: number): string {
  let a = 0x811c9dc5;
  const words = new Uint32Array(px.buffer, px.byteOffset, px.byteLength >> 2);
  for (let i = 0; i < words.length; i++) {
    a ^= words[i];
    a = Math.imul(a, 0x01000193);
  }
  return `${w}x${h}:${a >>> 0}:${U}:${JSON.stringify(style)}`;
}

export class LayerFxGroup extends Konva.Group {
  private content = new Buffer(true);
  private outKey = '';
  private out = new Scratch();
  private fill = new Scratch();
  private cast = new Scratch();
  private fields: Fields | null = null;
  private rings = new Map<string, { key: string; scratch: Scratch }>();

  private style(): LayerFx | undefined {
    const s = this.getAttr('fx') as LayerFx | undefined;
    return fxActive(s) ? s : undefined;
  }

  getClientRect(config?: Parameters<Konva.Group['getClientRect']>[0]) {
    const r = super.getClientRect(config);
    const style = this.style();
    if (!style || !(r.width > 0)) return r;
    const pt = (this.getAttr('fxPtPx') as number) || 1;
    const s = config?.skipTransform ? { x: 1, y: 1 } : this.getAbsoluteScale(config?.relativeTo as never);
    const g = fxExtent(style) * pt * Math.max(Math.abs(s.x), Math.abs(s.y));
    return { x: r.x - g, y: r.y - g, width: r.width + 2 * g, height: r.height + 2 * g };
  }

  private ring(purpose: string, key: string, make: () => Uint8ClampedArray, w: number, h: number, color: string): HTMLCanvasElement {
    let e = this.rings.get(purpose);
    if (!e) this.rings.set(purpose, (e = { key: '', scratch: new Scratch() }));
    if (e.key !== key) {
      tinted(make(), w, h, color, e.scratch);
      e.key = key;
    }
    return e.scratch.element();
  }

  drawScene(can?: SceneCanvas, top?: Node): this {
    const style = this.style();
    // A group cached as a bitmap (while it is dragged) draws that bitmap; a base's
    // own shape for a clip mask is still its children, without the style.
    if (this.isCached() && top !== this && !(style && suppression.styles > 0)) return super.drawScene(can, top);
    if (!style || suppression.styles > 0) {
      if (!this.isCached() || top === this) return super.drawScene(can, top);
      if (top ? this._isVisible(top) : this.isVisible()) this._drawChildren('drawScene', targetOf(this, can), top);
      return this;
    }
    const target = targetOf(this, can);
    const caching = top === this;
    if (!target || (!(top ? this._isVisible(top) : this.isVisible()) && !caching)) return this;
    const children = this.getChildren().filter((c) => c.isVisible() && c.getClassName() !== 'Transformer');
    const union = unionRect(children, top);
    const ctx = nativeOf(target);
    const m = contextMatrix(ctx);
    if (!union) {
      drawTransformersIn(this, can, top);
      return this;
    }
    const abs = this.getAbsoluteTransform(top).getMatrix();
    // Device px per point: the style's points scale with the layer on the surface.
    const yScale = Math.hypot(m[0] * abs[2] + m[2] * abs[3], m[1] * abs[2] + m[3] * abs[3]);
    const U = ((this.getAttr('fxPtPx') as number) || 1) * yScale;
    const pr = target.getPixelRatio();
    const box = toDevice(m, union);
    const region = regionOf(box, fxExtent(style) * U + 2 * pr, target.width, target.height);
    if (!region) {
      drawTransformersIn(this, can, top);
      return this;
    }
    const { w, h } = region;
    withoutTransformers(() => {
      const c = this.content.prepare(target, region, m);
      for (const child of children) child.drawScene(c, top);
    });
    const contentEl = this.content.element();
    const cctx = this.content.identity();
    const pixels = cctx.getImageData(0, 0, w, h).data;
    const alpha = new Uint8ClampedArray(w * h);
    for (let i = 0; i < alpha.length; i++) alpha[i] = pixels[i * 4 + 3];

    // Nothing changed since the last frame: the last output is drawn again.
    const key = contentKey(pixels, w, h, style, U);
    if (key === this.outKey) {
      composite(ctx, this.out.element(), region, this.getAttr('layerBlend') as string | undefined);
      drawTransformersIn(this, can, top);
      return this;
    }
    this.outKey = key;
    const stroke = fxOn(style.stroke) ? style.stroke! : undefined;
    const shadow = fxOn(style.shadow) ? style.shadow! : undefined;
    const glow = fxOn(style.glow) ? style.glow! : undefined;
    const split = (e?: { size?: number; spread?: number }) => spreadSplit(Number(e?.size) || 0, Number(e?.spread) || 0);
    const wantFields = !!stroke || (shadow && split(shadow).grow > 0) || (glow && split(glow).grow > 0);
    const wantInner = !!stroke && stroke.pos !== 'outside';
    let fields: Fields | null = null;
    if (wantFields) {
      const key = `${w}x${h}:${alphaHash(pixels)}`;
      fields = this.fields && this.fields.key === key ? this.fields : { key };
      if (!fields.outer || (wantInner && !fields.inner)) {
        const mask = new Uint8Array(w * h);
        for (let i = 0; i < mask.length; i++) mask[i] = alpha[i] >= 128 ? 1 : 0;
        if (!fields.outer) fields.outer = distanceTransform(mask, w, h);
        if (wantInner && !fields.inner) {
          for (let i = 0; i < mask.length; i++) mask[i] = 1 - mask[i];
          fields.inner = distanceTransform(mask, w, h);
        }
      }
      this.fields = w * h <= FIELD_CACHE_MAX_PX ? fields : null;
    }

    const out = this.out.get(w, h);
    const cast = (e: { color?: string; opacity?: number; size?: number; spread?: number }, dx: number, dy: number, purpose: string) => {
      const { grow, blur } = split(e);
      let img: HTMLCanvasElement;
      if (grow > 0 && fields?.outer) {
        const t = grow * U;
        img = this.ring(purpose, `${fields.key}|${t}`, () => ringAlpha(fields!.outer!, t), w, h, '#000000');
      } else {
        const s = this.cast.get(w, h);
        s.drawImage(contentEl, 0, 0, w, h, 0, 0, w, h);
        s.globalCompositeOperation = 'source-in';
        s.fillStyle = '#000';
        s.fillRect(0, 0, w, h);
        s.globalCompositeOperation = 'source-over';
        img = this.cast.element();
      }
      const far = w + blur * U * 4 + 64;
      out.save();
      out.shadowColor = rgba(e.color ?? '#000000', Number(e.opacity ?? 1));
      out.shadowBlur = blur * U;
      out.shadowOffsetX = dx * U + far;
      out.shadowOffsetY = dy * U;
      out.drawImage(img, -far, 0);
      out.restore();
    };
    if (shadow) {
      const o = shadowOffset(Number(shadow.angle) || 0, Number(shadow.distance) || 0);
      cast(shadow, o.dx, o.dy, 'shadow');
    }
    if (glow) cast(glow, 0, 0, 'glow');
    if (stroke && stroke.pos !== 'inside' && fields?.outer) {
      const t = (Number(stroke.size) || 0) * U * (stroke.pos === 'center' ? 0.5 : 1);
      const img = this.ring(
        'outer',
        `${fields.key}|${t}|${stroke.color}`,
        () => {
          const a = ringAlpha(fields!.outer!, t);
          for (let i = 0; i < a.length; i++) a[i] = (a[i] * (255 - alpha[i])) / 255;
          return a;
        },
        w,
        h,
        stroke.color,
      );
      out.globalAlpha = Math.min(1, Math.max(0, Number(stroke.opacity ?? 1)));
      out.drawImage(img, 0, 0);
      out.globalAlpha = 1;
    }
    const fill = this.fill.get(w, h);
    fill.drawImage(contentEl, 0, 0, w, h, 0, 0, w, h);
    const gradient = fxOn(style.gradient) ? style.gradient! : undefined;
    if (gradient) {
      const bx = box.x - region.x;
      const by = box.y - region.y;
      const g = gradientLine(Number(gradient.angle) || 0, box.w, box.h);
      const lg = fill.createLinearGradient(bx + g.x0, by + g.y0, bx + g.x1, by + g.y1);
      lg.addColorStop(0, gradient.from);
      lg.addColorStop(1, gradient.to);
      fill.globalCompositeOperation = 'source-atop';
      fill.globalAlpha = Math.min(1, Math.max(0, Number(gradient.opacity ?? 1)));
      fill.fillStyle = lg;
      fill.fillRect(0, 0, w, h);
    }
    const color = fxOn(style.color) ? style.color! : undefined;
    if (color) {
      fill.globalCompositeOperation = 'source-atop';
      fill.globalAlpha = Math.min(1, Math.max(0, Number(color.opacity ?? 1)));
      fill.fillStyle = color.color;
      fill.fillRect(0, 0, w, h);
    }
    fill.globalCompositeOperation = 'source-over';
    fill.globalAlpha = 1;
    out.drawImage(this.fill.element(), 0, 0);
    if (stroke && stroke.pos !== 'outside' && fields?.inner) {
      const t = (Number(stroke.size) || 0) * U * (stroke.pos === 'center' ? 0.5 : 1);
      const img = this.ring('inner', `${fields.key}|${t}|${stroke.color}`, () => innerRingAlpha(fields!.inner!, t, alpha), w, h, stroke.color);
      out.globalAlpha = Math.min(1, Math.max(0, Number(stroke.opacity ?? 1)));
      out.drawImage(img, 0, 0);
      out.globalAlpha = 1;
    }
    composite(ctx, this.out.element(), region, this.getAttr('layerBlend') as string | undefined);
    drawTransformersIn(this, can, top);
    return this;
  }
}

LayerFxGroup.prototype.className = 'LayerFxGroup';
_registerNode(LayerFxGroup);
