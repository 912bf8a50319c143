// The stage host's own pointer rules, on top of what the scene nodes answer
// themselves (interaction.ts): the press remembered for the click rules,
// Alt-click cycling through stacked layers, the plain click that prefers the
// layer whose content is really under the pointer, the marquee, the page
// background's click and double click, and the layers a right click takes.
// The host listens in the capture phase for presses and after the nodes for
// clicks, so the nodes' own answers come first and these rules correct them.
import type Konva from 'konva';
import { create } from 'zustand';
import type { AlbumState } from '../../stores/album/albumStore';
import { isContentLocked, lockOf } from '../../model/document/geometry';
import { isKind } from '../../model/document/layerKey';
import { selectedKeyOf } from '../../model/document/model';
import type { Rect } from '../../views/scene/photoFit';
import { canvasScene } from './canvasScene';
import { contextMenuSuppressed } from './gesture';
import { altCycle, plainClickTarget, pressTarget } from './hitTest';
import { EDIT_TAB_EVENT, selectKey } from './interaction';
import { closeCanvasMenu, openCanvasMenu, useCanvasMenu } from './menuState';
import { inlineEditingActive, rememberClickPoint, startTextEdit, textEditStarting } from './textEdit';

/** The marquee being drawn, stage fractions. */
export const useMarquee = create<{ rect: Rect | null }>()(() => ({ rect: null }));

const CLICK_PX = 4;
const MARQUEE_PX = 4;
const ALT_SAME_PX = 5;
const LATE_MS = 80;
const DOUBLE_PX = 6;

const modifier = (e: MouseEvent) => e.shiftKey || e.ctrlKey || e.metaKey;

export interface StagePointerDeps {
  get(): AlbumState;
  /** The stage's client rectangle (it may be scaled by the view zoom). */
  stageRect(): DOMRect | null;
  /** Opens the background colour picker at a client point for a side of the spread. */
  pickBackground(at: { x: number; y: number }, side: 'left' | 'right' | 'both'): void;
  openBackgroundAdjuster(): void;
  win: Window;
}

interface Press {
  cx: number;
  cy: number;
  fx: number;
  fy: number;
  selected: string | null;
}

/** The stage point (px) and fractions of a client point, or null outside the stage. */
function stagePoint(d: StagePointerDeps, cx: number, cy: number): { x: number; y: number; fx: number; fy: number; inside: boolean } | null {
  const r = d.stageRect();
  const sc = canvasScene();
  if (!r || !sc || !(r.width > 0) || !(r.height > 0)) return null;
  const fx = (cx - r.left) / r.width;
  const fy = (cy - r.top) / r.height;
  return { x: fx * sc.W, y: fy * sc.H, fx, fy, inside: fx >= 0 && fx <= 1 && fy >= 0 && fy <= 1 };
}

/** Whether a press lands on a transformer's anchor or a handle node. */
function onHandles(target: EventTarget | null, hitName: string | undefined): boolean {
  if (target instanceof HTMLElement && target.closest('.group-box, .group-bar, .group-handle, .group-edge, .ctx-menu')) return true;
  return !!hitName && /(_anchor|rotater|slot-frame)/.test(hitName);
}

/** The key of the layer group ("zw-" + key) a node belongs to. */
function layerOfNode(n: Konva.Node | null): string | null {
  for (let x: Konva.Node | null = n; x; x = x.getParent()) {
    const m = /(?:^| )zw-(\S+)/.exec(x.name());
    if (m) return m[1]!;
  }
  return null;
}

/** Puts nodes out of the pointer's way until the button is released. */
function muteUntilRelease(win: Window, nodes: Konva.Node[]): void {
  const layer = nodes[0]?.getLayer();
  for (const n of nodes) n.setAttr('listening', false);
  layer?.drawHit();
  const back = () => {
    for (const n of nodes) n.setAttr('listening', true);
    layer?.drawHit();
  };
  win.addEventListener('mouseup', back, { capture: true, once: true });
}

