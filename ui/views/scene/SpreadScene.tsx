// The scene components: a ScenePlan turned into scene-graph nodes. They draw
// on the editor's stage and on an off-screen stage of the export renderer
// alike; pictures come through SceneResources (display previews on the
// canvas, export previews in print), and the canvas alone passes a
// SceneInteraction that makes nodes answer the pointer.
import Konva from 'konva';
import type { KonvaEventObject } from 'konva/lib/Node';
import { createContext, useContext, useEffect, useLayoutEffect, useMemo, useRef, type ReactNode } from 'react';
import { Circle, Group, Image, Rect, Shape, Text, TextPath } from 'react-konva';
import type { ImageMeta } from '../../model/document/types';
import { frameOutline, traceOutline } from '../../model/document/geometry';
import { rgba } from '../../model/document/effects';
import { bwFilter, grainFilter, motionBlurFilter } from './filters';
import { fadeRamp, filterPixelRatio } from './photoFit';
import { noiseTile, tintedImage, tonedImage } from './pictures';
import './nodes';
import type {
  ElementSpec,
  FrameShadowItem,
  FrameSpec,
  LayerItem,
  LayoutTextSpec,
  PlacedBox,
  PlateItem,
  SceneItem,
  ScenePlan,
  TextBlockAttrs,
  TextSpec,
  TypoSpec,
} from './types';

type Source = CanvasImageSource & { width: number; height: number };

export interface ScenePicture {
  image?: Source;
  /** The full display (or export) picture, not a thumbnail. */
  display: boolean;
}

/** Where the scene's pictures come from. The hooks are called like React hooks. */
export interface SceneResources {
  /** Called on every render, with no photo too (an empty frame), as hooks must be. */
  usePhoto(meta: ImageMeta | undefined): ScenePicture;
  useImage(url: string | undefined): Source | undefined;
  /** Device px per stage px, for filtered pictures. */
  pixelRatio: number;
  /** Make caches at once (off-screen renders) rather than after the view settles. */
  immediate?: boolean;
  requestTypoImages?(typoId: string, kind: 'parts' | 'whole'): void;
}

export type PointerKind = 'click' | 'dblclick' | 'press' | 'contextmenu' | 'wheel';

/** What the canvas does with the pointer on the scene's nodes. */
export interface SceneInteraction {
  cropSlot: number | null;
  dropSlot: number | null;
  /** Low-resolution badges are shown (never in print). */
  badges: boolean;
  onFrame(spec: FrameSpec, kind: PointerKind, e: KonvaEventObject<MouseEvent | WheelEvent>): void;
  onLayer(key: string, kind: PointerKind, e: KonvaEventObject<MouseEvent>): void;
  /** Whether a layer's group can be dragged now. */
  canDrag(item: LayerItem): boolean;
  dragDistance(item: LayerItem): number;
  onDragStart(item: LayerItem, e: KonvaEventObject<DragEvent>): void;
  /** The group moves: it may be put where snapping wants it. */
  onDragMove?(item: LayerItem, e: KonvaEventObject<DragEvent>): void;
  /** The group was dragged by (dx, dy) stage px; it is put back, the store moves the layer. */
  onDragEnd(item: LayerItem, dx: number, dy: number): void;
}

const ResourcesContext = createContext<SceneResources | null>(null);
const InteractionContext = createContext<SceneInteraction | null>(null);

export function SceneProvider(props: { resources: SceneResources; interaction?: SceneInteraction | null; children: ReactNode }) {
  return (
    <ResourcesContext.Provider value={props.resources}>
      <InteractionContext.Provider value={props.interaction ?? null}>{props.children}</InteractionContext.Provider>
    </ResourcesContext.Provider>
  );
}

function useResources(): SceneResources {
  const r = useContext(ResourcesContext);
  if (!r) throw new Error('scene components need a SceneProvider');
  return r;
}

const useInteraction = () => useContext(InteractionContext);

type ImageProps = Omit<Konva.ImageConfig, 'image'> & { image: Source; rescale?: string };

