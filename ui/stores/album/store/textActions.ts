// The album store's text, typo and element actions.
import { carryRuns, normalizeRuns, restyleRange, scaleRuns, type Run } from '../../../model/text/runs';
import { isBlendMode } from '../../../model/document/effects';
import { elementById, elementPlaceWidth, fitElementToLayer, typoById } from '../../library/library';
import { getTemplate } from '../../../model/templates/model';
import {
  hasParts,
  normalizeTone,
  placePreset,
  presetBoxOnStage,
  presetPartToText,
  substituteFonts,
  type PartRange,
  type Tone,
} from '../../../model/templates/textRules';
import type { Box } from '../../../model/templates/types';
import { alignColumn, DEFAULT_VECTOR } from '../../../model/document/geometry';
import { newId } from '../../../model/document/ids';
import { isKind, layerId, layerKey } from '../../../model/document/layerKey';
import { insertAbove, currentOrderOf, mapLayer, nextFrameIndex, pagesOf, selectedKeyOf, stageAspectOf } from '../../../model/document/model';
import type { PsdRecord } from '../../../commands/commands';
import { NO_SINGLE_SELECTION, type AlbumData, type StoreContext } from './state';
import type { AddedText, ElementLayer, SlotRect, Spread, TextEdit, TypoLayer, VectorShape } from '../../../model/document/types';

export type { Tone };

export interface TextActions {
  addTypo: (typoId: string, x: number, y: number) => void;
  typoPartToText: (id: string, range?: PartRange | null) => void;
  updateTypo: (id: string, patch: Partial<TypoLayer>) => void;
  removeTypo: (id: string) => void;
  addElement: (elementId: string, x: number, y: number, w?: number) => void;
  addPathElement: (path: string, ratio: number, name: string, cx?: number, cy?: number) => void;
  addShapeElement: (box: { x: number; y: number; w: number; ratioWH: number }, shape: string) => void;
  addPsdLayers: (name: string, psd: PsdRecord) => void;
  updateElement: (id: string, patch: Partial<ElementLayer>) => void;
  setElementsTone: (ids: string[], tone: Tone | null) => void;
  updateElementAnywhere: (id: string, patch: Partial<ElementLayer>, spreadId?: string) => void;
  replaceElement: (id: string, elementId: string) => void;
  removeElement: (id: string) => void;
  addText: (fields: Partial<AddedText>) => void;
  updateAddedText: (id: string, patch: Partial<AddedText>) => void;
  editTplText: (i: number, patch: TextEdit) => void;
  styleTextRange: (key: string, start: number, end: number, style: Omit<Run, 'text'>) => void;
  deleteTplText: (i: number) => void;
  resetTplText: (i: number) => void;
  removeAddedText: (id: string) => void;
  styleTexts: (keys: string[], style: { font?: string; color?: string; sizeMul?: number }) => void;
  alignTexts: (keys: string[], align: string) => void;
  replaceFonts: (map: Record<string, string>) => number;
}


let shapeLook: VectorShape = { ...DEFAULT_VECTOR };