export function installStagePointer(host: HTMLElement, d: StagePointerDeps, nodeAt: (cx: number, cy: number) => Konva.Node | null): () => void {
  const hitName = (cx: number, cy: number) => nodeAt(cx, cy)?.name();
  let press: Press | null = null;
  let lastPress: { x: number; y: number } | null = null;
  // The editable text under the last two presses, where each was pressed (stage px): a double click began with the first.
  type PressedText = { key: string; x: number; y: number } | null;
  let pressedTexts: [PressedText, PressedText] = [null, null];
  let lastAlt: { cx: number; cy: number } | null = null;
  let swallowClick = false;
  let marqueeStop: (() => void) | null = null;
  const timers = new Set<number>();
  const later = (fn: () => void) => {
    const id = d.win.setTimeout(() => {
      timers.delete(id);
      fn();
    }, LATE_MS);
    timers.add(id);
  };

  const busy = (s: AlbumState) => s.tool !== 'select' || s.cropSlot !== null || inlineEditingActive();

  const startMarquee = (e: MouseEvent, around: boolean) => {
    const start = stagePoint(d, e.clientX, e.clientY);
    if (!start) return;
    let moved = false;
    let mouseUp = false;
    const rectTo = (cx: number, cy: number): Rect | null => {
      const p = stagePoint(d, cx, cy);
      if (!p) return null;
      return { x: Math.min(start.fx, p.fx), y: Math.min(start.fy, p.fy), w: Math.abs(p.fx - start.fx), h: Math.abs(p.fy - start.fy) };
    };
    const move = (ev: MouseEvent) => {
      if (!moved && Math.abs(ev.clientX - e.clientX) <= MARQUEE_PX && Math.abs(ev.clientY - e.clientY) <= MARQUEE_PX) return;
      if (!moved && around && !d.get().spreadSelected) d.get().selectSpread();
      moved = true;
      useMarquee.setState({ rect: rectTo(ev.clientX, ev.clientY) });
    };
    const stop = () => {
      d.win.removeEventListener('mousemove', move, true);
      d.win.removeEventListener('mouseup', up, true);
      d.win.removeEventListener('pointerup', pointerUp, true);
      d.win.removeEventListener('blur', cancel);
      d.win.removeEventListener('dragstart', cancel, true);
      useMarquee.setState({ rect: null });
      marqueeStop = null;
    };
    const cancel = () => stop();
    const pointerUp = () => {
      // A pointer release that no mouse release follows loses the marquee.
      d.win.setTimeout(() => {
        if (!mouseUp && marqueeStop) stop();
      }, 0);
    };
    const up = (ev: MouseEvent) => {
      mouseUp = true;
      const rect = moved ? rectTo(ev.clientX, ev.clientY) : null;
      stop();
      const s = d.get();
      const mod = modifier(ev);
      if (!rect) {
        if (around && !mod) s.clearSelection();
        return;
      }
      swallowClick = true;
      d.win.setTimeout(() => (swallowClick = false), 0);
      const hits = canvasScene()?.picker.marqueeHits(rect) ?? [];
      if (!hits.length) return;
      if (mod) {
        const now = new Set(s.multiSel.length ? s.multiSel : [selectedKeyOf(s)].filter((k): k is string => !!k));
        for (const k of hits) now.add(k);
        s.setMultiSel([...now]);
      } else if (hits.length >= 2) s.setMultiSel(hits);
      else selectKey(s, hits[0]!, false);
    };
    marqueeStop = stop;
    d.win.addEventListener('mousemove', move, true);
    d.win.addEventListener('mouseup', up, true);
    d.win.addEventListener('pointerup', pointerUp, true);
    d.win.addEventListener('blur', cancel);
    d.win.addEventListener('dragstart', cancel, true);
  };

  const down = (e: MouseEvent) => {
    // Two presses at different places never make a double click.
    if (lastPress && Math.hypot(e.clientX - lastPress.x, e.clientY - lastPress.y) > DOUBLE_PX) {
      const st = nodeAt(e.clientX, e.clientY)?.getStage() as (Konva.Stage & { _lastClicks?: object }) | undefined;
      if (st && st._lastClicks) st._lastClicks = {};
    }
    lastPress = { x: e.clientX, y: e.clientY };
    const active = d.win.document.activeElement;
    if (!(active instanceof HTMLInputElement || active instanceof HTMLTextAreaElement || (active as HTMLElement | null)?.isContentEditable)) d.win.getSelection()?.removeAllRanges();
    if (e.button !== 0) return;
    const s = d.get();
    const p = stagePoint(d, e.clientX, e.clientY);
    if (!p) return;
    const hitNow = p.inside ? canvasScene()?.picker.layersAt(p.x, p.y)[0] : undefined;
    pressedTexts = [pressedTexts[1], hitNow && (isKind(hitNow, 'layoutText') || isKind(hitNow, 'addedText')) ? { key: hitNow, x: p.x, y: p.y } : null];
    press = { cx: e.clientX, cy: e.clientY, fx: p.fx, fy: p.fy, selected: selectedKeyOf(s) };
    if (busy(s) || onHandles(e.target, hitName(e.clientX, e.clientY))) return;
    if (!p.inside) {
      if ((e.target as HTMLElement | null)?.closest?.('.cv-host') || e.target === host) startMarquee(e, true);
      return;
    }
    const sc = canvasScene();
    const hits = sc?.picker.layersAt(p.x, p.y) ?? [];
    if (!hits.length) {
      if (!modifier(e) && !e.altKey) s.selectSpread();
      startMarquee(e, false);
      return;
    }
    if (modifier(e) || e.altKey || s.multiSel.length > 1 || !sc) return;
    const node = nodeAt(e.clientX, e.clientY);
    const stage = node?.getStage();
    const sel = selectedKeyOf(s);
    // The selected frame's handles give way to a layer lying over the frame.
    if (node?.hasName('slot-frame') && sel && isKind(sel, 'frame') && hits[0] !== sel && !isKind(hits[0]!, 'frame')) {
      const tr = stage?.findOne('.frame-handles');
      muteUntilRelease(d.win, tr ? [node, tr] : [node]);
      return;
    }
    // A press on the selection's box drags the selection even where another layer's box lies over it.
    const under = layerOfNode(node);
    const holds = !!sel && !isKind(sel, 'frame') && sc.picker.boxAt(sel, p.x, p.y);
    const wanted = pressTarget(hits, sel, holds, (k) => sc.picker.zIndex(k));
    if (!stage || !wanted || wanted === under || isKind(wanted, 'frame') || (under && isKind(under, 'frame'))) return;
    const target = stage.findOne(`.zw-${wanted}`);
    if (!target?.draggable()) return;
    const top = under ? stage.findOne(`.zw-${under}`) : undefined;
    const topDrags = !!top?.draggable();
    if (topDrags) top!.draggable(false);
    const pressAt = e;
    const threshold = (ev: MouseEvent) => {
      if (Math.abs(ev.clientX - pressAt.clientX) <= 4 && Math.abs(ev.clientY - pressAt.clientY) <= 4) return;
      d.win.removeEventListener('mousemove', threshold, true);
      // The drag starts from the press; the move that crossed the threshold then carries it.
      stage.setPointersPositions(pressAt);
      target.startDrag();
    };
    const release = () => {
      d.win.removeEventListener('mousemove', threshold, true);
      if (topDrags) top!.draggable(true);
    };
    d.win.addEventListener('mousemove', threshold, true);
    d.win.addEventListener('mouseup', release, { capture: true, once: true });
  };

  const click = (e: MouseEvent) => {
    if (swallowClick) {
      swallowClick = false;
      e.stopPropagation();
      return;
    }
    const s = d.get();
    if (e.button !== 0 || modifier(e) || !press) return;
    if (Math.abs(e.clientX - press.cx) > CLICK_PX || Math.abs(e.clientY - press.cy) > CLICK_PX) return;
    if (busy(s)) {
      // A click on the page background also ends crop mode.
      const q = stagePoint(d, e.clientX, e.clientY);
      if (s.cropSlot !== null && s.tool === 'select' && q?.inside && !(canvasScene()?.picker.layersAt(q.x, q.y).length ?? 1)) {
        s.setCropSlot(null);
        s.selectSpread();
      }
      return;
    }
    if (onHandles(e.target, hitName(e.clientX, e.clientY))) return;
    const p = stagePoint(d, e.clientX, e.clientY);
    if (!p?.inside) return;
    const at = press;
    if (e.altKey) {
      const same = !!lastAlt && Math.abs(lastAlt.cx - e.clientX) <= ALT_SAME_PX && Math.abs(lastAlt.cy - e.clientY) <= ALT_SAME_PX;
      lastAlt = { cx: e.clientX, cy: e.clientY };
      later(() => {
        const hits = canvasScene()?.picker.layersAt(p.x, p.y) ?? [];
        const k = altCycle(hits, at.selected, same);
        if (k) selectKey(d.get(), k, false);
      });
      return;
    }
    lastAlt = null;
    const rule = () => {
      const st = d.get();
      const sc = canvasScene();
      if (!sc) return;
      const hits = sc.picker.layersAt(p.x, p.y);
      if (!hits.length) {
        st.selectSpread();
        if (st.cropSlot !== null) st.setCropSlot(null);
        return;
      }
      const sel = selectedKeyOf(st);
      const sp = st.spreads[st.currentIndex];
      const under = !!sel && sc.picker.contentAt(sel, p.x, p.y);
      const t = plainClickTarget(hits, sel, (k) => !!lockOf(sp, k)?.all, under);
      if (t) selectKey(st, t, false);
    };
    rule();
    later(rule);
  };

  const dbl = (e: MouseEvent) => {
    const s = d.get();
    const first = pressedTexts[0];
    pressedTexts = [null, null];
    if (busy(s) || textEditStarting()) return;
    // A double click that began on a text edits it, also when the first click's selection
    // (layout mode, its bar) moved the stage under the pointer so the text's node missed the second.
    if (first && !isContentLocked(s.spreads[s.currentIndex], first.key)) {
      rememberClickPoint(first.key, first.x, first.y);
      void startTextEdit(first.key);
      return;
    }
    const p = stagePoint(d, e.clientX, e.clientY);
    if (!p?.inside) return;
    const sc = canvasScene();
    const hits = sc?.picker.layersAt(p.x, p.y) ?? [];
    if (!hits.length) {
      const sp = s.spreads[s.currentIndex];
      if (sp?.bgImageId) return d.openBackgroundAdjuster();
      const side = p.fx < 0.44 ? 'left' : p.fx > 0.56 ? 'right' : 'both';
      d.pickBackground({ x: e.clientX + 12, y: e.clientY + 12 }, side);
      return;
    }
    if (!s.spreadSelected) {
      if (Date.now() - useCanvasMenu.getState().lastClick > 500) s.selectSpread();
      return;
    }
    // In layout mode the selected frame, topmost here, goes into crop mode (its handles may lie over it).
    const sel = selectedKeyOf(s);
    if (sel && isKind(sel, 'frame') && hits[0] === sel && !isContentLocked(s.spreads[s.currentIndex], sel)) {
      s.setCropSlot(s.selectedSlot);
      d.win.dispatchEvent(new CustomEvent(EDIT_TAB_EVENT, { detail: 'layout' }));
    }
  };

  // Every right click first takes the layers under it; Ctrl (Cmd on macOS) opens only the pick menu.
  let answered = false;
  const menuFirst = (e: MouseEvent) => {
    if (contextMenuSuppressed()) {
      e.preventDefault();
      e.stopPropagation();
      return;
    }
    const p = stagePoint(d, e.clientX, e.clientY);
    const sc = canvasScene();
    answered = false;
    const unsub = useCanvasMenu.subscribe((m, prev) => {
      if (m.menu && m.menu !== prev.menu) answered = true;
    });
    d.win.setTimeout(unsub, 0);
    if (!p || !sc) return;
    const taken = p.inside ? sc.picker.layersNear(p.x, p.y) : [];
    useCanvasMenu.setState({ taken, hover: null });
    const mac = /Mac/.test(navigator.platform);
    if (mac ? e.metaKey : e.ctrlKey) {
      e.preventDefault();
      e.stopPropagation();
      openCanvasMenu({ kind: 'pick', keys: taken, x: e.clientX, y: e.clientY });
    }
  };
  const menuLast = (e: MouseEvent) => {
    e.preventDefault();
    if (answered || (e.target as HTMLElement | null)?.closest?.('.group-box, .ctx-menu, .sel-overflow')) return;
    const p = stagePoint(d, e.clientX, e.clientY);
    const sc = canvasScene();
    if (!p?.inside || !sc) return;
    // A text, preset or element under the pointer answers even when its node did not get the click.
    const top = sc.picker.layersAt(p.x, p.y)[0];
    if (top && !isKind(top, 'frame')) {
      const s = d.get();
      if (!s.multiSel.includes(top)) selectKey(s, top, false);
      openCanvasMenu({ kind: 'object', key: top, x: e.clientX, y: e.clientY });
      return;
    }
    if (sc.picker.frameAt(p.fx, p.fy, true) !== null) return;
    openCanvasMenu({ kind: 'spread', x: e.clientX, y: e.clientY });
  };
  const closeMenus = (e: MouseEvent) => {
    if (useCanvasMenu.getState().menu && !(e.target as HTMLElement | null)?.closest?.('.ctx-menu')) closeCanvasMenu();
  };

  const listeners: Array<[string, (e: MouseEvent) => void, boolean]> = [
    ['mousedown', closeMenus, true],
    ['mousedown', down, true],
    ['click', click, false],
    ['dblclick', dbl, false],
    ['contextmenu', menuFirst, true],
    ['contextmenu', menuLast, false],
  ];
  for (const [type, fn, capture] of listeners) host.addEventListener(type, fn as EventListener, capture);
  return () => {
    for (const [type, fn, capture] of listeners) host.removeEventListener(type, fn as EventListener, capture);
    marqueeStop?.();
    for (const id of timers) d.win.clearTimeout(id);
  };
}