/**
 * An image node that keeps a copy at its drawn size when its picture is much
 * larger: drawing a 1,600 px photo into a 200 px frame on every frame of a
 * pan or a drag costs far more than copying a bitmap of the right size.
 */
export function FitImage({ rescale, ...props }: ImageProps) {
  const ref = useRef<Konva.Image>(null);
  const res = useResources();
  const crop = props.crop as { width: number; height: number } | undefined;
  useLayoutEffect(() => {
    const n = ref.current;
    if (!n) return;
    const a = n.getAbsoluteScale();
    const k = res.pixelRatio * Math.max(Math.abs(a.x), Math.abs(a.y));
    const drawn = Math.max(Number(props.width) || 0, Number(props.height) || 0) * k;
    const src = crop ? Math.max(crop.width, crop.height) : Math.max(props.image.width, props.image.height);
    if (drawn > 0 && src > 1.5 * drawn) n.cache({ pixelRatio: k });
    else n.clearCache();
    n.getLayer()?.batchDraw();
  }, [props.image, props.width, props.height, crop?.width, crop?.height, rescale, res.pixelRatio]); // eslint-disable-line react-hooks/exhaustive-deps
  return <Image ref={ref} {...props} image={props.image as never} />;
}

// Konva names of the custom nodes, for JSX.
const TextBlockEl = 'TextBlock' as unknown as (p: Record<string, unknown>) => ReactNode;
const ClipChainEl = 'ClipChain' as unknown as (p: Record<string, unknown> & { children?: ReactNode }) => ReactNode;
const LayerFxGroupEl = 'LayerFxGroup' as unknown as (p: Record<string, unknown> & { children?: ReactNode }) => ReactNode;

// ---------------------------------------------------------------- the whole scene

/** Every node of a spread, bottom to top, in one group named "scene". */
export function SpreadScene({ plan }: { plan: ScenePlan }) {
  const live = !!useInteraction();
  return (
    <Group name="scene">
      <Rect name="page" x={0} y={0} width={plan.W} height={plan.H} fill={plan.page} listening={live} />
      <Background plan={plan} />
      {plan.tint && <Tint tint={plan.tint} W={plan.W} H={plan.H} />}
      {plan.covers.map((c) => (
        <Rect key={c.key} name="text-cover" x={c.rect.x} y={c.rect.y} width={c.rect.w} height={c.rect.h} fill={c.color} listening={false} />
      ))}
      {plan.items.map((it) => (
        <Item key={itemKey(it)} item={it} plan={plan} />
      ))}
    </Group>
  );
}

const itemKey = (it: SceneItem) => (it.type === 'plate' ? `plate-${it.plate}` : it.type === 'frameShadow' ? 'frame-shadow' : `zw-${it.key}`);

function Item({ item, plan }: { item: SceneItem; plan: ScenePlan }) {
  if (item.type === 'plate') return <Plate plate={item} />;
  if (item.type === 'frameShadow') return <FrameShadow item={item} H={plan.H} />;
  if (item.type === 'chain')
    return (
      <ClipChainEl name={`chain-${item.key}`}>
        <LayerGroup item={item.base} plan={plan} />
        {item.members.map((m) => (
          <LayerGroup key={m.key} item={m} plan={plan} />
        ))}
      </ClipChainEl>
    );
  return <LayerGroup item={item} plan={plan} />;
}

function Background({ plan }: { plan: ScenePlan }) {
  const bg = plan.background;
  if (!bg) return null;
  if (bg.kind === 'photo') return <BackgroundPhotoNode meta={bg.meta} rect={bg.rect} />;
  return <UrlImage url={bg.url} rect={bg.rect} name="bg-image" />;
}

export function BackgroundPhotoNode({ meta, rect }: { meta: ImageMeta; rect: { x: number; y: number; w: number; h: number } }) {
  const pic = useResources().usePhoto(meta);
  if (!pic.image) return null;
  return <FitImage name="bg-photo" image={pic.image} x={rect.x} y={rect.y} width={rect.w} height={rect.h} listening={false} />;
}

