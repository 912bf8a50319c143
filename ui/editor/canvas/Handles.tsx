// The handles of the selection on the stage: a transformer on the selected
// layer (anchors, ratio and minimum by its kind), or the selected frame's
// own handle box (`FrameTransformer`), which moves and resizes the frame,
// snapping to the page's lines, the guides, the other layers and the photo
// gap. Every drag or transform is one undo step.
import Konva from 'konva';
import type { KonvaEventObject } from 'konva/lib/Node';
import { useEffect, useLayoutEffect, useMemo, useRef } from 'react';
import { Rect, Transformer } from 'react-konva';
import { useAlbum } from '../../stores/album/albumStore';
import { isContentLocked } from '../../model/document/geometry';
import { beginGesture, endGesture } from '../../stores/album/history';
import { isKind, layerId, layerIndex, layerKey } from '../../model/document/layerKey';
import { frameThrottle } from '../frameThrottle';
import { addedTextWidth, type NodePlace } from '../../views/scene/commits';
import type { FrameGeom } from '../../views/scene/frames';
import type { LayerItem } from '../../views/scene/types';
import { canvasScene } from './canvasScene';
import { liftForDrag, type DragLift } from './dragLayer';
import { frameRectFromBox, handleConfig, handleKindOf, HANDLES, HANDLE_COLOUR, minimumBox, ROTATION_SNAPS, ROTATION_SNAP_TOLERANCE, transformCommit, upright } from './handles';
import { applyCommit, EDIT_TAB_EVENT } from './interaction';
import { openCanvasMenu } from './menuState';
import { clearGuides, showGuides } from './SnapGuides';
import { snapDrawnFrame, snapMove, snapResize } from './snap';

let rotateIcon: HTMLCanvasElement | null = null;

/** The rotation handle's face: a white turning arrow on the handle colour. */
function rotateFace(): HTMLCanvasElement | null {
  if (rotateIcon || typeof document === 'undefined') return rotateIcon;
  const c = document.createElement('canvas');
  c.width = c.height = 22;
  const g = c.getContext('2d');
  if (!g) return null;
  g.fillStyle = HANDLE_COLOUR;
  g.beginPath();
  g.arc(11, 11, 11, 0, Math.PI * 2);
  g.fill();
  g.strokeStyle = '#fff';
  g.fillStyle = '#fff';
  g.lineWidth = 1.8;
  g.beginPath();
  g.arc(11, 11, 5.5, -Math.PI * 0.1, Math.PI * 1.45);
  g.stroke();
  g.beginPath();
  g.moveTo(16.5, 6.2);
  g.lineTo(17.4, 11.2);
  g.lineTo(12.6, 9.8);
  g.closePath();
  g.fill();
  rotateIcon = c;
  return c;
}

function styleAnchor(anchor: Konva.Rect): void {
  if (!anchor.hasName('rotater')) return;
  const face = rotateFace();
  anchor.setAttrs({ width: 22, height: 22, offsetX: 11, offsetY: 11, cornerRadius: 11, strokeEnabled: false, fill: face ? undefined : HANDLE_COLOUR, fillPatternImage: (face ?? undefined) as unknown as HTMLImageElement, fillPatternRepeat: 'no-repeat' });
}

const TRANSFORMER_LOOK = {
  anchorSize: 9,
  anchorCornerRadius: 5,
  anchorStroke: HANDLE_COLOUR,
  borderStroke: HANDLE_COLOUR,
  borderStrokeWidth: 1.5,
  rotateAnchorOffset: 28,
  rotationSnaps: ROTATION_SNAPS,
  rotationSnapTolerance: ROTATION_SNAP_TOLERANCE,
  anchorStyleFunc: styleAnchor,
  flipEnabled: false,
  ignoreStroke: true,
};

const placeOf = (n: Konva.Node): NodePlace => ({ x: n.x(), y: n.y(), scaleX: n.scaleX(), scaleY: n.scaleY(), rotation: n.rotation() });