export function rememberedShapeLook(): VectorShape {
  return shapeLook;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(Math.max(v, lo), Math.max(lo, hi));
/** The run fields a one-run text keeps on the text itself. */
const RUN_STYLE = ['font', 'color', 'bold', 'italic', 'tracking'] as const;
type RunStyleField = (typeof RUN_STYLE)[number];

/** Runs of a text after a patch: new runs win, a new font drops them, new content re-bases them. */
function patchedRuns(
  runs: Run[] | undefined,
  oldContent: string,
  patch: { runs?: unknown; font?: string; content?: string; color?: string; sizeFrac?: number },
  oldSize?: number,
): Run[] | undefined {
  if (patch.runs !== undefined) return patch.runs as Run[] | undefined;
  if (!runs) return undefined;
  if (patch.font !== undefined) return undefined;
  if (patch.content !== undefined) return carryRuns(runs, oldContent, patch.content);
  const sizeMul = patch.sizeFrac !== undefined && oldSize ? patch.sizeFrac / oldSize : undefined;
  if (patch.color === undefined && sizeMul === undefined) return runs;
  return scaleRuns(runs, { color: patch.color, sizeMul });
}

/** The spread with every reference to a layer key moved to another key. */
function renameLayerKey(sp: Spread, from: string, to: string): Spread {
  const out: Spread = { ...sp };
  const inList = (list: string[] | undefined) => (list?.includes(from) ? list.map((k) => (k === from ? to : k)) : list);
  const inMap = <V>(map: Record<string, V> | undefined) => {
    if (!map || !(from in map)) return map;
    const next: Record<string, V> = {};
    for (const [k, v] of Object.entries(map)) next[k === from ? to : k] = v;
    return next;
  };
  if (sp.zOrder) out.zOrder = inList(sp.zOrder);
  if (sp.hidden) out.hidden = inList(sp.hidden);
  if (sp.clip) out.clip = inList(sp.clip);
  if (sp.blend) out.blend = inMap(sp.blend);
  if (sp.fx) out.fx = inMap(sp.fx);
  if (sp.groups) out.groups = sp.groups.map((g) => (g.keys.includes(from) ? { ...g, keys: inList(g.keys)! } : g));
  return out;
}

export function textActions({ update }: StoreContext): TextActions {
  const onCurrent = (fn: (sp: Spread, s: AlbumData) => [Spread, Partial<AlbumData>?] | null) =>
    update((s) => {
      const sp = s.spreads[s.currentIndex];
      if (!sp) return null;
      const r = fn(sp, s);
      if (!r) return null;
      const spreads = [...s.spreads];
      spreads[s.currentIndex] = r[0];
      return { spreads, ...(r[1] ?? {}) };
    });

  const withNewKeys = (sp: Spread, s: AlbumData, keys: string[]): Spread => {
    const ref = selectedKeyOf(s);
    return { ...sp, zOrder: insertAbove(currentOrderOf(sp), keys, ref) };
  };

  return {
    // ---------------------------------------------------------------- typos
    addTypo: (typoId, x, y) =>
      onCurrent((sp, s) => {
        const preset = typoById(typoId);
        if (!preset) return null;
        const a = stageAspectOf(sp, s.size);
        const pages = pagesOf(sp, getTemplate(sp.templateId)?.ratioWH, s.size);
        const box = presetBoxOnStage(preset, x, y, a, pages);
        if (!hasParts(preset)) {
          const layer: TypoLayer = { id: newId('ty'), typoId, x: box.x, y: box.y, w: box.w, color: null };
          const next = withNewKeys({ ...sp, typos: [...(sp.typos ?? []), layer] }, s, [layerKey('typo', layer.id)]);
          return [next, { ...NO_SINGLE_SELECTION, selectedTypo: layer.id, multiSel: [] }];
        }
        const placed = placePreset(preset, typoId, box.x, box.y, box.w, a);
        const layers: TypoLayer[] = placed.layers.map((l) => ({ ...l, id: newId('ty') }));
        let next: Spread = { ...sp, typos: [...(sp.typos ?? []), ...layers] };
        const frameKeys: string[] = [];
        for (const rect of placed.frames) {
          const i = nextFrameIndex(next);
          next = { ...next, slotRects: { ...(next.slotRects ?? {}), [i]: rect as SlotRect } };
          frameKeys.push(layerKey('frame', i));
        }
        const keys = [...frameKeys, ...layers.map((l) => layerKey('typo', l.id))];
        next = withNewKeys(next, s, keys);
        return [next, layers.length === 1 ? { ...NO_SINGLE_SELECTION, selectedTypo: layers[0].id, multiSel: [] } : { ...NO_SINGLE_SELECTION, multiSel: keys }];
      }),

    typoPartToText: (id, range) =>
      onCurrent((sp, s) => {
        const typo = sp.typos?.find((t) => t.id === id);
        const preset = typo && typoById(typo.typoId);
        if (!typo || !preset) return null;
        const fields = presetPartToText(typo, preset, stageAspectOf(sp, s.size), range);
        if (!fields) return null;
        const text: AddedText = { ...fields, id: newId('at') };
        if (typo.fromDesign) text.fromDesign = typo.fromDesign;
        const next = renameLayerKey({ ...sp, typos: sp.typos!.filter((t) => t.id !== id), addedTexts: [...sp.addedTexts, text] }, layerKey('typo', id), layerKey('addedText', text.id));
        return [next, { ...NO_SINGLE_SELECTION, selectedText: { kind: 'added', id: text.id }, multiSel: [] }];
      }),

    updateTypo: (id, patch) =>
      onCurrent((sp) => (sp.typos?.some((t) => t.id === id) ? [{ ...sp, typos: mapLayer(sp.typos, id, (t) => ({ ...t, ...patch })) }] : null)),

    removeTypo: (id) =>
      onCurrent((sp) => (sp.typos?.some((t) => t.id === id) ? [{ ...sp, typos: sp.typos.filter((t) => t.id !== id) }, { selectedTypo: null }] : null)),

    // ---------------------------------------------------------------- elements
    addElement: (elementId, x, y, w) =>
      onCurrent((sp, s) => {
        const ratio = elementById(elementId)?.ratioWH || 1;
        const el: ElementLayer = { id: newId('el'), elementId, ratioWH: ratio, x, y, w: w ?? elementPlaceWidth(ratio, stageAspectOf(sp, s.size)), opacity: 1 };
        return [{ ...sp, elements: [...(sp.elements ?? []), el] }, { ...NO_SINGLE_SELECTION, selectedElement: el.id }];
      }),

    addPathElement: (path, ratio, name, cx = 0.5, cy = 0.5) =>
      onCurrent((sp, s) => {
        const r = ratio || 1;
        const a = stageAspectOf(sp, s.size);
        const w = elementPlaceWidth(r, a);
        const h = (w * a) / r;
        const el: ElementLayer = { id: newId('el'), elementId: '', srcPath: path, ratioWH: r, x: clamp(cx - w / 2, 0, 1 - w), y: clamp(cy - h / 2, 0, 1 - h), w, opacity: 1 };
        return [
          { ...sp, elements: [...(sp.elements ?? []), el], layerNames: { ...(sp.layerNames ?? {}), [layerKey('element', el.id)]: name } },
          { ...NO_SINGLE_SELECTION, selectedElement: el.id, multiSel: [] },
        ];
      }),

    addShapeElement: (box, shape) =>
      onCurrent((sp) => {
        const el: ElementLayer = {
          id: newId('el'),
          elementId: '',
          ratioWH: Math.max(0.01, box.ratioWH),
          x: box.x,
          y: box.y,
          w: Math.max(0.005, box.w),
          opacity: 1,
          vector: { ...shapeLook, shape },
        };
        return [{ ...sp, elements: [...(sp.elements ?? []), el] }, { ...NO_SINGLE_SELECTION, selectedElement: el.id, tool: 'select' }];
      }),

    addPsdLayers: (name, psd) =>
      onCurrent((sp, s) => {
        if (!psd.layers?.length) return null;
        const a = stageAspectOf(sp, s.size);
        const ratio = psd.w / psd.h;
        let box: Box;
        if (Math.abs(ratio / a - 1) <= 0.05) box = { x: 0, y: 0, w: 1, h: 1 };
        else {
          let w = 0.5;
          let h = (w * a) / ratio;
          if (h > 0.9) {
            h = 0.9;
            w = (h * ratio) / a;
          }
          box = { x: 0.5 - w / 2, y: 0.5 - h / 2, w, h };
        }
        const els: ElementLayer[] = psd.layers.map((l) => {
          const el: ElementLayer = { id: newId('el'), elementId: '', srcPath: l.png, ratioWH: l.ratioWH || 1, x: box.x + l.x * box.w, y: box.y + l.y * box.h, w: l.w * box.w };
          if (l.opacity < 1) el.opacity = l.opacity;
          return el;
        });
        const keys = els.map((e) => layerKey('element', e.id));
        const blend = { ...(sp.blend ?? {}) };
        const names = { ...(sp.layerNames ?? {}) };
        const byGroup = new Map<string, string[]>();
        psd.layers.forEach((l, i) => {
          if (isBlendMode(l.blend)) blend[keys[i]] = l.blend;
          names[keys[i]] = l.name;
          const g = l.groups.length ? l.groups.join(' › ') : `PSD · ${name}`;
          byGroup.set(g, [...(byGroup.get(g) ?? []), keys[i]]);
        });
        const groups = [...(sp.groups ?? []), ...[...byGroup].map(([gname, gkeys]) => ({ id: newId('gr'), name: gname, keys: gkeys }))];
        const next: Spread = {
          ...sp,
          elements: [...(sp.elements ?? []), ...els],
          zOrder: [...currentOrderOf(sp), ...keys],
          layerNames: names,
          groups,
        };
        if (Object.keys(blend).length) next.blend = blend;
        return [next, { ...NO_SINGLE_SELECTION, multiSel: keys }];
      }),

    updateElement: (id, patch) =>
      onCurrent((sp) => {
        if (!sp.elements?.some((e) => e.id === id)) return null;
        if (patch.vector) shapeLook = { ...shapeLook, ...patch.vector };
        return [{ ...sp, elements: mapLayer(sp.elements, id, (e) => ({ ...e, ...patch })) }];
      }),

    setElementsTone: (ids, tone) =>
      onCurrent((sp) => {
        let changed = false;
        const elements = (sp.elements ?? []).map((e) => {
          if (!ids.includes(e.id) || e.vector) return e;
          const next = tone === null ? undefined : normalizeTone({ ...((e.tone as Tone) ?? {}), ...tone });
          if (JSON.stringify(next) === JSON.stringify(e.tone)) return e;
          changed = true;
          const out = { ...e };
          if (next) out.tone = next;
          else delete out.tone;
          return out;
        });
        return changed ? [{ ...sp, elements }] : null;
      }),

    updateElementAnywhere: (id, patch, spreadId) =>
      update((s) => {
        const i = s.spreads.findIndex((x) => (!spreadId || x.id === spreadId) && x.elements?.some((e) => e.id === id));
        if (i < 0) return null;
        const spreads = [...s.spreads];
        spreads[i] = { ...spreads[i], elements: mapLayer(spreads[i].elements, id, (e) => ({ ...e, ...patch })) };
        return { spreads };
      }),

    replaceElement: (id, elementId) =>
      onCurrent((sp, s) => {
        const old = sp.elements?.find((e) => e.id === id);
        if (!old) return null;
        const ratio = elementById(elementId)?.ratioWH || 1;
        const next: ElementLayer = { ...fitElementToLayer(old, old.ratioWH, elementId, ratio, stageAspectOf(sp, s.size)), ratioWH: ratio };
        const names = { ...(sp.layerNames ?? {}) };
        delete names[layerKey('element', id)];
        const out: Spread = { ...sp, elements: mapLayer(sp.elements, id, () => next) };
        if (Object.keys(names).length) out.layerNames = names;
        else delete out.layerNames;
        return [out, { ...NO_SINGLE_SELECTION, selectedElement: id }];
      }),

    removeElement: (id) =>
      onCurrent((sp) => (sp.elements?.some((e) => e.id === id) ? [{ ...sp, elements: sp.elements.filter((e) => e.id !== id) }, { selectedElement: null }] : null)),

    // ---------------------------------------------------------------- texts
    addText: (fields) =>
      onCurrent((sp) => {
        const t: AddedText = { content: '', x: 0.1, y: 0.1, sizeFrac: 0.035, ...fields, id: newId('tx') };
        return [{ ...sp, addedTexts: [...sp.addedTexts, t] }, { ...NO_SINGLE_SELECTION, selectedText: { kind: 'added', id: t.id } }];
      }),

    updateAddedText: (id, patch) =>
      onCurrent((sp) => {
        const t = sp.addedTexts.find((x) => x.id === id);
        if (!t) return null;
        const runs = patchedRuns(t.runs as Run[] | undefined, t.content, patch as never, t.sizeFrac);
        const next: AddedText = { ...t, ...patch };
        if (runs) next.runs = runs;
        else delete next.runs;
        return [{ ...sp, addedTexts: mapLayer(sp.addedTexts, id, () => next)! }];
      }),

    editTplText: (i, patch) =>
      onCurrent((sp) => {
        const text = getTemplate(sp.templateId)?.texts?.[i];
        const old = sp.textEdits[i] ?? {};
        const next: TextEdit = { ...old, ...patch };
        if (patch.runs === undefined) {
          const editChangesStyle = old.font !== undefined || old.content !== undefined;
          const inForce = (old.runs as Run[] | undefined) ?? (!editChangesStyle ? (text?.runs as Run[] | undefined) : undefined);
          const oldContent = String(old.content ?? text?.content ?? '');
          if (patch.font !== undefined) delete next.runs;
          else if (patch.content !== undefined && inForce) next.runs = carryRuns(inForce, oldContent, patch.content);
          else if (patch.color !== undefined && old.runs) next.runs = scaleRuns(old.runs as Run[], { color: patch.color });
        }
        return [{ ...sp, textEdits: { ...sp.textEdits, [i]: next } }];
      }),

    styleTextRange: (key, start, end, style) =>
      onCurrent((sp) => {
        const id = layerId(key);
        if (isKind(key, 'layoutText')) {
          const text = getTemplate(sp.templateId)?.texts?.[Number(id)];
          if (!text) return null;
          const e = sp.textEdits[id] ?? {};
          const content = String(e.content ?? text.content ?? '');
          const base = (e.runs as Run[] | undefined) ?? (e.font === undefined && e.content === undefined ? (text.runs as Run[] | undefined) : undefined);
          const runs = restyleRange(normalizeRuns(base, content), start, end, style);
          const next: TextEdit = { ...e };
          if (runs.length > 1) next.runs = runs;
          else {
            delete next.runs;
            const r: Partial<Run> = runs[0] ?? {};
            for (const f of RUN_STYLE) if (r[f] !== undefined) (next as Record<RunStyleField, unknown>)[f] = r[f];
            const layoutSize = text.fontSizeFrac;
            if (typeof r.sizeFrac === 'number' && layoutSize) next.sizeScale = (r.sizeFrac * (e.sizeScale ?? 1)) / layoutSize;
          }
          return [{ ...sp, textEdits: { ...sp.textEdits, [id]: next } }];
        }
        if (isKind(key, 'addedText')) {
          const t = sp.addedTexts.find((x) => x.id === id);
          if (!t) return null;
          const runs = restyleRange(normalizeRuns(t.runs as Run[] | undefined, t.content), start, end, style);
          const next: AddedText = { ...t };
          if (runs.length > 1) next.runs = runs;
          else {
            delete next.runs;
            const r: Partial<Run> = runs[0] ?? {};
            for (const f of RUN_STYLE) if (r[f] !== undefined) (next as Record<RunStyleField, unknown>)[f] = r[f];
            if (typeof r.sizeFrac === 'number') next.sizeFrac = r.sizeFrac;
          }
          return [{ ...sp, addedTexts: mapLayer(sp.addedTexts, id, () => next)! }];
        }
        return null;
      }),

    deleteTplText: (i) =>
      onCurrent((sp) => [{ ...sp, textEdits: { ...sp.textEdits, [i]: { ...(sp.textEdits[i] ?? {}), deleted: true } } }, { selectedText: null }]),

    resetTplText: (i) =>
      onCurrent((sp) => {
        if (!(String(i) in sp.textEdits)) return null;
        const edits = { ...sp.textEdits };
        delete edits[i];
        return [{ ...sp, textEdits: edits }];
      }),

    removeAddedText: (id) =>
      onCurrent((sp) => (sp.addedTexts.some((t) => t.id === id) ? [{ ...sp, addedTexts: sp.addedTexts.filter((t) => t.id !== id) }, { selectedText: null }] : null)),

    styleTexts: (keys, { font, color, sizeMul }) =>
      onCurrent((sp) => {
        let out = sp;
        for (const key of keys) {
          const id = layerId(key);
          if (isKind(key, 'layoutText')) {
            const e: TextEdit = { ...(out.textEdits[id] ?? {}) };
            if (font !== undefined) e.font = font;
            if (color !== undefined) e.color = color;
            if (sizeMul !== undefined) e.sizeScale = clamp((e.sizeScale ?? 1) * sizeMul, 0.05, 8);
            out = { ...out, textEdits: { ...out.textEdits, [id]: e } };
          } else if (isKind(key, 'addedText')) {
            out = {
              ...out,
              addedTexts: mapLayer(out.addedTexts, id, (t) => {
                const next: AddedText = { ...t };
                if (font !== undefined) next.font = font;
                if (color !== undefined) next.color = color;
                const newSize = sizeMul !== undefined ? clamp(t.sizeFrac * sizeMul, 0.002, 1) : t.sizeFrac;
                next.sizeFrac = newSize;
                if (Array.isArray(t.runs)) {
                  if (font !== undefined && font !== t.font) delete next.runs;
                  else next.runs = scaleRuns(t.runs as Run[], { color, sizeMul: newSize / t.sizeFrac });
                }
                return next;
              })!,
            };
          }
        }
        return out === sp ? null : [out];
      }),

    alignTexts: (keys, align) =>
      onCurrent((sp) => {
        let out = sp;
        for (const key of keys) {
          const id = layerId(key);
          if (isKind(key, 'layoutText')) out = { ...out, textEdits: { ...out.textEdits, [id]: { ...(out.textEdits[id] ?? {}), align } } };
          else if (isKind(key, 'addedText')) out = { ...out, addedTexts: mapLayer(out.addedTexts, id, (t) => ({ ...t, align }))! };
        }
        if (align === 'left' || align === 'center' || align === 'right') {
          const column = out.addedTexts.filter((t) => keys.includes(layerKey('addedText', t.id)) && !t.rotDeg && !t.warp);
          if (column.length > 1) {
            const boxes = column.map((t) => ({
              x: t.x,
              y: t.y,
              w: (t.boxW as number) || 0.5,
              h: String(t.content).split('\n').length * t.sizeFrac * ((t.lineHeight as number) || 1.2),
            }));
            const placed = alignColumn(boxes, align);
            column.forEach((t, k) => {
              out = { ...out, addedTexts: mapLayer(out.addedTexts, t.id, (x) => ({ ...x, x: placed[k].x }))! };
            });
          }
        }
        return out === sp ? null : [out];
      }),

    replaceFonts: (raw) => {
      const map: Record<string, string> = {};
      for (const [k, v] of Object.entries(raw)) if (k && v && k !== v) map[k] = v;
      if (!Object.keys(map).length) return 0;
      const counter = { changed: 0 };
      update((s) => {
        let any = false;
        const spreads = s.spreads.map((sp) => {
          const out = substituteFonts(sp, map, getTemplate(sp.templateId)?.texts ?? [], counter);
          if (out !== sp) any = true;
          return out;
        });
        return any ? { spreads } : null;
      });
      return counter.changed;
    },
  };
}