function UrlImage({ url, rect, name }: { url: string; rect: { x: number; y: number; w: number; h: number }; name?: string }) {
  const img = useResources().useImage(url);
  if (!img) return null;
  return <FitImage name={name} image={img} x={rect.x} y={rect.y} width={rect.w} height={rect.h} listening={false} />;
}

function Tint({ tint, W, H }: { tint: NonNullable<ScenePlan['tint']>; W: number; H: number }) {
  return (
    <Group name="bg-tint" listening={false}>
      {tint.rects.map((r, i) => (
        <Rect key={i} x={r.rect.x} y={r.rect.y} width={r.rect.w} height={r.rect.h} fill={r.color} opacity={tint.opacity} globalCompositeOperation="multiply" />
      ))}
      {tint.noise > 0 && (
        <Rect x={0} y={0} width={W} height={H} fillPatternImage={noiseTile() as unknown as HTMLImageElement} fillPatternRepeat="repeat" opacity={tint.noise} globalCompositeOperation="overlay" />
      )}
    </Group>
  );
}

function Plate({ plate }: { plate: PlateItem }) {
  const img = useResources().useImage(plate.url);
  if (!img) return null;
  const r = plate.rect;
  const cut = plate.holes.length > 0 || plate.covers.length > 0;
  const image = <FitImage image={img} x={r.x} y={r.y} width={r.w} height={r.h} />;
  if (!cut)
    return (
      <Group name={`plate-${plate.plate}`} listening={false} globalCompositeOperation={plate.blend}>
        {image}
      </Group>
    );
  return (
    <Group name={`plate-${plate.plate}`} listening={false} isolated globalCompositeOperation={plate.blend}>
      {image}
      {plate.holes.map((h, i) => (
        <Rect key={`h${i}`} x={h.x} y={h.y} width={h.w} height={h.h} fill="#000" globalCompositeOperation="destination-out" />
      ))}
      {plate.covers.map((c, i) => (
        <Rect key={`c${i}`} x={c.rect.x} y={c.rect.y} width={c.rect.w} height={c.rect.h} fill={c.color} />
      ))}
    </Group>
  );
}

/** A drop shadow cast by filled frame outlines drawn far off the surface, with white fills under the frames. */
function FrameShadow({ item, H }: { item: FrameShadowItem; H: number }) {
  const s = item.shadow;
  const grow = (s.grow ?? 0) * H;
  return (
    <Shape
      name="frame-shadow"
      listening={false}
      sceneFunc={(ctx) => {
        const g = ctx._context as CanvasRenderingContext2D;
        const m = g.getTransform();
        const k = Math.hypot(m.a, m.b) || 1;
        const far = 100000;
        const paint = (offset: number) => {
          g.beginPath();
          for (const f of item.frames) {
            g.save();
            g.translate(f.rect.x + f.rect.w / 2 - offset, f.rect.y + f.rect.h / 2);
            g.rotate((f.rotDeg * Math.PI) / 180);
            const r = { x: -f.rect.w / 2 - grow, y: -f.rect.h / 2 - grow, w: f.rect.w + 2 * grow, h: f.rect.h + 2 * grow };
            traceOutline(g, frameOutline(f.shape, r.x, r.y, r.w, r.h, f.radius));
            g.restore();
          }
        };
        g.save();
        g.shadowColor = rgba(s.color ?? '#000000', s.opacity ?? 0.5);
        g.shadowBlur = s.blur * H * k;
        g.shadowOffsetX = (s.dx * H + far) * k;
        g.shadowOffsetY = s.dy * H * k;
        g.fillStyle = '#000';
        paint(far);
        g.fill();
        g.restore();
        g.fillStyle = '#fff';
        g.beginPath();
        for (const f of item.frames) {
          g.save();
          g.translate(f.rect.x + f.rect.w / 2, f.rect.y + f.rect.h / 2);
          g.rotate((f.rotDeg * Math.PI) / 180);
          traceOutline(g, frameOutline(f.shape, -f.rect.w / 2, -f.rect.h / 2, f.rect.w, f.rect.h, f.radius));
          g.restore();
        }
        g.fill();
      }}
    />
  );
}

// ---------------------------------------------------------------- layer groups