/** The node a layer's handles hold: its own placed group, or for a baked text its hit box. */
export function handleNodeOf(stage: Konva.Stage | null | undefined, item: LayerItem): Konva.Node | undefined {
  const baked = item.node.kind === 'layoutText' && item.node.mode !== 'live';
  return stage?.findOne(baked ? `.hit-${item.key}` : `.tf-${item.key}`) ?? undefined;
}

// ---------------------------------------------------------------- a layer's transformer

interface LayerStart {
  node: Konva.Node;
  attrs: NodePlace;
  /** A side anchor of an added text: its box widens instead of stretching. */
  width?: { block: Konva.Node; x: number; width: number; wrap: string; fs: number };
}

export function LayerHandles({ item, W, H }: { item: LayerItem; W: number; H: number }) {
  const tr = useRef<Konva.Transformer>(null);
  const start = useRef<LayerStart | null>(null);
  const cfg = handleConfig(item);
  const kind = handleKindOf(item);

  useLayoutEffect(() => {
    const t = tr.current;
    const node = t && handleNodeOf(t.getStage(), item);
    if (!t) return;
    if (node && t.nodes()[0] !== node) t.nodes([node]);
    else if (!node && t.nodes().length) t.nodes([]);
    t.forceUpdate();
    t.getLayer()?.batchDraw();
  });

  const onStart = () => {
    const t = tr.current;
    const node = t?.nodes()[0];
    if (!t || !node) return;
    beginGesture();
    const s: LayerStart = { node, attrs: placeOf(node) };
    const anchor = t.getActiveAnchor();
    if (kind === 'addedText' && (anchor === 'middle-left' || anchor === 'middle-right')) {
      const block = (node as Konva.Group).findOne('TextBlock');
      if (block) {
        s.width = { block, x: block.x(), width: Number(block.getAttr('width')) || block.width(), wrap: String(block.getAttr('wrap') ?? 'none'), fs: Number(block.getAttr('fontSize')) || 12 };
        // The block's offset in the group becomes the group's position.
        node.position(node.getTransform().point({ x: block.x(), y: 0 }));
        block.x(0);
      }
    }
    start.current = s;
  };

  const onTransform = () => {
    const s = start.current;
    if (!s?.width) return;
    const n = s.node;
    const w = Math.max(s.width.fs, (s.width.width * n.scaleX()) / (s.attrs.scaleX || 1));
    n.scaleX(s.attrs.scaleX);
    s.width.block.setAttrs({ width: w, wrap: 'word' });
    tr.current?.forceUpdate();
  };

  const onEnd = () => {
    const s = start.current;
    start.current = null;
    if (!s) return;
    const st = useAlbum.getState();
    const spread = st.spreads[st.currentIndex];
    const n = s.node;
    let commit = null;
    if (s.width && spread && isKind(item.key, 'addedText')) {
      const id = layerId(item.key);
      commit = { action: 'updateAddedText' as const, id, patch: addedTextWidth(n.x(), n.y(), Number(s.width.block.getAttr('width')), W, H) };
      s.width.block.setAttrs({ x: s.width.x, width: s.width.width, wrap: s.width.wrap });
    } else if (spread) {
      let a = s.attrs;
      let b = placeOf(n);
      if (item.node.kind === 'layoutText' && item.node.mode !== 'live') {
        // The hit box turns about its centre; the text's offsets count from its top-left corner, its scales from the edit's.
        const e = spread.textEdits[layerIndex(item.key)];
        const sx = typeof e?.scaleX === 'number' ? e.scaleX : 1;
        const sy = typeof e?.scaleY === 'number' ? e.scaleY : 1;
        const w = (n as Konva.Shape).width();
        const h = (n as Konva.Shape).height();
        const corner = (p: NodePlace): NodePlace => ({ x: p.x - (w * p.scaleX) / 2, y: p.y - (h * p.scaleY) / 2, scaleX: sx * p.scaleX, scaleY: sy * p.scaleY, rotation: p.rotation });
        a = corner(a);
        b = corner(b);
      }
      commit = transformCommit(spread, item.key, a, b, W, H);
    }
    n.setAttrs(s.attrs);
    applyCommit(st, commit);
    endGesture();
  };

  return (
    <Transformer
      ref={tr}
      name="layer-handles"
      {...TRANSFORMER_LOOK}
      keepRatio={cfg.keepRatio}
      enabledAnchors={cfg.anchors}
      rotateEnabled={cfg.rotate}
      resizeEnabled={cfg.anchors.length > 0}
      boundBoxFunc={minimumBox(cfg.minW, cfg.minH)}
      onTransformStart={onStart}
      onTransform={onTransform}
      onTransformEnd={onEnd}
    />
  );
}

