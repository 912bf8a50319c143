// What the pointer code draws over the stage, in stage px inside the box the
// view zoom scales: the marquee, the drop hint, the outline of a layer
// hovered in a menu, the anchor badge, the crosshair overlay that draws new
// frames and shapes, and the multi-selection box that moves, scales and
// stretches its members.
import Konva from 'konva';
import { useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { useAlbum } from '../../stores/album/albumStore';
import { activeStage, beginGesture, endGesture } from '../../stores/album/history';
import { isKind, layerIndex } from '../../model/document/layerKey';
import { comboLabel } from '../../stores/window/keymap';
import { translateUi } from '../../i18n';
import type { Rect } from '../../views/scene/photoFit';
import { canvasScene } from './canvasScene';
import { dragGesture } from './gesture';
import { groupFactors, handlePoints, scaleAbout, scaleWrites, type GroupHandle } from './groupBox';
import { removeSelection } from './keys';
import { openCanvasMenu, useCanvasMenu } from './menuState';
import { clearGuides, GROUP_KEY, showGuides } from './SnapGuides';
import { snapDrawnFrame, snapMove } from './snap';
import { useMarquee } from './stagePointer';
import type { DropHint } from './drops';
import { usePhotoDrag } from './photoMove';

const t = (text: string, values?: Record<string, unknown>) => translateUi(text, values);

const boxStyle = (r: Rect): React.CSSProperties => ({ position: 'absolute', left: r.x, top: r.y, width: r.w, height: r.h });

/** Client px per stage px (the view zoom scales the drawn stage on screen). */
function screenScale(): number {
  const st = activeStage<Konva.Stage>();
  if (!st || !(st.width() > 0)) return 1;
  return st.container().getBoundingClientRect().width / st.width() || 1;
}

export function MarqueeBox({ W, H }: { W: number; H: number }) {
  const r = useMarquee((s) => s.rect);
  if (!r) return null;
  return <div className="marquee-box" style={boxStyle({ x: r.x * W, y: r.y * H, w: r.w * W, h: r.h * H })} />;
}

export function DropHintBox({ hint }: { hint: DropHint }) {
  if (!hint) return null;
  if (hint.mode === 'add')
    return (
      <div className="drop-hint add">
        ＋ {t('Add a new spot')}
      </div>
    );
  return (
    <div className="drop-hint replace" style={boxStyle(hint.rect)}>
      {hint.mode === 'replace' ? t('Replace photo') : t('Replace element')}
    </div>
  );
}

export function PickHover() {
  const key = useCanvasMenu((s) => s.hover);
  const b = key ? canvasScene()?.plan.boxes.get(key) : undefined;
  if (!b) return null;
  return <div className="pick-hover" style={boxStyle(b.bounds)} />;
}

export function AnchorBadge() {
  const anchor = useAlbum((s) => s.alignAnchor);
  if (!anchor || !isKind(anchor, 'frame')) return null;
  const f = canvasScene()?.plan.frames.find((fr) => fr.index === layerIndex(anchor));
  if (!f) return null;
  return (
    <div className="anchor-badge" style={{ position: 'absolute', left: f.rect.x + 6, top: f.rect.y + 6 }} title={t('Anchor frame — other frames align to this one (G to clear)')}>
      ⚓ {t('Anchor')}
    </div>
  );
}

// ---------------------------------------------------------------- drawing frames and shapes

export function DrawOverlay({ tool, W, H }: { tool: 'drawSlot' | 'drawShape'; W: number; H: number }) {
  const [rect, setRect] = useState<Rect | null>(null);
  const start = useRef<{ x: number; y: number } | null>(null);
  const local = (e: React.MouseEvent) => {
    const r = e.currentTarget.getBoundingClientRect();
    const k = r.width / Math.max(1, W);
    return { x: (e.clientX - r.left) / k, y: (e.clientY - r.top) / k };
  };
  const shaped = (p: { x: number; y: number }, square: boolean): Rect => {
    const s = start.current!;
    let dx = p.x - s.x;
    let dy = p.y - s.y;
    if (square) {
      const m = Math.max(Math.abs(dx), Math.abs(dy));
      dx = Math.sign(dx || 1) * m;
      dy = Math.sign(dy || 1) * m;
    }
    return { x: Math.min(s.x, s.x + dx), y: Math.min(s.y, s.y + dy), w: Math.abs(dx), h: Math.abs(dy) };
  };
  const cancel = () => {
    start.current = null;
    setRect(null);
  };
  return (
    <div
      className="draw-overlay"
      style={{ position: 'absolute', left: 0, top: 0, width: W, height: H, cursor: 'crosshair' }}
      onMouseDown={(e) => {
        if (e.button !== 0) return;
        start.current = local(e);
        setRect({ ...start.current, w: 0, h: 0 });
      }}
      onMouseMove={(e) => start.current && setRect(shaped(local(e), e.shiftKey))}
      onMouseLeave={cancel}
      onMouseUp={(e) => {
        if (!start.current) return;
        const r = shaped(local(e), e.shiftKey);
        cancel();
        const s = useAlbum.getState();
        const sc = canvasScene();
        if (tool === 'drawShape') {
          if (r.w > 6 && r.h > 6) s.addShapeElement({ x: r.x / W, y: r.y / H, w: r.w / W, ratioWH: r.w / r.h }, s.shapeKind);
        } else if (r.w > 24 && r.h > 24 && sc) {
          const b = snapDrawnFrame(sc.field, r, null);
          const inner = sc.inner;
          s.addDrawnSlot({ x: (b.x - inner.x) / inner.w, y: (b.y - inner.y) / inner.h, w: b.w / inner.w, h: b.h / inner.h });
        }
      }}
    >
      {rect && rect.w > 0 && <div className="draw-rect" style={{ ...boxStyle(rect), border: '1.5px dashed #6e76ff', background: '#6e76ff22' }} />}
    </div>
  );
}

// ---------------------------------------------------------------- the multi-selection box

/** Two squares, one over the other: the duplicate symbol, drawn (the interface fonts lack its glyph). */
export function DuplicateIcon() {
  return (
    <svg className="dup-icon" width="12" height="12" viewBox="0 0 12 12" aria-hidden="true">
      <rect x="0.75" y="0.75" width="7" height="7" fill="none" stroke="currentColor" strokeWidth="1.2" />
      <rect x="4.25" y="4.25" width="7" height="7" fill="none" stroke="currentColor" strokeWidth="1.2" />
    </svg>
  );
}

const union = (rs: Rect[]): Rect => {
  const x0 = Math.min(...rs.map((r) => r.x));
  const y0 = Math.min(...rs.map((r) => r.y));
  const x1 = Math.max(...rs.map((r) => r.x + r.w));
  const y1 = Math.max(...rs.map((r) => r.y + r.h));
  return { x: x0, y: y0, w: x1 - x0, h: y1 - y0 };
};

type Preview = { dx: number; dy: number; kx: number; ky: number; ox: number; oy: number } | null;

function useModifierHeld(): boolean {
  const [held, setHeld] = useState(false);
  useEffect(() => {
    const f = (e: KeyboardEvent | MouseEvent) => setHeld(e.shiftKey || e.ctrlKey || e.metaKey);
    window.addEventListener('keydown', f, true);
    window.addEventListener('keyup', f, true);
    window.addEventListener('mousemove', f, true);
    return () => {
      window.removeEventListener('keydown', f, true);
      window.removeEventListener('keyup', f, true);
      window.removeEventListener('mousemove', f, true);
    };
  }, []);
  return held;
}

/** Draws the members' nodes offset and scaled while the box moves them. */
function previewNodes(keys: readonly string[], p: Preview): void {
  const st = activeStage<Konva.Stage>();
  if (!st) return;
  for (const k of keys) {
    const n = st.findOne(`.zw-${k}`);
    if (!n) continue;
    if (!p) n.setAttrs({ x: 0, y: 0, scaleX: 1, scaleY: 1 });
    else n.setAttrs({ x: p.dx + p.ox * (1 - p.kx), y: p.dy + p.oy * (1 - p.ky), scaleX: p.kx, scaleY: p.ky });
  }
  st.batchDraw();
}

export function GroupSelectionBox({ W, H }: { W: number; H: number }) {
  const keys = useAlbum((s) => s.multiSel);
  useAlbum((s) => s.spreads);
  const held = useModifierHeld();
  const [busy, setBusy] = useState<Preview>(null);
  const sc = canvasScene();
  const members = sc ? keys.filter((k) => sc.plan.boxes.has(k)) : [];
  if (!sc || members.length < 2) return null;
  const bounds = members.map((k) => sc.plan.boxes.get(k)!.bounds);
  const u = union(bounds);
  const p = busy;
  const shown = (r: Rect): Rect => (p ? { x: p.ox + (r.x + p.dx - p.ox) * p.kx, y: p.oy + (r.y + p.dy - p.oy) * p.ky, w: r.w * p.kx, h: r.h * p.ky } : r);
  const U = shown(u);
  const allFrames = members.every((k) => isKind(k, 'frame'));

  const move = (e: React.MouseEvent) => {
    if (e.button !== 0 || held) return;
    e.preventDefault();
    e.stopPropagation();
    const k = screenScale();
    beginGesture();
    let off = { dx: 0, dy: 0 };
    dragGesture(e.nativeEvent, {
      move: (pos) => {
        let dx = (pos.x - e.clientX) / k;
        let dy = (pos.y - e.clientY) / k;
        const s = snapMove(sc.field, { ...u, x: u.x + dx, y: u.y + dy }, members, pos.alt);
        dx = s.x - u.x;
        dy = s.y - u.y;
        off = { dx, dy };
        showGuides(GROUP_KEY, members, { ...u, x: s.x, y: s.y }, [s.v], [s.h]);
        const pv = { dx, dy, kx: 1, ky: 1, ox: 0, oy: 0 };
        setBusy(pv);
        previewNodes(members, pv);
      },
      end: (pos, cancelled) => {
        clearGuides();
        previewNodes(members, null);
        setBusy(null);
        const click = Math.abs(pos.x - e.clientX) <= 2 && Math.abs(pos.y - e.clientY) <= 2;
        if (!cancelled && !click && (Math.abs(off.dx) > 2 || Math.abs(off.dy) > 2)) {
          const inner = sc.inner;
          useAlbum.getState().moveGroup({ keys: members, slot: { dx: off.dx / inner.w, dy: off.dy / inner.h }, stage: { dx: off.dx / W, dy: off.dy / H } });
        }
        endGesture();
      },
    });
  };

  const scale = (corner: GroupHandle) => (e: React.MouseEvent) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    const k = screenScale();
    const { cx, cy, ax, ay } = handlePoints(u, corner);
    const edge = corner.length === 1;
    beginGesture();
    let f = { kx: 1, ky: 1 };
    dragGesture(e.nativeEvent, {
      move: (pos) => {
        f = groupFactors(u, corner, cx + (pos.x - e.clientX) / k, cy + (pos.y - e.clientY) / k);
        const pv = { dx: 0, dy: 0, ...f, ox: ax, oy: ay };
        setBusy(pv);
        previewNodes(members, pv);
      },
      end: (_pos, cancelled) => {
        previewNodes(members, null);
        setBusy(null);
        const s = useAlbum.getState();
        if (!cancelled && scaleWrites(f)) {
          const about = scaleAbout(sc, members, ax, ay);
          if (edge) s.scaleGroup({ kx: f.kx, ky: f.ky, keys: members, ...about });
          else s.scaleGroup({ k: f.kx, keys: members, ...about });
        }
        endGesture();
      },
    });
  };

  // The bar sits above the box when it is on the stage and free of other layers, else below.
  const others = sc.field.layers.filter((l) => !members.includes(l.key)).map((l) => l.bounds);
  const mid = U.x + U.w / 2;
  const free = (top: number) => !others.some((b) => b.x < mid + 110 && b.x + b.w > mid - 110 && b.y < top + 36 && b.y + b.h > top);
  const above = U.y - 46;
  const below = U.y + U.h + 12;
  const aboveOn = above >= 0;
  const belowFits = below + 36 <= H;
  const barTop = aboveOn && free(above) ? above : belowFits && free(below) ? below : aboveOn ? above : belowFits ? below : above;
  const swallowMod = (e: React.MouseEvent) => {
    if (e.shiftKey || e.ctrlKey || e.metaKey) {
      e.preventDefault();
      e.stopPropagation();
    }
  };
  const grow = 8;
  return (
    <div className="group-sel" style={{ position: 'absolute', left: 0, top: 0, width: W, height: H, pointerEvents: 'none' }}>
      {bounds.map((b, i) => (
        <div key={i} className="group-member" style={boxStyle(shown(b))} />
      ))}
      <div className="group-outline" style={boxStyle(U)} />
      <div
        className="group-box"
        title={t('Drag to move · corner = scale · edge = stretch · Shift-click to add or remove')}
        style={{ ...boxStyle({ x: U.x - grow, y: U.y - grow, w: U.w + 2 * grow, h: U.h + 2 * grow }), pointerEvents: held ? 'none' : 'auto' }}
        onMouseDown={move}
        onContextMenu={(e) => {
          e.preventDefault();
          e.stopPropagation();
          openCanvasMenu({ kind: 'group', keys: members, x: e.clientX, y: e.clientY });
        }}
      >
        <span className="group-count">{t('{n} selected', { n: members.length })}</span>
        {(['nw', 'ne', 'sw', 'se'] as const).map((c) => (
          <div key={c} className={`group-handle ${c}`} onMouseDown={scale(c)} />
        ))}
        {allFrames && (['n', 's', 'w', 'e'] as const).map((c) => <div key={c} className={`group-edge ${c}`} onMouseDown={scale(c)} />)}
      </div>
      {!busy && (
        <div className="group-bar" style={{ position: 'absolute', left: mid, top: barTop, transform: 'translateX(-50%)', pointerEvents: 'auto' }} onMouseDownCapture={swallowMod} onClickCapture={swallowMod}>
          <button type="button" title={t('Group the selected layers ({key})', { key: comboLabel('ctrl+g') })} onClick={() => useAlbum.getState().groupLayers(members)}>
            {t('Group')}
          </button>
          <button type="button" title={t('Duplicate layer')} onClick={() => members.forEach((k) => useAlbum.getState().duplicateLayer(k))}>
            <DuplicateIcon />
          </button>
          <button type="button" className="danger" title={t('Delete {n} selected layers', { n: members.length })} onClick={() => removeSelection(useAlbum.getState())}>
            🗑
          </button>
        </div>
      )}
    </div>
  );
}