function LayerGroup({ item, plan }: { item: LayerItem; plan: ScenePlan }) {
  const ia = useInteraction();
  const drag = !!ia && ia.canDrag(item);
  const common = {
    name: `zw-${item.key}`,
    listening: !!ia && !item.lock.all,
    draggable: drag,
    dragDistance: ia ? ia.dragDistance(item) : 0,
    layerBlend: item.layerBlend,
    onDragStart: drag ? (e: KonvaEventObject<DragEvent>) => ia!.onDragStart(item, e) : undefined,
    onDragMove: drag && ia!.onDragMove ? (e: KonvaEventObject<DragEvent>) => ia!.onDragMove!(item, e) : undefined,
    onDragEnd: drag
      ? (e: KonvaEventObject<DragEvent>) => {
          const n = e.target;
          const dx = n.x();
          const dy = n.y();
          n.position({ x: 0, y: 0 });
          ia!.onDragEnd(item, dx, dy);
        }
      : undefined,
  };
  const node = <LayerNode item={item} plan={plan} />;
  if (item.fx)
    return (
      <LayerFxGroupEl {...common} fx={item.fx} fxPtPx={plan.ptPx}>
        {node}
      </LayerFxGroupEl>
    );
  return <Group {...common}>{node}</Group>;
}

function LayerNode({ item, plan }: { item: LayerItem; plan: ScenePlan }) {
  const n = item.node;
  switch (n.kind) {
    case 'frame':
      return <PhotoFrameNode spec={n} blend={item.blend} stageH={plan.H} />;
    case 'layoutText':
      return <TemplateTextNode spec={n} item={item} />;
    case 'text':
      return <TextNode spec={n} name={`tb-${item.key}`} layerKey={item.key} blend={item.blend} />;
    case 'typo':
      return <TypoNode spec={n} item={item} />;
    case 'element':
      return <ElementNode spec={n} item={item} />;
  }
}

// ---------------------------------------------------------------- photo frames

const FILTERS = {
  bw: bwFilter,
  brighten: Konva.Filters.Brighten,
  contrast: Konva.Filters.Contrast,
  blur: Konva.Filters.Blur,
  motion: motionBlurFilter,
  grain: grainFilter,
} as const;

/** The photo drawn at its own size, scaled, turned and mirrored into place, its filters cached. */
function PhotoPicture({ spec, image }: { spec: FrameSpec; image: Source }) {
  const res = useResources();
  const ref = useRef<Konva.Image>(null);
  const p = spec.photo!.placement;
  const f = spec.photo!.filters;
  // Cache px per photo px: the device ratio, no finer than the decoded image.
  const drawnW = p.photoW * p.scale;
  const drawnH = p.photoH * p.scale;
  const perStage = filterPixelRatio(res.pixelRatio, image.width * (p.photoW / Math.max(1, p.photoW)), drawnW, drawnH);
  const ratio = Math.min(perStage * p.scale, image.width / p.photoW);
  const sig = JSON.stringify([f.order, f.bw, f.brightness, f.contrast, f.grain, Math.round(f.motionPx * 10), Math.round(f.motionAngle), Math.round(f.blur * 10)]);
  const cached = useRef<{ sig: string; ratio: number; image: Source } | null>(null);
  // A plain photo is cached too when it is much larger than drawn (see FitImage).
  const wanted = f.order.length > 0 || image.width > 1.5 * drawnW * res.pixelRatio;
  const apply = () => {
    const node = ref.current;
    if (!node) return;
    if (!wanted) {
      if (cached.current) {
        node.clearCache();
        node.getLayer()?.batchDraw();
      }
      cached.current = null;
      return;
    }
    node.setAttrs({
      image,
      bw: f.bw,
      brightness: f.brightness,
      contrast: f.contrast,
      blurRadius: Math.max(1, f.blur * (ratio / p.scale)),
      motionDist: f.motionPx / p.scale,
      motionAngle: f.motionAngle,
      grainAmount: f.grain?.amount ?? 0,
      grainSize: f.grain?.size ?? 0.25,
      grainRough: f.grain?.rough ?? 0.5,
    });
    node.filters(f.order.map((k) => FILTERS[k]) as never);
    node.cache({ pixelRatio: ratio });
    cached.current = { sig, ratio, image };
    node.getLayer()?.batchDraw();
  };
  // Off-screen renders cache before they draw; the canvas re-caches a zoom only once it settles.
  const changed = !cached.current || cached.current.sig !== sig || cached.current.image !== image;
  const rescale = !!cached.current && !changed && (ratio > cached.current.ratio * 1.05 || ratio < cached.current.ratio * 0.5);
  useLayoutEffect(() => {
    if (res.immediate || changed || !wanted) apply();
  });
  useEffect(() => {
    if (!rescale || res.immediate) return;
    const t = setTimeout(apply, 200);
    return () => clearTimeout(t);
  });
  return (
    <Image
      ref={ref}
      name="photo"
      image={image}
      x={p.cx}
      y={p.cy}
      width={p.photoW}
      height={p.photoH}
      offsetX={p.photoW / 2}
      offsetY={p.photoH / 2}
      rotation={p.rot}
      scaleX={p.scale * (p.flipH ? -1 : 1)}
      scaleY={p.scale * (p.flipV ? -1 : 1)}
      listening={false}
    />
  );
}

