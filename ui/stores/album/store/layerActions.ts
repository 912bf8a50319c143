// The album store's selection and layer actions: selecting, moving and
// scaling several layers, alignment, stacking, visibility, blend modes,
// styles, clipping, locks, groups, names, duplicating and merging.
import { getTemplate } from '../../../model/templates/model';
import { translateUi } from '../../../i18n';
import { FX_KINDS } from '../../../model/document/effects';
import { elementById, typoById } from '../../library/library';
import { setLockFlag, type LockFlag } from '../../../model/document/geometry';
import { newId } from '../../../model/document/ids';
import { findLayer, isKind, kindOf, layerId, layerKey, rowOf, selectionOf, withLayer, type ListedLayer } from '../../../model/document/layerKey';
import { clipChains, currentOrderOf, defaultKeysOf, frameRectOf, mapLayer, moveKeyInOrder, orderKeys, stageAspectOf, tplGeomOf, tplTextAsAdded } from '../../../model/document/model';
import { chosenKeys } from './selectionActions';
import { NO_SINGLE_SELECTION, type AlbumData, type StoreContext } from './state';
import type { AddedText, ElementLayer, Spread, TextEdit, TypoLayer } from '../../../model/document/types';

export interface Delta {
  dx: number;
  dy: number;
}

export interface ScaleArgs {
  k?: number;
  kx?: number;
  ky?: number;
  keys?: string[];
  slot: { ox: number; oy: number };
  stage: { ox: number; oy: number };
  slotInset?: Record<string, { ix: number; iy: number }>;
  tplPivot?: Record<string, { pdx: number; pdy: number }>;
}

export interface StyleClip {
  kind: 'photo' | 'text' | 'element';
  style: Record<string, unknown>;
}

export interface MergeElement {
  [key: string]: unknown;
}

export interface LayerActions {
  moveGroup: (args: { keys?: string[]; slot: Delta; stage: Delta }) => void;
  nudgeSelection: (args: { slot: Delta; stage: Delta }) => void;
  scaleGroup: (args: ScaleArgs) => void;
  alignGroup: (mode: string) => void;
  distributeGroup: (axis: string) => void;
  arrangeZ: (key: string, where: 'front' | 'back' | 'forward' | 'backward') => void;
  setZOrder: (order: string[]) => void;
  toggleLayerHidden: (key: string) => void;
  setLayersHidden: (keys: string[]) => void;
  setLayerBlend: (keys: string[], mode: string) => void;
  setLayerFx: (keys: string[], style: Record<string, unknown> | null) => void;
  toggleClip: (keys: string[]) => void;
  setLayerLock: (keys: string[], flag: LockFlag, on: boolean) => void;
  copyLayerStyle: (key: string) => void;
  pasteLayerStyle: (keys: string[]) => void;
  groupLayers: (keys: string[]) => void;
  ungroupLayers: (id: string) => void;
  ungroupKeys: (keys: string[]) => void;
  setGroupCollapsed: (id: string, flag: boolean) => void;
  renameGroup: (id: string, name: string) => void;
  renameLayer: (key: string, name: string) => void;
  setLayerColor: (key: string, color: string) => void;
  duplicateLayer: (key: string) => void;
  applyMerge: (keys: string[], anchor: string, element: MergeElement, name?: string, blend?: string, spreadId?: string) => void;
}

const TEXT_STYLE = ['font', 'color', 'tracking', 'lineHeight', 'caps', 'bold', 'italic', 'vertical', 'opacity', 'align', 'valign', 'scaleX', 'scaleY'] as const satisfies readonly (keyof TextEdit & keyof AddedText)[];

let styleClipboard: StyleClip | null = null;

export function peekStyleClipboard(): StyleClip | null {
  return styleClipboard;
}

function withoutKey<V>(m: Record<string, V> | undefined, key: string): Record<string, V> | undefined {
  if (!m || !(key in m)) return m;
  const out = { ...m };
  delete out[key];
  return Object.keys(out).length ? out : undefined;
}

function setOrDrop<K extends keyof Spread>(s: Spread, key: K, value: Spread[K] | undefined): Spread {
  const out = { ...s };
  if (value === undefined || (typeof value === 'object' && value !== null && !Array.isArray(value) && !Object.keys(value).length)) delete out[key];
  else out[key] = value;
  return out;
}

