// How the canvas's scene nodes answer the pointer: frames select, swap and
// crop (pan by dragging, zoom by the wheel, crop mode by a double click);
// texts, presets and elements select and drag, each drag one undo step.
// Marquees, multi-selection boxes, photo moves, drops and menus are the
// stage's (pointer code beside this module).
import type { KonvaEventObject } from 'konva/lib/Node';
import type { AlbumState } from '../../stores/album/albumStore';
import { isContentLocked } from '../../model/document/geometry';
import { beginGesture, endGesture } from '../../stores/album/history';
import { isKind, kindOf, layerIndex, selectionOf } from '../../model/document/layerKey';
import { frameThrottle } from '../frameThrottle';
import { moveCommit, type Commit } from '../../views/scene/commits';
import { cropWheelZoom, panAfterDrag } from '../../views/scene/photoFit';
import type { PointerKind, SceneInteraction } from '../../views/scene/SpreadScene';
import type { FrameSpec, LayerItem } from '../../views/scene/types';
import { EDIT_TAB_EVENT } from './addText';
import { canvasScene } from './canvasScene';
import { openCanvasMenu } from './menuState';
import { armPhotoMove } from './photoMove';
import { contextMenuSuppressed } from './gesture';
import { liftForDrag, type DragLift } from './dragLayer';
import { clearGuides, showGuides } from './SnapGuides';
import { snapMove } from './snap';
import { editTypoPartAsText, rememberClickPoint, startTextEdit } from './textEdit';

export { EDIT_TAB_EVENT };

/** Applies a commit with the store's own action. */
export function applyCommit(s: AlbumState, c: Commit | null): void {
  if (!c) return;
  if (c.action === 'editTplText') s.editTplText(c.index, c.patch);
  else if (c.action === 'updateAddedText') s.updateAddedText(c.id, c.patch);
  else if (c.action === 'updateTypo') s.updateTypo(c.id, c.patch);
  else s.updateElement(c.id, c.patch);
}

/** Selects a layer by its key, or toggles it in the multi-selection. */
export function selectKey(s: AlbumState, key: string, toggle: boolean): void {
  if (toggle) return s.toggleMultiSel(key);
  const f = selectionOf(key);
  if (f.selectedSlot !== undefined) s.selectSlot(f.selectedSlot);
  else if (f.selectedText !== undefined) s.selectText(f.selectedText);
  else if (f.selectedTypo !== undefined) s.selectTypo(f.selectedTypo);
  else if (f.selectedElement !== undefined) s.selectElement(f.selectedElement);
}

const modifier = (e: { shiftKey?: boolean; ctrlKey?: boolean; metaKey?: boolean }) => !!(e.shiftKey || e.ctrlKey || e.metaKey);

export interface InteractionDeps {
  get(): AlbumState;
  subscribe?(fn: (s: AlbumState, prev: AlbumState) => void): () => void;
  W: number;
  H: number;
  win: Window;
}