const outlineFunc = (spec: FrameSpec) => (ctx: Konva.Context) => {
  const r = spec.rect;
  traceOutline(ctx._context as CanvasRenderingContext2D, frameOutline(spec.shape, r.x, r.y, r.w, r.h, spec.radius));
};

export function PhotoFrameNode({ spec, blend, stageH }: { spec: FrameSpec; blend?: string; stageH: number }) {
  const res = useResources();
  const ia = useInteraction();
  const r = spec.rect;
  const pic = res.usePhoto(spec.photo?.meta);
  const mask = res.useImage(spec.mask);
  const cx = r.x + r.w / 2;
  const cy = r.y + r.h / 2;
  const on = (kind: PointerKind) => (ia ? (e: KonvaEventObject<MouseEvent>) => ia.onFrame(spec, kind, e) : undefined);
  const fade = spec.photo && spec.gradient ? fadeRamp(spec.gradient, r.w, r.h) : null;
  const isolated = !!blend || !!fade || !!spec.mask || spec.opacity < 1;
  const crop = ia?.cropSlot === spec.index;
  const drop = ia?.dropSlot === spec.index;
  const shape = outlineFunc(spec);
  return (
    <Group
      name={`frame frame-${spec.index}`}
      x={cx}
      y={cy}
      offsetX={cx}
      offsetY={cy}
      rotation={spec.rotDeg}
      onClick={on('click')}
      onMouseDown={on('press')}
      onDblClick={on('dblclick')}
      onContextMenu={on('contextmenu')}
      onWheel={ia ? (e: KonvaEventObject<WheelEvent>) => ia.onFrame(spec, 'wheel', e) : undefined}
    >
      {spec.shadow && <FrameShadow item={{ type: 'frameShadow', key: 'own', shadow: spec.shadow, frames: [{ rect: r, rotDeg: 0, shape: spec.shape, radius: spec.radius }] }} H={stageH} />}
      {spec.photo && pic.image ? (
        <Group isolated={isolated} opacity={spec.opacity} globalCompositeOperation={blend as GlobalCompositeOperation | undefined}>
          <Group clipFunc={shape}>
            <Rect x={r.x} y={r.y} width={r.w} height={r.h} fill="rgba(0,0,0,0)" />
            <PhotoPicture spec={spec} image={pic.image} />
          </Group>
          {mask && !spec.geom.shape && <Image image={mask} x={r.x} y={r.y} width={r.w} height={r.h} globalCompositeOperation="destination-in" />}
          {spec.border && <Shape sceneFunc={(ctx, s) => (ctx.beginPath(), shape(ctx), ctx.strokeShape(s))} stroke={spec.border.color} strokeWidth={spec.border.width} listening={false} />}
          {fade && <FadeRect r={r} ramp={fade} />}
        </Group>
      ) : spec.placeholder ? (
        <Placeholder spec={spec} shape={shape} />
      ) : null}
      {(crop || drop || (!spec.photo && !spec.placeholder?.overBgPhoto && ia)) && (
        <Shape
          name="frame-outline"
          listening={false}
          sceneFunc={(ctx, s) => {
            const grow = crop ? (spec.border?.width ?? 0) / 2 : 0;
            ctx.beginPath();
            traceOutline(ctx._context as CanvasRenderingContext2D, frameOutline(spec.shape, r.x - grow, r.y - grow, r.w + 2 * grow, r.h + 2 * grow, spec.radius));
            if (drop) ctx.fillShape(s);
            ctx.strokeShape(s);
          }}
          stroke={drop ? '#10b981' : crop ? '#f59e0b' : 'rgba(60,40,90,0.18)'}
          strokeWidth={drop ? 3 : crop ? 2 : 1}
          dash={crop ? [7, 5] : undefined}
          fill={drop ? 'rgba(16,185,129,0.25)' : undefined}
        />
      )}
      {ia?.badges && pic.display && spec.photo?.lowRes && (
        <Group name="lowres-badge" x={r.x + 13} y={r.y + 13} listening={false}>
          <Circle radius={9} fill="#ef4444" shadowColor="#000" shadowBlur={4} shadowOpacity={0.35} />
          <Text text="!" fontSize={12} fontStyle="bold" fill="#fff" width={18} height={18} x={-9} y={-9} align="center" verticalAlign="middle" />
        </Group>
      )}
    </Group>
  );
}