interface Box {
  key: string;
  x: number;
  y: number;
  w: number;
  h: number;
}

function boxesOf(sp: Spread, size: string | null, keys: string[]): Box[] {
  const aspect = stageAspectOf(sp, size);
  const geom = tplGeomOf(sp, size);
  const out: Box[] = [];
  for (const key of keys) {
    const id = layerId(key);
    switch (kindOf(key)) {
      case 'frame': {
        const r = frameRectOf(sp, size, Number(id));
        if (r && r.x !== undefined && r.y !== undefined && r.w !== undefined && r.h !== undefined) out.push({ key, x: r.x, y: r.y, w: r.w, h: r.h });
        break;
      }
      case 'layoutText': {
        const t = geom?.texts?.[Number(id)];
        const e = sp.textEdits[id] ?? {};
        if (!t || e.deleted) break;
        out.push({ key, x: t.x + (e.dx ?? 0), y: t.y + (e.dy ?? 0), w: t.w * (e.scaleX ?? 1), h: t.h * (e.scaleY ?? 1) });
        break;
      }
      case 'addedText': {
        const t = sp.addedTexts.find((x) => x.id === id);
        if (!t) break;
        const lines = String(t.content ?? '').split('\n').length;
        const sx = (t.scaleX as number) ?? 1;
        const sy = (t.scaleY as number) ?? 1;
        out.push({ key, x: t.x, y: t.y, w: 0.5 * sx, h: Math.max(0.02, t.sizeFrac * 1.12 * lines * sy) });
        break;
      }
      case 'element': {
        const e = sp.elements?.find((x) => x.id === id);
        if (!e) break;
        const ratio = e.ratioWH || elementById(e.elementId)?.ratioWH || 1;
        const sx = (e.scaleX as number) ?? 1;
        const sy = (e.scaleY as number) ?? 1;
        out.push({ key, x: e.x, y: e.y, w: e.w * sx, h: ((e.w * aspect) / ratio) * sy });
        break;
      }
      case 'typo': {
        const t = sp.typos?.find((x) => x.id === id);
        if (!t) break;
        const ratio = typoById(t.typoId)?.ratioWH || 1;
        const sx = (t.scaleX as number) ?? 1;
        const sy = (t.scaleY as number) ?? 1;
        out.push({ key, x: t.x, y: t.y, w: t.w * sx, h: ((t.w * aspect) / ratio) * sy });
        break;
      }
    }
  }
  return out;
}

/** Writes new box positions back into the layers. */
function placeBoxes(sp: Spread, size: string | null, moved: Array<Box & { nx: number; ny: number }>): Spread {
  let out = sp;
  const geom = tplGeomOf(sp, size);
  for (const b of moved) {
    const id = layerId(b.key);
    switch (kindOf(b.key)) {
      case 'frame': {
        const r = frameRectOf(out, size, Number(id)) ?? {};
        out = { ...out, slotRects: { ...(out.slotRects ?? {}), [id]: { ...r, x: b.nx, y: b.ny } } };
        break;
      }
      case 'layoutText': {
        const t = geom?.texts?.[Number(id)];
        if (!t) break;
        const e = out.textEdits[id] ?? {};
        const next: TextEdit = { ...e };
        if (b.nx !== b.x) next.dx = b.nx - t.x;
        if (b.ny !== b.y) next.dy = b.ny - t.y;
        out = { ...out, textEdits: { ...out.textEdits, [id]: next } };
        break;
      }
      default:
        out = withLayer(out, b.key, (l) => ({ ...l, x: b.nx, y: b.ny }));
    }
  }
  return out;
}

function scaleRuns(runs: unknown[], u: number): unknown[] {
  if (!Array.isArray(runs)) return runs;
  return runs.map((r) => (r && typeof r === 'object' && typeof (r as { sizeFrac?: unknown }).sizeFrac === 'number' ? { ...r, sizeFrac: (r as { sizeFrac: number }).sizeFrac * u } : r));
}