// ---------------------------------------------------------------- a photo moved out of its frame

/** The thumbnail following the pointer while a photo moves, and the outline of the frame that would take it. */
export function PhotoDragOverlay() {
  const drag = usePhotoDrag();
  if (!drag) return null;
  const f = drag.target !== null ? canvasScene()?.plan.frames.find((x) => x.index === drag.target) : undefined;
  return (
    <>
      {f && <div className="drop-target" style={boxStyle(f.rect)} />}
      {createPortal(
        <div className="photo-drag-thumb" style={{ left: drag.x + 10, top: drag.y + 10 }}>
          {drag.thumb && <img src={drag.thumb} alt="" draggable={false} />}
        </div>,
        document.body,
      )}
    </>
  );
}

// ---------------------------------------------------------------- handles sticking out of the stage

interface Overflow {
  /** The transformer's node id. */
  id: number;
  border: string;
  anchors: Array<{ name: string; x: number; y: number; w: number; h: number; round: boolean; cursor: string }>;
}

const CURSORS: Record<string, string> = {
  'top-left': 'nwse-resize',
  'bottom-right': 'nwse-resize',
  'top-right': 'nesw-resize',
  'bottom-left': 'nesw-resize',
  'top-center': 'ns-resize',
  'bottom-center': 'ns-resize',
  'middle-left': 'ew-resize',
  'middle-right': 'ew-resize',
  rotater: 'crosshair',
};