function FadeRect({ r, ramp }: { r: { x: number; y: number; w: number; h: number }; ramp: ReturnType<typeof fadeRamp> }) {
  const stops = ramp.stops.flatMap(([at, a]) => [at, `rgba(0,0,0,${a})`]);
  const common = { x: r.x, y: r.y, width: r.w, height: r.h, globalCompositeOperation: 'destination-in' as const, listening: false };
  if (ramp.kind === 'radial')
    return (
      <Rect
        {...common}
        fillRadialGradientStartPoint={{ x: ramp.cx, y: ramp.cy }}
        fillRadialGradientEndPoint={{ x: ramp.cx, y: ramp.cy }}
        fillRadialGradientStartRadius={0}
        fillRadialGradientEndRadius={ramp.r}
        fillRadialGradientColorStops={stops}
      />
    );
  return <Rect {...common} fillLinearGradientStartPoint={{ x: ramp.x0, y: ramp.y0 }} fillLinearGradientEndPoint={{ x: ramp.x1, y: ramp.y1 }} fillLinearGradientColorStops={stops} />;
}

function Placeholder({ spec, shape }: { spec: FrameSpec; shape: (ctx: Konva.Context) => void }) {
  const r = spec.rect;
  const p = spec.placeholder!;
  const label = useContext(LabelContext)(p.label);
  if (p.overBgPhoto)
    return <Shape sceneFunc={(ctx, s) => (ctx.beginPath(), shape(ctx), ctx.strokeShape(s))} stroke="#ffffff88" strokeWidth={1} dash={[6, 5]} />;
  return (
    <>
      <Shape sceneFunc={(ctx, s) => (ctx.beginPath(), shape(ctx), ctx.fillShape(s))} fill="#f1eff7" />
      <Text x={r.x} y={r.y} width={r.w} height={r.h} text={label} fontSize={p.fontSize} fill="#c8c0d8" align="center" verticalAlign="middle" listening={false} />
    </>
  );
}

/** Translates the scene's few own words ("Loading…"); the canvas provides the dictionary. */
export const LabelContext = createContext<(text: string) => string>((t) => t);

// ---------------------------------------------------------------- texts

function blockProps(b: TextBlockAttrs) {
  return {
    text: b.text,
    runs: b.runs,
    font: b.font,
    fontSize: b.fontSize,
    fontStyle: b.fontStyle,
    fill: b.fill,
    letterSpacing: b.letterSpacing,
    lineHeight: b.lineHeight,
    align: b.align,
    wrap: b.wrap,
    width: b.width,
    height: b.height,
    verticalAlign: b.verticalAlign,
    pageH: b.pageH,
    caps: b.caps,
    hScale: b.hScale,
    vScale: b.vScale,
  };
}

