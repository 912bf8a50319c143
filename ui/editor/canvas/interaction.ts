// How the canvas's scene nodes answer the pointer: frames select, swap and
// crop (pan by dragging, zoom by the wheel, crop mode by a double click);
// texts, presets and elements select and drag, each drag one undo step.
// Marquees, multi-selection boxes, photo moves, drops and menus are the
// stage's (pointer code beside this module).
import type { KonvaEventObject } from 'konva/lib/Node';
import type { AlbumState } from '../../document/albumStore';
import { isContentLocked } from '../../document/geometry';
import { beginGesture, endGesture } from '../../document/history';
import { isKind, kindOf, layerIndex, selectionOf } from '../../document/layerKey';
import { frameThrottle } from '../frameThrottle';
import { moveCommit, type Commit } from '../scene/commits';
import { cropWheelZoom, panAfterDrag } from '../scene/photoFit';
import type { PointerKind, SceneInteraction } from '../scene/SpreadScene';
import type { FrameSpec, LayerItem } from '../scene/types';

export const EDIT_TAB_EVENT = 'pagemora:edit-tab';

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
  W: number;
  H: number;
  win: Window;
}

export function canvasInteraction(d: InteractionDeps): SceneInteraction {
  const s0 = d.get();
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
        else if (ev.button === 0 && !modifier(ev) && s.tool === 'select') s.selectSlot(i);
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
        if (spec.photo) s.selectSlot(i);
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
        if (!s.multiSel.includes(key)) selectKey(s, key, false);
      } else if (kind === 'dblclick' && isKind(key, 'typo')) d.win.dispatchEvent(new CustomEvent(EDIT_TAB_EVENT, { detail: 'layout' }));
    },
    canDrag(item: LayerItem) {
      const k = kindOf(item.key);
      return s0.tool === 'select' && !item.lock.position && !!k && k !== 'frame';
    },
    dragDistance: (item) => (isKind(item.key, 'addedText') ? 3 : 4),
    onDragStart(item) {
      const s = d.get();
      beginGesture();
      if (!s.multiSel.includes(item.key)) selectKey(s, item.key, false);
      // A baked text still shown by its plate gets its offset first, so the plate opens a hole for it.
      if (item.node.kind === 'layoutText' && item.node.mode === 'hit' && !spreadNow()?.textEdits[layerIndex(item.key)])
        s.editTplText(layerIndex(item.key), { dx: 0, dy: 0 });
    },
    onDragEnd(item, dx, dy) {
      const sp = spreadNow();
      if (sp) applyCommit(d.get(), moveCommit(sp, item.key, dx, dy, d.W, d.H));
      endGesture();
    },
  };
}
