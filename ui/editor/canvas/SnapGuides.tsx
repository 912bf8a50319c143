// The snap lines and distance badges shown while a layer, a frame or a group
// moves: a small store the gestures push to (at most once per animation
// frame) and clear at their end, and the overlay that draws it above the
// stage without taking the pointer.
import { create } from 'zustand';
import { isKind } from '../../model/document/layerKey';
import { frameThrottle } from '../frameThrottle';
import type { Rect } from '../../views/scene/photoFit';
import { canvasScene } from './canvasScene';
import { gapBadges, type Badge, type SnapLine } from './snap';

export const GROUP_KEY = '__group';

export interface GuideState {
  guides: { v: SnapLine[]; h: SnapLine[] } | null;
  rect: Rect | null;
  key: string | null;
  badges: Badge[];
}

const EMPTY: GuideState = { guides: null, rect: null, key: null, badges: [] };

export const useSnapGuides = create<GuideState>()(() => EMPTY);

const push = frameThrottle((g: GuideState) => useSnapGuides.setState(g));

/**
 * A moving box (px) with the lines it snapped to; the badges measure it
 * against the visible layers that do not move. `moving` are the layers'
 * keys (the group's members for the group marker).
 */
export function showGuides(key: string, moving: readonly string[], box: Rect, v: Array<SnapLine | null>, h: Array<SnapLine | null>): void {
  const sc = canvasScene();
  const shrink = (r: Rect, k: string) => {
    const s = isKind(k, 'frame') && sc ? sc.halfBorder : 0;
    return { x: r.x + s, y: r.y + s, w: Math.max(0, r.w - 2 * s), h: Math.max(0, r.h - 2 * s) };
  };
  const others = sc ? sc.field.layers.filter((l) => !moving.includes(l.key)).map((l) => shrink(l.bounds, l.key)) : [];
  const moved = key === GROUP_KEY ? box : shrink(box, key);
  const badges = sc ? gapBadges(moved, others, sc.W, sc.pages, sc.pxPerCm) : [];
  push({ guides: { v: v.filter((l): l is SnapLine => !!l), h: h.filter((l): l is SnapLine => !!l) }, rect: box, key, badges });
}

export function clearGuides(): void {
  push.cancel();
  useSnapGuides.setState(EMPTY);
}

export function SnapGuideOverlay({ W, H }: { W: number; H: number }) {
  const { guides, badges } = useSnapGuides();
  if (!guides && !badges.length) return null;
  const line = (axis: 'v' | 'h', l: SnapLine, i: number) => (
    <div
      key={`${axis}${i}`}
      className={`snap-line snap-${axis}${l.page ? ' snap-page' : ''}`}
      style={axis === 'v' ? { left: l.p, top: -H, height: 3 * H } : { top: l.p, left: -W, width: 3 * W }}
    />
  );
  return (
    <div className="snap-guides">
      {guides?.v.map((l, i) => line('v', l, i))}
      {guides?.h.map((l, i) => line('h', l, i))}
      {badges.map((b, i) => (
        <div key={`b${i}`}>
          <div
            className="dist-line"
            style={{ left: Math.min(b.line.x1, b.line.x2), top: Math.min(b.line.y1, b.line.y2), width: Math.max(1, Math.abs(b.line.x2 - b.line.x1)), height: Math.max(1, Math.abs(b.line.y2 - b.line.y1)) }}
          />
          <div className="dist-badge" style={{ left: b.x, top: b.y }}>
            {b.text}
          </div>
        </div>
      ))}
    </div>
  );
}