export function layerActions({ get, set, update }: StoreContext): LayerActions {
  const onCurrent = (fn: (sp: Spread, s: AlbumData) => [Spread, Partial<AlbumData>?] | null) =>
    update((s) => {
      const sp = s.spreads[s.currentIndex];
      if (!sp) return null;
      const r = fn(sp, s);
      if (!r) return null;
      const [next, extra] = r;
      if (next === sp && !extra) return null;
      const spreads = [...s.spreads];
      spreads[s.currentIndex] = next;
      return { spreads, ...(extra ?? {}) };
    });

  const moveKeys = (sp: Spread, size: string | null, keys: string[], slot: Delta, stage: Delta): Spread => {
    let out = sp;
    for (const key of keys) {
      const id = layerId(key);
      switch (kindOf(key)) {
        case 'frame': {
          const r = frameRectOf(out, size, Number(id));
          if (!r) break;
          out = { ...out, slotRects: { ...(out.slotRects ?? {}), [id]: { ...r, x: (r.x ?? 0) + slot.dx, y: (r.y ?? 0) + slot.dy } } };
          break;
        }
        case 'layoutText': {
          const e = out.textEdits[id] ?? {};
          out = { ...out, textEdits: { ...out.textEdits, [id]: { ...e, dx: (e.dx ?? 0) + stage.dx, dy: (e.dy ?? 0) + stage.dy } } };
          break;
        }
        default:
          out = withLayer(out, key, (l) => ({ ...l, x: l.x + stage.dx, y: l.y + stage.dy }));
      }
    }
    return out;
  };

  return {
    // ---------------------------------------------------------------- moving and scaling
    moveGroup: ({ keys, slot, stage }) =>
      onCurrent((sp, s) => {
        const list = keys ?? s.multiSel;
        return list.length ? [moveKeys(sp, s.size, list, slot, stage)] : null;
      }),

    nudgeSelection: ({ slot, stage }) =>
      onCurrent((sp, s) => {
        const list = chosenKeys(s);
        return list.length ? [moveKeys(sp, s.size, list, slot, stage)] : null;
      }),

    scaleGroup: ({ k, kx, ky, keys, slot, stage, slotInset, tplPivot }) =>
      onCurrent((sp, s) => {
        const list = keys ?? s.multiSel;
        let fx = kx ?? k ?? 1;
        let fy = ky ?? k ?? 1;
        if (!list.length || !(fx > 0) || !(fy > 0)) return null;
        fx = Math.min(10, Math.max(0.1, fx));
        fy = Math.min(10, Math.max(0.1, fy));
        const u = Math.sqrt(fx * fy);
        const geom = tplGeomOf(sp, s.size);
        let out = sp;
        for (const key of list) {
          const id = layerId(key);
          switch (kindOf(key)) {
            case 'frame': {
              const r = frameRectOf(out, s.size, Number(id));
              if (!r || r.x === undefined || r.y === undefined || r.w === undefined || r.h === undefined) break;
              const { ix, iy } = slotInset?.[key] ?? slotInset?.[id] ?? { ix: 0, iy: 0 };
              const next = {
                ...r,
                x: slot.ox + (r.x + ix - slot.ox) * fx - ix,
                y: slot.oy + (r.y + iy - slot.oy) * fy - iy,
                w: Math.max(0, r.w - 2 * ix) * fx + 2 * ix,
                h: Math.max(0, r.h - 2 * iy) * fy + 2 * iy,
              };
              out = { ...out, slotRects: { ...(out.slotRects ?? {}), [id]: next } };
              break;
            }
            case 'layoutText': {
              const t = geom?.texts?.[Number(id)];
              if (!t) break;
              const e = out.textEdits[id] ?? {};
              const { pdx, pdy } = tplPivot?.[key] ?? tplPivot?.[id] ?? { pdx: 0, pdy: 0 };
              const px = t.x + (e.dx ?? 0) + pdx;
              const py = t.y + (e.dy ?? 0) + pdy;
              const zoomBase = (e.zoom as number | undefined) ?? (e.scaleX !== undefined && e.scaleX === e.scaleY ? e.scaleX : 1);
              const next: TextEdit = {
                ...e,
                dx: stage.ox + (px - stage.ox) * fx - pdx - t.x,
                dy: stage.oy + (py - stage.oy) * fy - pdy - t.y,
                scaleX: (e.scaleX ?? 1) * u,
                scaleY: (e.scaleY ?? 1) * u,
                zoom: zoomBase * u,
              };
              out = { ...out, textEdits: { ...out.textEdits, [id]: next } };
              break;
            }
            case 'addedText':
              out = {
                ...out,
                addedTexts: mapLayer(out.addedTexts, id, (l) => {
                  const next: AddedText = {
                    ...l,
                    x: stage.ox + (l.x - stage.ox) * fx,
                    y: stage.oy + (l.y - stage.oy) * fy,
                    sizeFrac: l.sizeFrac * u,
                    boxW: ((l.boxW as number) || 0.5) * u,
                  };
                  if (l.runs !== undefined) next.runs = scaleRuns(l.runs, u);
                  return next;
                })!,
              };
              break;
            case 'element':
            case 'typo':
              out = withLayer(out, key, (l) => ({ ...l, x: stage.ox + (l.x - stage.ox) * fx, y: stage.oy + (l.y - stage.oy) * fy, w: (l as ElementLayer | TypoLayer).w * u }));
              break;
          }
        }
        return [out];
      }),

    alignGroup: (mode) =>
      onCurrent((sp, s) => {
        const boxes = boxesOf(sp, s.size, chosenKeys(s));
        if (!boxes.length) return null;
        const two = stageAspectOf(sp, s.size) >= 1.2;
        const moved = boxes.map((b) => {
          const [lo, hi] = two ? (b.x + b.w / 2 < 0.5 ? [0, 0.5] : [0.5, 1]) : [0, 1];
          let nx = b.x;
          let ny = b.y;
          if (mode === 'left') nx = lo;
          else if (mode === 'hcenter') nx = (lo + hi) / 2 - b.w / 2;
          else if (mode === 'right') nx = hi - b.w;
          else if (mode === 'top') ny = 0;
          else if (mode === 'vmiddle') ny = 0.5 - b.h / 2;
          else ny = 1 - b.h;
          // Only a new x is kept inside its page; a vertical alignment leaves x alone.
          if (nx !== b.x && b.w <= hi - lo) nx = Math.min(Math.max(nx, lo), hi - b.w);
          return { ...b, nx, ny };
        });
        return [placeBoxes(sp, s.size, moved)];
      }),

    distributeGroup: (axis) =>
      onCurrent((sp, s) => {
        const boxes = boxesOf(sp, s.size, chosenKeys(s));
        const two = stageAspectOf(sp, s.size) >= 1.2;
        const groups = two ? [boxes.filter((b) => b.x + b.w / 2 < 0.5), boxes.filter((b) => b.x + b.w / 2 >= 0.5)] : [boxes];
        const h = axis === 'h';
        const moved: Array<Box & { nx: number; ny: number }> = [];
        for (const g of groups) {
          if (g.length < 3) continue;
          const sorted = [...g].sort((a, b) => (h ? a.x - b.x : a.y - b.y));
          const start = h ? sorted[0].x : sorted[0].y;
          const last = sorted[sorted.length - 1];
          const end = h ? last.x + last.w : last.y + last.h;
          const sizes = sorted.reduce((sum, b) => sum + (h ? b.w : b.h), 0);
          const gap = (end - start - sizes) / (sorted.length - 1);
          let at = start;
          for (const b of sorted) {
            moved.push({ ...b, nx: h ? at : b.x, ny: h ? b.y : at });
            at += (h ? b.w : b.h) + gap;
          }
        }
        return moved.length ? [placeBoxes(sp, s.size, moved)] : null;
      }),

    // ---------------------------------------------------------------- stacking and looks
    arrangeZ: (key, where) =>
      onCurrent((sp) => {
        if (!defaultKeysOf(sp).includes(key)) return null;
        return [{ ...sp, zOrder: moveKeyInOrder(currentOrderOf(sp), key, where) }];
      }),

    setZOrder: (order) => onCurrent((sp) => [{ ...sp, zOrder: orderKeys(order, defaultKeysOf(sp)) }]),

    toggleLayerHidden: (key) =>
      onCurrent((sp) => {
        const hidden = sp.hidden ?? [];
        return [{ ...sp, hidden: hidden.includes(key) ? hidden.filter((k) => k !== key) : [...hidden, key] }];
      }),

    setLayersHidden: (keys) => onCurrent((sp) => [{ ...sp, hidden: [...new Set(keys)] }]),

    setLayerBlend: (keys, mode) =>
      onCurrent((sp) => {
        const blend = { ...(sp.blend ?? {}) };
        let edits = sp.textEdits;
        const layout = getTemplate(sp.templateId);
        for (const key of keys) {
          if (mode) blend[key] = mode;
          else delete blend[key];
          if (!isKind(key, 'layoutText')) continue;
          const i = layerId(key);
          if (mode && !layout?.bgHasText && !edits[i]) edits = { ...edits, [i]: {} };
          else if (!mode && edits[i] && !Object.keys(edits[i]).length) {
            edits = { ...edits };
            delete edits[i];
          }
        }
        return [setOrDrop({ ...sp, textEdits: edits }, 'blend', blend)];
      }),

    setLayerFx: (keys, style) =>
      onCurrent((sp) => {
        const fx = { ...(sp.fx ?? {}) };
        const keep = !!style && FX_KINDS.some((k) => k in style);
        for (const key of keys) {
          if (keep) fx[key] = style;
          else delete fx[key];
        }
        return [setOrDrop(sp, 'fx', fx)];
      }),

    toggleClip: (keys) =>
      onCurrent((sp) => {
        const order = currentOrderOf(sp);
        let chosen = order.filter((k) => keys.includes(k));
        if (chosen.length > 1) chosen = chosen.slice(1);
        if (!chosen.length) return null;
        const clip = sp.clip ?? [];
        const allClipped = chosen.every((k) => clip.includes(k));
        const next = allClipped ? clip.filter((k) => !chosen.includes(k)) : [...clip, ...chosen.filter((k) => !clip.includes(k))];
        const out = { ...sp, clipAll: true };
        if (next.length) out.clip = next;
        else delete out.clip;
        return [out];
      }),

    setLayerLock: (keys, flag, on) => onCurrent((sp) => (keys.length ? [setLockFlag(sp, keys, flag, on)] : null)),

    copyLayerStyle: (key) => {
      const s = get();
      const sp = s.spreads[s.currentIndex];
      if (!sp) return;
      const id = layerId(key);
      let clip: StyleClip | null = null;
      const kind = kindOf(key);
      if (kind === 'frame') {
        const t = sp.transforms[id];
        if (t) {
          const { zoom: _z, panX: _x, panY: _y, ...style } = t;
          clip = { kind: 'photo', style };
        }
      } else if (kind === 'layoutText') {
        const t = getTemplate(sp.templateId)?.texts?.[Number(id)];
        if (t) {
          const e = sp.textEdits[id] ?? {};
          const upper = t.caps === 'all' || t.caps === true || t.caps === 'upper';
          const fallback: Record<string, unknown> = { font: t.font, color: t.color, tracking: t.tracking, caps: upper ? 'all' : t.caps, align: t.align, valign: t.valign };
          const style: Record<string, unknown> = {};
          for (const f of TEXT_STYLE) {
            const v = e[f] ?? fallback[f];
            if (v !== undefined) style[f] = v;
          }
          clip = { kind: 'text', style };
        }
      } else if (kind === 'addedText') {
        const t = sp.addedTexts.find((x) => x.id === id);
        if (t) {
          const style: Record<string, unknown> = {};
          for (const f of TEXT_STYLE) if (t[f] !== undefined) style[f] = t[f];
          clip = { kind: 'text', style };
        }
      } else if (kind === 'element') {
        const e = sp.elements?.find((x) => x.id === id);
        if (e) clip = { kind: 'element', style: { opacity: e.opacity ?? 1 } };
      }
      if (!clip) return;
      styleClipboard = clip;
      set({ hasLayerStyle: true });
    },

    pasteLayerStyle: (keys) =>
      onCurrent((sp) => {
        const c = styleClipboard;
        if (!c) return null;
        let out = sp;
        let any = false;
        for (const key of keys) {
          // A style goes only onto layers of the kind it was copied from.
          const row = rowOf(key);
          if (!row || row.style !== c.kind) continue;
          const id = layerId(key);
          if (row.kind === 'frame') {
            out = { ...out, transforms: { ...out.transforms, [id]: { ...(out.transforms[id] ?? { zoom: 1, panX: 0, panY: 0 }), ...c.style } } };
            any = true;
          } else if (row.kind === 'layoutText') {
            out = { ...out, textEdits: { ...out.textEdits, [id]: { ...(out.textEdits[id] ?? {}), ...c.style } } };
            any = true;
          } else if (row.kind === 'addedText' && findLayer(out, key)) {
            out = { ...out, addedTexts: mapLayer(out.addedTexts, id, (t) => ({ ...t, ...c.style, font: (c.style.font as string | undefined) ?? t.font }))! };
            any = true;
          } else if (row.kind === 'element' && findLayer(out, key)) {
            out = { ...out, elements: mapLayer(out.elements, id, (e) => ({ ...e, ...c.style })) };
            any = true;
          }
        }
        return any ? [out] : null;
      }),

    // ---------------------------------------------------------------- groups and names
    groupLayers: (keys) =>
      onCurrent((sp) => {
        const defaults = defaultKeysOf(sp);
        const order = currentOrderOf(sp);
        const chosen = order.filter((k) => keys.includes(k) && defaults.includes(k));
        if (!chosen.length) return null;
        const set = new Set(chosen);
        const highest = order.indexOf(chosen[chosen.length - 1]);
        const above = order.slice(highest + 1).find((k) => !set.has(k));
        const rest = order.filter((k) => !set.has(k));
        const at = above === undefined ? rest.length : rest.indexOf(above);
        const zOrder = [...rest.slice(0, at), ...chosen, ...rest.slice(at)];
        const groups = (sp.groups ?? []).map((g) => ({ ...g, keys: g.keys.filter((k) => !set.has(k)) })).filter((g) => g.keys.length);
        const name = translateUi('Group {n}', { n: groups.length + 1 });
        return [{ ...sp, zOrder, groups: [...groups, { id: newId('gr'), name, keys: chosen }] }];
      }),

    ungroupLayers: (id) =>
      onCurrent((sp) => (sp.groups?.some((g) => g.id === id) ? [setOrDrop(sp, 'groups', sp.groups.filter((g) => g.id !== id))] : null)),

    ungroupKeys: (keys) =>
      onCurrent((sp) => {
        const groups = sp.groups ?? [];
        const next = groups.filter((g) => !g.keys.some((k) => keys.includes(k)));
        return next.length === groups.length ? null : [{ ...sp, groups: next }];
      }),

    setGroupCollapsed: (id, flag) =>
      onCurrent((sp) => (sp.groups ? [{ ...sp, groups: sp.groups.map((g) => (g.id === id ? { ...g, collapsed: flag } : g)) }] : null)),

    renameGroup: (id, name) =>
      onCurrent((sp) => (sp.groups ? [{ ...sp, groups: sp.groups.map((g) => (g.id === id ? { ...g, name } : g)) }] : null)),

    renameLayer: (key, name) =>
      onCurrent((sp) => {
        const n = name.trim();
        const names = { ...(sp.layerNames ?? {}) };
        if (n) names[key] = n;
        else delete names[key];
        return [setOrDrop(sp, 'layerNames', names)];
      }),

    setLayerColor: (key, color) =>
      onCurrent((sp) => {
        const colors = { ...(sp.layerColors ?? {}) };
        if (color) colors[key] = color;
        else delete colors[key];
        return [setOrDrop(sp, 'layerColors', colors)];
      }),

    // ---------------------------------------------------------------- duplicating and merging
    duplicateLayer: (key) =>
      onCurrent((sp) => {
        const id = layerId(key);
        let out = sp;
        let newKey: string | null = null;
        let sel: Partial<AlbumData> = {};
        const shift = <T extends { x: number; y: number; fromDesign?: string }>(l: T): T => {
          const { fromDesign: _d, ...rest } = l;
          return { ...(rest as T), x: l.x + 0.02, y: l.y + 0.02 };
        };
        const row = rowOf(key);
        if (row?.list && row.idPrefix) {
          const layer = findLayer(sp, key);
          if (!layer) return null;
          const copy = { ...shift(layer), id: newId(row.idPrefix) };
          out = { ...out, [row.list]: [...((out[row.list] as ListedLayer[] | undefined) ?? []), copy] };
          newKey = layerKey(row.kind, copy.id);
          sel = { ...NO_SINGLE_SELECTION, ...row.select(copy.id) };
        } else if (isKind(key, 'layoutText')) {
          const t = getTemplate(sp.templateId)?.texts?.[Number(id)];
          const edit = sp.textEdits[id];
          if (!t || edit?.deleted) return null;
          const placed = tplGeomOf(sp, get().size)?.texts?.[Number(id)] ?? t;
          const added = tplTextAsAdded(placed, edit);
          const copy = { ...added, x: added.x + 0.02, y: added.y + 0.02 };
          out = { ...out, addedTexts: [...out.addedTexts, copy] };
          newKey = layerKey('addedText', copy.id);
          sel = { ...NO_SINGLE_SELECTION, ...selectionOf(newKey) };
        } else return null;
        if (sp.blend?.[key]) out = { ...out, blend: { ...sp.blend, [newKey]: sp.blend[key] } };
        if (sp.fx?.[key] !== undefined) out = { ...out, fx: { ...sp.fx, [newKey]: sp.fx[key] } };
        if (sp.clip?.includes(key)) out = { ...out, clip: [...sp.clip, newKey] };
        // Right above the source, or above the layers clipped to it when it is a clip base.
        const order = currentOrderOf(sp);
        const at = order.indexOf(key);
        let after = at;
        if (at >= 0) for (const m of clipChains(order, sp.clip, sp.hidden, sp.clipAll).chains.get(key) ?? []) after = Math.max(after, order.indexOf(m));
        out = { ...out, zOrder: at < 0 ? [...order, newKey] : [...order.slice(0, after + 1), newKey, ...order.slice(after + 1)] };
        return [out, sel];
      }),

    applyMerge: (keys, anchor, element, name, blend, spreadId) =>
      update((s) => {
        const index = spreadId ? s.spreads.findIndex((x) => x.id === spreadId) : s.currentIndex;
        const sp = s.spreads[index];
        if (!sp || !keys.length) return null;
        // Only layers kept as records (texts, typos, elements) merge.
        if (!keys.every((k) => findLayer(sp, k))) return null;
        const gone = new Set(keys);
        const el: ElementLayer = { ...(element as unknown as ElementLayer), id: newId('el') };
        const newKey = layerKey('element', el.id);
        const order = currentOrderOf(sp).flatMap((k) => (k === anchor ? [newKey] : gone.has(k) ? [] : [k]));
        const swap = (list: string[]) => list.flatMap((k) => (k === anchor ? [newKey] : gone.has(k) ? [] : [k]));
        let out: Spread = {
          ...sp,
          addedTexts: sp.addedTexts.filter((t) => !gone.has(layerKey('addedText', t.id))),
          typos: (sp.typos ?? []).filter((t) => !gone.has(layerKey('typo', t.id))),
          elements: [...(sp.elements ?? []).filter((e) => !gone.has(layerKey('element', e.id))), el],
          zOrder: order.includes(newKey) ? order : [...order, newKey],
        };
        if (sp.clip) out = setOrDrop(out, 'clip', swap(sp.clip).length ? swap(sp.clip) : undefined);
        if (sp.groups) out = setOrDrop(out, 'groups', sp.groups.map((g) => ({ ...g, keys: swap(g.keys) })).filter((g) => g.keys.length));
        for (const field of ['blend', 'fx', 'layerNames', 'layerColors'] as const) {
          let m = sp[field] as Record<string, unknown> | undefined;
          for (const k of keys) m = withoutKey(m, k);
          out = setOrDrop(out, field, m as never);
        }
        if (blend) out = { ...out, blend: { ...(out.blend ?? {}), [newKey]: blend } };
        if (name) out = { ...out, layerNames: { ...(out.layerNames ?? {}), [newKey]: name } };
        const spreads = [...s.spreads];
        spreads[index] = out;
        return index === s.currentIndex ? { spreads, ...NO_SINGLE_SELECTION, selectedElement: el.id, multiSel: [] } : { spreads };
      }),
  };
}