// ---------------------------------------------------------------- the selected frame

/**
 * The selected frame's handle box: an invisible rectangle over the frame,
 * above every layer, that drags the frame (snapping while it is upright)
 * and carries a transformer that resizes it; a double click crops, a right
 * click opens the frame menu.
 */
export function FrameTransformer({ frame, positionLocked }: { frame: FrameGeom; positionLocked: boolean }) {
  const tr = useRef<Konva.Transformer>(null);
  const box = useRef<Konva.Rect>(null);
  const key = layerKey('frame', frame.index);
  const r = frame.rect;
  const halfBorder = canvasScene()?.halfBorder ?? 0;

  useLayoutEffect(() => {
    const t = tr.current;
    if (t && box.current && t.nodes()[0] !== box.current) t.nodes([box.current]);
    t?.forceUpdate();
  });

  const live = useMemo(() => frameThrottle((rect: ReturnType<typeof frameRectFromBox>, rot: number) => writeRect(frame.index, rect, rot)), [frame.index]);
  useEffect(() => () => live.cancel(), [live]);

  const groupOf = (n: Konva.Node) => n.getStage()?.findOne(`.zw-${key}`);
  const boxOf = (n: Konva.Rect) => ({ x: n.x() - n.width() / 2, y: n.y() - n.height() / 2, w: n.width(), h: n.height() });
  const toRect = (b: { x: number; y: number; w: number; h: number }) => {
    const sc = canvasScene();
    return frameRectFromBox(b, sc?.inner ?? { x: 0, y: 0, w: 1, h: 1 }, frame.fullBleed ? 0 : (sc?.gap ?? 0));
  };

  const lift = useRef<DragLift | null>(null);
  const drop = () => {
    lift.current?.end();
    lift.current = null;
  };
  useEffect(() => drop, []);
  const onDragStart = (e: KonvaEventObject<DragEvent>) => {
    beginGesture();
    drop();
    lift.current = liftForDrag(e.target, groupOf(e.target));
  };
  const onDragMove = (e: KonvaEventObject<DragEvent>) => {
    const n = e.target as Konva.Rect;
    const sc = canvasScene();
    let b = boxOf(n);
    if (sc && Math.abs(n.rotation()) < 0.5) {
      const s = snapMove(sc.field, b, [key]);
      n.position({ x: s.x + b.w / 2, y: s.y + b.h / 2 });
      b = { ...b, x: s.x, y: s.y };
      showGuides(key, [key], b, [s.v], [s.h]);
    }
    groupOf(n)?.position({ x: b.x - r.x, y: b.y - r.y });
    n.getLayer()?.batchDraw();
  };
  const onDragEnd = (e: KonvaEventObject<DragEvent>) => {
    const n = e.target as Konva.Rect;
    drop();
    clearGuides();
    groupOf(n)?.position({ x: 0, y: 0 });
    let b = boxOf(n);
    const sc = canvasScene();
    if (sc && Math.abs(n.rotation()) < 0.5) {
      const s = snapMove(sc.field, b, [key]);
      b = { ...b, x: s.x, y: s.y };
    }
    n.position({ x: r.x + r.w / 2, y: r.y + r.h / 2 });
    if (Math.abs(b.x - r.x) > 0.01 || Math.abs(b.y - r.y) > 0.01) writeRect(frame.index, toRect(b), frame.rotDeg);
    endGesture();
  };

  const onTransformStart = () => beginGesture();
  const onTransform = () => {
    const n = box.current;
    const sc = canvasScene();
    if (!n) return;
    const w = Math.max(24, n.width() * n.scaleX());
    const h = Math.max(24, n.height() * n.scaleY());
    let b = { x: n.x() - w / 2, y: n.y() - h / 2, w, h };
    if (sc && Math.abs(n.rotation()) < 0.5) {
      const s = snapResize(sc.field, b, key);
      b = s.box;
      showGuides(key, [key], b, s.v, s.h);
    }
    n.setAttrs({ scaleX: 1, scaleY: 1, width: b.w, height: b.h, offsetX: b.w / 2, offsetY: b.h / 2, x: b.x + b.w / 2, y: b.y + b.h / 2 });
    live(toRect(b), n.rotation());
  };
  const onTransformEnd = () => {
    const n = box.current;
    live.cancel();
    clearGuides();
    if (n) {
      let b = { ...boxOf(n), w: Math.max(24, n.width()), h: Math.max(24, n.height()) };
      const sc = canvasScene();
      if (sc && upright(n.rotation())) b = snapDrawnFrame(sc.field, b, key);
      const rot = n.rotation();
      n.setAttrs({ x: r.x + r.w / 2, y: r.y + r.h / 2, width: r.w, height: r.h, offsetX: r.w / 2, offsetY: r.h / 2, scaleX: 1, scaleY: 1 });
      writeRect(frame.index, toRect(b), rot);
    }
    endGesture();
  };

  const onDbl = () => {
    const s = useAlbum.getState();
    if (isContentLocked(s.spreads[s.currentIndex], key)) return;
    s.setCropSlot(frame.index);
    window.dispatchEvent(new CustomEvent(EDIT_TAB_EVENT, { detail: 'layout' }));
  };
  const onMenu = (e: KonvaEventObject<PointerEvent>) => {
    e.evt.preventDefault();
    e.cancelBubble = true;
    openCanvasMenu({ kind: 'slot', slot: frame.index, x: e.evt.clientX, y: e.evt.clientY });
  };

  return (
    <>
      <Rect
        ref={box}
        name="slot-frame"
        x={r.x + r.w / 2}
        y={r.y + r.h / 2}
        offsetX={r.w / 2}
        offsetY={r.h / 2}
        width={r.w}
        height={r.h}
        rotation={frame.rotDeg}
        fill="#ffffff"
        opacity={0.001}
        draggable={!positionLocked}
        dragDistance={4}
        onDragStart={onDragStart}
        onDragMove={onDragMove}
        onDragEnd={onDragEnd}
        onDblClick={onDbl}
        onContextMenu={onMenu}
      />
      <Transformer
        ref={tr}
        name="frame-handles"
        {...TRANSFORMER_LOOK}
        padding={-halfBorder}
        keepRatio={false}
        rotateEnabled={false}
        resizeEnabled={!positionLocked}
        enabledAnchors={positionLocked ? [] : HANDLES.frame.anchors}
        boundBoxFunc={minimumBox(24, 24)}
        onTransformStart={onTransformStart}
        onTransform={onTransform}
        onTransformEnd={onTransformEnd}
      />
    </>
  );
}

function writeRect(i: number, rect: { x: number; y: number; w: number; h: number }, rotDeg: number): void {
  const s = useAlbum.getState();
  const own = s.spreads[s.currentIndex]?.slotRects?.[i];
  s.setSlotRect(i, { ...own, ...rect, rotDeg });
}