/** A text drawn live: a TextBlock named "tb-" + its key, or its lines along arcs. */
export function TextNode({ spec, name, layerKey, blend, hideText }: { spec: TextSpec; name?: string; layerKey?: string; blend?: string; hideText?: boolean }) {
  const ia = useInteraction();
  const on = (kind: PointerKind) => (ia && layerKey ? (e: KonvaEventObject<MouseEvent>) => ia.onLayer(layerKey, kind, e) : undefined);
  const arc = spec.arc;
  return (
    <Group
      name={layerKey ? `tf-${layerKey}` : undefined}
      x={spec.x + spec.pivot.x}
      y={spec.y + spec.pivot.y}
      offsetX={spec.pivot.x}
      offsetY={spec.pivot.y}
      rotation={spec.rotDeg}
      scaleX={spec.scaleX}
      scaleY={spec.scaleY}
      opacity={spec.opacity}
      onClick={on('click')}
      onDblClick={on('dblclick')}
      onContextMenu={on('contextmenu')}
      onMouseDown={on('press')}
    >
      {arc ? (
        <Group name={name ? `arc-${layerKey}` : undefined} x={arc.x} y={arc.y} globalCompositeOperation={blend as GlobalCompositeOperation | undefined}>
          <Rect width={arc.width} height={arc.height} fill="rgba(0,0,0,0)" />
          {arc.lines.map((l, i) => (
            <TextPath
              key={i}
              data={l.path}
              text={l.text}
              fontFamily={`"${arc.font}", "EB Garamond", Georgia, serif`}
              fontSize={arc.fontSize}
              fontStyle={arc.fontStyle || 'normal'}
              fill={arc.fill}
              letterSpacing={arc.letterSpacing}
              align="center"
              listening={false}
            />
          ))}
        </Group>
      ) : (
        <TextBlockEl name={name} x={spec.blockX} y={spec.blockY} {...blockProps(spec.block)} hideText={hideText} globalCompositeOperation={blend} />
      )}
    </Group>
  );
}

function TemplateTextNode({ spec, item }: { spec: LayoutTextSpec; item: LayerItem }) {
  const ia = useInteraction();
  const res = useResources();
  const img = res.useImage(spec.mode === 'image' ? spec.image?.url : spec.mode === 'crop' ? spec.crop?.url : undefined);
  const on = (kind: PointerKind) => (ia ? (e: KonvaEventObject<MouseEvent>) => ia.onLayer(item.key, kind, e) : undefined);
  const h = spec.hit;
  const hitRect =
    ia && spec.mode !== 'live' ? (
      <Rect
        name={`hit-${item.key}`}
        x={h.x + h.w / 2}
        y={h.y + h.h / 2}
        offsetX={h.w / 2}
        offsetY={h.h / 2}
        width={h.w}
        height={h.h}
        rotation={h.rotDeg}
        fill="rgba(0,0,0,0)"
        onClick={on('click')}
        onDblClick={on('dblclick')}
        onContextMenu={on('contextmenu')}
        onMouseDown={on('press')}
      />
    ) : null;
  const op = item.blend as GlobalCompositeOperation | undefined;
  if (spec.mode === 'live' && spec.live) return <TextNode spec={spec.live} name={`tb-${item.key}`} layerKey={item.key} blend={item.blend} />;
  const overlay = spec.overlay && <TextNode spec={spec.overlay} name={`tb-${item.key}`} hideText />;
  if (spec.mode === 'image' && spec.image && img) {
    const r = spec.image.rect;
    const pic = spec.image.tint ? tintedImage(img, spec.image.tint) : img;
    return (
      <>
        <FitImage image={pic} x={r.x + r.w / 2} y={r.y + r.h / 2} offsetX={r.w / 2} offsetY={r.h / 2} width={r.w} height={r.h} rotation={spec.image.rotDeg} listening={false} globalCompositeOperation={op} />
        {hitRect}
        {overlay}
      </>
    );
  }
  if (spec.mode === 'crop' && spec.crop && img) {
    const c = spec.crop;
    const crop = { x: c.src.x * img.width, y: c.src.y * img.height, width: c.src.w * img.width, height: c.src.h * img.height };
    return (
      <>
        <FitImage image={img} crop={crop} x={c.dest.x} y={c.dest.y} width={c.dest.w} height={c.dest.h} listening={false} globalCompositeOperation={op} />
        {hitRect}
        {overlay}
      </>
    );
  }
  return (
    <>
      {hitRect}
      {overlay}
    </>
  );
}