/** The parts of the visible transformers that lie outside the stage: their borders and the anchors not wholly on it. */
function overflowOf(st: Konva.Stage): Overflow[] {
  const W = st.width();
  const H = st.height();
  const out: Overflow[] = [];
  for (const tr of st.find('Transformer') as Konva.Transformer[]) {
    if (!tr.isVisible() || !tr.nodes().length) continue;
    const pad = tr.padding();
    const m = tr.getAbsoluteTransform();
    const w = tr.width();
    const h = tr.height();
    const corners = [m.point({ x: -pad, y: -pad }), m.point({ x: w + pad, y: -pad }), m.point({ x: w + pad, y: h + pad }), m.point({ x: -pad, y: h + pad })];
    if (!corners.some((p) => p.x < -0.5 || p.y < -0.5 || p.x > W + 0.5 || p.y > H + 0.5)) continue;
    const anchors: Overflow['anchors'] = [];
    for (const a of tr.find('._anchor')) {
      if (!a.isVisible()) continue;
      const r = a.getClientRect();
      if (r.x >= 0 && r.y >= 0 && r.x + r.width <= W && r.y + r.height <= H) continue;
      const name = a.name().split(' ')[0]!;
      const cw = Math.max(6, r.width);
      const ch = Math.max(6, r.height);
      anchors.push({ name, x: r.x + r.width / 2 - cw / 2, y: r.y + r.height / 2 - ch / 2, w: cw, h: ch, round: name === 'rotater' || (a as Konva.Rect).cornerRadius() !== 0, cursor: CURSORS[name] ?? 'default' });
    }
    out.push({ id: tr._id, border: corners.map((p) => `${p.x},${p.y}`).join(' '), anchors });
  }
  return out;
}