export function canvasInteraction(d: InteractionDeps): SceneInteraction {
  const s0 = d.get();
  let lift: DragLift | null = null;
  const drop = () => {
    lift?.end();
    lift = null;
  };
  const spreadNow = () => {
    const s = d.get();
    return s.spreads[s.currentIndex];
  };

  function cropPan(spec: FrameSpec, e: KonvaEventObject<MouseEvent>): void {
    const p = spec.photo;
    if (!p || e.evt.button !== 0) return;
    e.cancelBubble = true;
    const i = spec.index;
    const start = { x: e.evt.clientX, y: e.evt.clientY };
    const t0 = spreadNow()?.transforms[i] ?? {};
    const write = frameThrottle((panX: number, panY: number) => d.get().setSlotTransform(i, { ...(spreadNow()?.transforms[i] ?? {}), panX, panY }));
    beginGesture();
    const move = (ev: MouseEvent) => {
      const pan = panAfterDrag(t0, ev.clientX - start.x, ev.clientY - start.y, p.placement.ox, p.placement.oy);
      write(pan.panX, pan.panY);
    };
    const up = () => {
      d.win.removeEventListener('mousemove', move);
      d.win.removeEventListener('mouseup', up);
      write.flush();
      endGesture();
    };
    d.win.addEventListener('mousemove', move);
    d.win.addEventListener('mouseup', up);
  }

  return {
    cropSlot: s0.cropSlot,
    dropSlot: null,
    badges: true,
    onFrame(spec, kind: PointerKind, e) {
      const s = d.get();
      const i = spec.index;
      const key = `s${i}`;
      const ev = e.evt as MouseEvent;
      const cropping = s.cropSlot === i;
      if (kind === 'wheel') {
        if (!cropping || ev.ctrlKey || ev.metaKey) return;
        ev.preventDefault();
        e.cancelBubble = true;
        const t = spreadNow()?.transforms[i] ?? {};
        s.setSlotTransform(i, { ...t, zoom: cropWheelZoom(t.zoom, (ev as WheelEvent).deltaY) });
        return;
      }
      if (kind === 'press') {
        if (cropping) cropPan(spec, e as KonvaEventObject<MouseEvent>);
        else if (ev.button === 0 && !modifier(ev) && s.tool === 'select') {
          s.selectSlot(i);
          const sp = spreadNow();
          const id = sp?.imageIds[i];
          if (id && !s.spreadSelected && !isContentLocked(sp, key) && d.subscribe) {
            const stage = e.target.getStage();
            armPhotoMove(i, ev.clientX, ev.clientY, {
              get: d.get,
              subscribe: d.subscribe,
              thumb: s.images.find((m) => m.id === id)?.thumb || null,
              win: d.win,
              frameAt: (cx, cy) => {
                const r = stage?.container().getBoundingClientRect();
                const sc = canvasScene();
                if (!r || !sc || !(r.width > 0)) return { frame: null, onStage: false };
                const fx = (cx - r.left) / r.width;
                const fy = (cy - r.top) / r.height;
                const on = fx >= 0 && fx <= 1 && fy >= 0 && fy <= 1;
                return { frame: on ? sc.picker.frameAt(fx, fy) : null, onStage: on };
              },
            });
          }
        }
        return;
      }
      if (kind === 'click') {
        if (ev.button !== 0 || cropping) return;
        if (s.swapSource && s.swapSource.spread === s.currentIndex && s.swapSource.slot !== i) s.swapImages(s.swapSource.slot, i);
        else if (modifier(ev) && s.spreadSelected) s.toggleMultiSel(key);
        else s.selectSlot(i);
        return;
      }
      if (kind === 'dblclick') {
        if (!spec.photo || isContentLocked(spreadNow(), key)) return;
        s.selectSlot(i);
        s.setCropSlot(i);
        d.win.dispatchEvent(new CustomEvent(EDIT_TAB_EVENT, { detail: 'layout' }));
        return;
      }
      if (kind === 'contextmenu') {
        ev.preventDefault();
        if (!spec.photo || contextMenuSuppressed()) return;
        e.cancelBubble = true;
        s.selectSlot(i);
        openCanvasMenu({ kind: 'slot', slot: i, x: ev.clientX, y: ev.clientY });
      }
    },
    onLayer(key, kind, e) {
      const s = d.get();
      const ev = e.evt;
      if (kind === 'click') {
        if (ev.button !== 0) return;
        selectKey(s, key, modifier(ev));
      } else if (kind === 'contextmenu') {
        ev.preventDefault();
        if (contextMenuSuppressed()) return;
        e.cancelBubble = true;
        if (!s.multiSel.includes(key)) selectKey(s, key, false);
        openCanvasMenu({ kind: 'object', key, x: ev.clientX, y: ev.clientY });
      } else if (kind === 'dblclick') {
        if (ev.button !== 0 || s.tool !== 'select') return;
        if (isKind(key, 'typo')) {
          const id = key.slice(1);
          const placed = spreadNow()?.typos?.find((t) => t.id === id);
          if (placed && /^t\d+$/.test(String(placed.part ?? ''))) void editTypoPartAsText(id);
          else d.win.dispatchEvent(new CustomEvent(EDIT_TAB_EVENT, { detail: 'layout' }));
        } else if ((isKind(key, 'layoutText') || isKind(key, 'addedText')) && !isContentLocked(spreadNow(), key)) {
          const st = e.target.getStage();
          const p = st?.getPointerPosition();
          if (p) rememberClickPoint(key, p.x, p.y);
          void startTextEdit(key);
        }
      }
    },
    canDrag(item: LayerItem) {
      const k = kindOf(item.key);
      return s0.tool === 'select' && !item.lock.position && !!k && k !== 'frame';
    },
    dragDistance: (item) => (isKind(item.key, 'addedText') ? 3 : 4),
    onDragStart(item, e) {
      const s = d.get();
      beginGesture();
      drop();
      lift = liftForDrag(e.target);
      if (!s.multiSel.includes(item.key)) selectKey(s, item.key, false);
      // A baked text still shown by its plate gets its offset first, so the plate opens a hole for it.
      if (item.node.kind === 'layoutText' && item.node.mode === 'hit' && !spreadNow()?.textEdits[layerIndex(item.key)])
        s.editTplText(layerIndex(item.key), { dx: 0, dy: 0 });
    },
    onDragMove(item, e) {
      const sc = canvasScene();
      const b = sc?.plan.boxes.get(item.key);
      const n = e.target;
      if (!sc || !b || Math.abs(b.rotDeg) >= 0.5) return;
      const box = { x: b.rect.x + n.x(), y: b.rect.y + n.y(), w: b.rect.w, h: b.rect.h };
      const snapped = snapMove(sc.field, box, [item.key]);
      n.position({ x: snapped.x - b.rect.x, y: snapped.y - b.rect.y });
      showGuides(item.key, [item.key], { ...box, x: snapped.x, y: snapped.y }, [snapped.v], [snapped.h]);
    },
    onDragEnd(item, dx, dy) {
      drop();
      clearGuides();
      // The last pointer move may not have been through a drag move yet: snap the final place too.
      const sc = canvasScene();
      const b = sc?.plan.boxes.get(item.key);
      if (sc && b && Math.abs(b.rotDeg) < 0.5) {
        const snapped = snapMove(sc.field, { ...b.rect, x: b.rect.x + dx, y: b.rect.y + dy }, [item.key]);
        dx = snapped.x - b.rect.x;
        dy = snapped.y - b.rect.y;
      }
      const sp = spreadNow();
      if (sp) applyCommit(d.get(), moveCommit(sp, item.key, dx, dy, d.W, d.H));
      endGesture();
    },
  };
}