// ---------------------------------------------------------------- typos and elements

/** A preset's or an element's box: placed, scaled and turned; it takes the pointer over its hit box. */
function PlacedGroup({ spec, item, opacity, children }: { spec: PlacedBox; item: LayerItem; opacity?: number; children: ReactNode }) {
  const ia = useInteraction();
  const on = (kind: PointerKind) => (ia ? (e: KonvaEventObject<MouseEvent>) => ia.onLayer(item.key, kind, e) : undefined);
  return (
    <Group
      name={`tf-${item.key}`}
      x={spec.x}
      y={spec.y}
      rotation={spec.rotDeg}
      scaleX={spec.scaleX}
      scaleY={spec.scaleY}
      opacity={opacity}
      onClick={on('click')}
      onDblClick={on('dblclick')}
      onContextMenu={on('contextmenu')}
      onMouseDown={on('press')}
    >
      {children}
      {ia && <Rect x={spec.hit.x} y={spec.hit.y} width={spec.hit.w} height={spec.hit.h} fill="rgba(0,0,0,0)" />}
    </Group>
  );
}

function TypoNode({ spec, item }: { spec: TypoSpec; item: LayerItem }) {
  const res = useResources();
  useEffect(() => {
    if (spec.wants) res.requestTypoImages?.(spec.typoId, spec.wants);
  }, [spec.wants, spec.typoId, res]);
  return (
    <PlacedGroup spec={spec} item={item}>
      <Group isolated={!!item.blend} globalCompositeOperation={item.blend as GlobalCompositeOperation | undefined}>
        {spec.images.map((u, i) => (
          <TypoImage key={i} url={u} w={spec.w} h={spec.h} rescale={`${spec.scaleX},${spec.scaleY}`} />
        ))}
        {spec.texts.map((t, i) => (
          <TextNode key={`t${i}`} spec={t} />
        ))}
      </Group>
    </PlacedGroup>
  );
}

function TypoImage({ url, w, h, rescale }: { url: string; w: number; h: number; rescale: string }) {
  const img = useResources().useImage(url);
  return img ? <FitImage image={img} width={w} height={h} listening={false} rescale={rescale} /> : null;
}

function ElementNode({ spec, item }: { spec: ElementSpec; item: LayerItem }) {
  const ia = useInteraction();
  const res = useResources();
  const img = res.useImage(spec.image);
  const pic = useMemo(() => (img && spec.tone ? (tonedImage(img, spec.tone) ?? img) : img), [img, spec.tone]);
  const op = item.blend as GlobalCompositeOperation | undefined;
  const v = spec.vector;
  return (
    <PlacedGroup spec={spec} item={item} opacity={spec.opacity}>
      {v ? (
        <Shape
          sceneFunc={(ctx, s) => {
            ctx.beginPath();
            traceOutline(ctx._context as CanvasRenderingContext2D, frameOutline(v.shape, 0, 0, spec.w, spec.h, v.radius));
            ctx.fillStrokeShape(s);
          }}
          fill={v.fill}
          stroke={v.stroke ?? undefined}
          strokeWidth={v.stroke ? v.strokeWidth : 0}
          strokeScaleEnabled={false}
          globalCompositeOperation={op}
          listening={!!ia}
        />
      ) : pic ? (
        <FitImage name="element-image" image={pic} width={spec.w} height={spec.h} listening={false} globalCompositeOperation={op} rescale={`${spec.scaleX},${spec.scaleY}`} />
      ) : null}
    </PlacedGroup>
  );
}