/** Forwards a press on a drawn anchor to the transformer's own anchor, which then drags as usual. */
function pressAnchor(name: string, id: number, e: React.MouseEvent): void {
  const st = activeStage<Konva.Stage>();
  const tr = st?.find('Transformer').find((t) => t._id === id) as Konva.Transformer | undefined;
  const anchor = tr?.findOne(`.${name}`);
  if (!st || !anchor) return;
  e.preventDefault();
  e.stopPropagation();
  st.setPointersPositions(e.nativeEvent);
  anchor.fire('mousedown', { evt: e.nativeEvent, target: anchor } as never);
}

export function SelectionOverflowOverlay({ W, H }: { W: number; H: number }) {
  const [parts, setParts] = useState<Overflow[]>([]);
  useEffect(() => {
    let id = 0;
    const check = () => {
      if (id) return;
      id = requestAnimationFrame(() => {
        id = 0;
        const st = activeStage<Konva.Stage>();
        const next = st ? overflowOf(st) : [];
        setParts((o) => (JSON.stringify(o) === JSON.stringify(next) ? o : next));
      });
    };
    const moved = (e: MouseEvent) => {
      if (e.buttons) check();
    };
    const st = activeStage<Konva.Stage>();
    st?.on('dragmove.overflow transform.overflow dragend.overflow transformend.overflow', check);
    window.addEventListener('mousemove', moved, true);
    window.addEventListener('mouseup', check, true);
    window.addEventListener('scroll', check, true);
    window.addEventListener('resize', check);
    const unsub = useAlbum.subscribe(check);
    check();
    return () => {
      cancelAnimationFrame(id);
      st?.off('.overflow');
      window.removeEventListener('mousemove', moved, true);
      window.removeEventListener('mouseup', check, true);
      window.removeEventListener('scroll', check, true);
      window.removeEventListener('resize', check);
      unsub();
    };
  }, [W, H]);
  if (!parts.length) return null;
  return (
    <svg className="sel-overflow" width={W} height={H} style={{ position: 'absolute', left: 0, top: 0, overflow: 'visible', pointerEvents: 'none' }}>
      {parts.map((p) => (
        <g key={p.id}>
          <polygon points={p.border} fill="none" stroke="#6e76ff" strokeWidth={1.5} />
          {p.anchors.map((a) =>
            a.round ? (
              <circle key={a.name} className="sel-anchor" cx={a.x + a.w / 2} cy={a.y + a.h / 2} r={Math.max(a.w, a.h) / 2} fill="#fff" stroke="#6e76ff" style={{ cursor: a.cursor, pointerEvents: 'auto' }} onMouseDown={(e) => pressAnchor(a.name, p.id, e)} />
            ) : (
              <rect key={a.name} className="sel-anchor" x={a.x} y={a.y} width={a.w} height={a.h} fill="#fff" stroke="#6e76ff" style={{ cursor: a.cursor, pointerEvents: 'auto' }} onMouseDown={(e) => pressAnchor(a.name, p.id, e)} />
            ),
          )}
        </g>
      ))}
    </svg>
  );
}
