// The album store's text, typo and element actions.
import { carryRuns, normalizeRuns, restyleRange, scaleRuns, toLf, type Run } from '../../editor/runs';
import { elementById, typoById, type TypoItem } from '../../library/library';
import { getTemplate } from '../../templates/model';
import type { Box } from '../../templates/types';
import { alignColumn, DEFAULT_VECTOR } from '../geometry';
import { newId } from '../ids';
import { isKind, layerId, layerKey } from '../layerKey';
import { insertAbove, currentOrderOf, mapLayer, nextFrameIndex, pagesOf, selectedKeyOf, stageAspectOf } from '../model';
import { NO_SINGLE_SELECTION, type AlbumData, type StoreContext } from './state';
import type { PsdRecord } from '../../shell/commands';
import type { AddedText, ElementLayer, SlotRect, Spread, TextEdit, Tone, TypoLayer, VectorShape } from '../types';

export interface TextActions {
  addTypo: (typoId: string, x: number, y: number) => void;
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

export const SUPPORTED_BLENDS = new Set(['multiply', 'screen', 'color', 'darken', 'lighten', 'overlay', 'soft-light', 'hard-light', 'saturation']);

let shapeLook: VectorShape = { ...DEFAULT_VECTOR };

export function rememberedShapeLook(): VectorShape {
  return shapeLook;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(Math.max(v, lo), Math.max(lo, hi));

/** `colorize` only as lower-case "#rrggbb", the others clamped, zeros dropped; empty is none. */
export function normalizeTone(tone: Tone | null | undefined): Tone | undefined {
  if (!tone) return undefined;
  const out: Tone = {};
  if (typeof tone.colorize === 'string' && /^#[0-9a-f]{6}$/i.test(tone.colorize)) out.colorize = tone.colorize.toLowerCase();
  const put = (k: 'hue' | 'sat' | 'light', lim: number) => {
    const v = tone[k];
    if (typeof v === 'number' && Number.isFinite(v) && v !== 0) out[k] = clamp(v, -lim, lim);
  };
  put('hue', 180);
  put('sat', 100);
  put('light', 100);
  return Object.keys(out).length ? out : undefined;
}

// A preset's parts are named by the preset itself: "base", then "e" and "t"
// with the index of its element or text image (they are not layer keys).
function presetParts(p: TypoItem): Array<{ part: string; box: Box }> {
  const out: Array<{ part: string; box: Box }> = [];
  if (p.base) out.push({ part: 'base', box: { x: 0, y: 0, w: 1, h: 1 } });
  ((p.elements as Box[] | undefined) ?? []).forEach((b, i) => out.push({ part: `e${i}`, box: b }));
  (p.texts ?? []).forEach((t, i) => {
    const img = t.img as Box | undefined;
    if (img) out.push({ part: `t${i}`, box: img });
  });
  return out;
}

const hasParts = (p: TypoItem) => (Array.isArray(p.parts) ? p.parts.length > 0 : !!p.parts);

function elementWidth(ratio: number, aspect: number): number {
  return Math.min(0.24, (0.4 * ratio) / aspect);
}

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

function mapFont(font: unknown, map: Record<string, string>): string | undefined {
  return typeof font === 'string' && map[font] ? map[font] : undefined;
}

function mapRunFonts(runs: unknown, map: Record<string, string>): Run[] | undefined {
  if (!Array.isArray(runs)) return undefined;
  let changed = false;
  const out = (runs as Run[]).map((r) => {
    const f = mapFont(r.font, map);
    if (!f) return r;
    changed = true;
    return { ...r, font: f };
  });
  return changed ? out : undefined;
}

/** The run fields a one-run text keeps on the text itself. */
const RUN_STYLE = ['font', 'color', 'bold', 'italic', 'tracking'] as const;
type RunStyleField = (typeof RUN_STYLE)[number];

const POSITION_ONLY = new Set(['dx', 'dy', 'rotDeg', 'opacity', 'zoom', 'color']);

function drawnFromImage(text: { img?: unknown; imgSrc?: unknown; content?: string }, edit: TextEdit | undefined): boolean {
  if (!text.img && !text.imgSrc) return false;
  if (!edit) return true;
  return Object.entries(edit).every(([k, v]) => {
    if (v === undefined) return true;
    if (POSITION_ONLY.has(k)) return true;
    if (k === 'scaleX' || k === 'scaleY') return Math.abs((v as number) - 1) <= 0.02;
    if (k === 'content') return toLf(String(v)) === toLf(String(text.content ?? ''));
    return false;
  });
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
        const ratio = preset.ratioWH || 1;
        let w: number;
        let px: number;
        let py: number;
        if (String(preset.category ?? '').toLowerCase() === 'social') {
          w = Math.min(pages >= 2 ? 0.5 : 1, ratio / a);
          px = 0.5 - w / 2;
          py = 0.5 - (w * a) / ratio / 2;
        } else {
          w = 0.32;
          if ((w * a) / ratio > 0.9) w = (0.9 * ratio) / a;
          px = clamp(x, 0, 1 - w);
          py = clamp(y, 0, 1 - (w * a) / ratio);
        }
        const h = (w * a) / ratio;
        if (!hasParts(preset)) {
          const layer: TypoLayer = { id: newId('ty'), typoId, x: px, y: py, w, color: null };
          const next = withNewKeys({ ...sp, typos: [...(sp.typos ?? []), layer] }, s, [layerKey('typo', layer.id)]);
          return [next, { ...NO_SINGLE_SELECTION, selectedTypo: layer.id, multiSel: [] }];
        }
        const layers: TypoLayer[] = presetParts(preset).map(({ part, box }) => ({
          id: newId('ty'),
          typoId,
          part,
          x: px + box.x * w,
          y: py + box.y * h,
          w: box.w * w,
          color: null,
        }));
        let next: Spread = { ...sp, typos: [...(sp.typos ?? []), ...layers] };
        const frameKeys: string[] = [];
        for (const slot of (preset.slots as Array<Box & { rotDeg?: number }> | undefined) ?? []) {
          const i = nextFrameIndex(next);
          const rect: SlotRect = { x: px + slot.x * w, y: py + slot.y * h, w: slot.w * w, h: slot.h * h };
          if (slot.rotDeg !== undefined) rect.rotDeg = slot.rotDeg;
          next = { ...next, slotRects: { ...(next.slotRects ?? {}), [i]: rect } };
          frameKeys.push(layerKey('frame', i));
        }
        const keys = [...frameKeys, ...layers.map((l) => layerKey('typo', l.id))];
        next = withNewKeys(next, s, keys);
        return [next, layers.length === 1 ? { ...NO_SINGLE_SELECTION, selectedTypo: layers[0].id, multiSel: [] } : { ...NO_SINGLE_SELECTION, multiSel: keys }];
      }),

    updateTypo: (id, patch) =>
      onCurrent((sp) => (sp.typos?.some((t) => t.id === id) ? [{ ...sp, typos: mapLayer(sp.typos, id, (t) => ({ ...t, ...patch })) }] : null)),

    removeTypo: (id) =>
      onCurrent((sp) => (sp.typos?.some((t) => t.id === id) ? [{ ...sp, typos: sp.typos.filter((t) => t.id !== id) }, { selectedTypo: null }] : null)),

    // ---------------------------------------------------------------- elements
    addElement: (elementId, x, y, w) =>
      onCurrent((sp, s) => {
        const ratio = elementById(elementId)?.ratioWH || 1;
        const el: ElementLayer = { id: newId('el'), elementId, ratioWH: ratio, x, y, w: w ?? elementWidth(ratio, stageAspectOf(sp, s.size)), opacity: 1 };
        return [{ ...sp, elements: [...(sp.elements ?? []), el] }, { ...NO_SINGLE_SELECTION, selectedElement: el.id }];
      }),

    addPathElement: (path, ratio, name, cx = 0.5, cy = 0.5) =>
      onCurrent((sp, s) => {
        const r = ratio || 1;
        const a = stageAspectOf(sp, s.size);
        const w = elementWidth(r, a);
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
          if (l.blend && SUPPORTED_BLENDS.has(l.blend)) blend[keys[i]] = l.blend;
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
        const a = stageAspectOf(sp, s.size);
        const oldH = (old.w * a) / (old.ratioWH || 1);
        const ratio = elementById(elementId)?.ratioWH || 1;
        let w = old.w;
        let h = (w * a) / ratio;
        if (h > oldH) {
          h = oldH;
          w = (h * ratio) / a;
        }
        const { src: _s, srcPath: _p, tone: _t, vector: _v, ...rest } = old;
        const next: ElementLayer = { ...rest, elementId, ratioWH: ratio, w, x: old.x + (old.w - w) / 2, y: old.y + (oldH - h) / 2 };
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
      let count = 0;
      update((s) => {
        let any = false;
        const spreads = s.spreads.map((sp) => {
          let out = sp;
          out = {
            ...out,
            addedTexts: out.addedTexts.map((t) => {
              const f = mapFont(t.font, map);
              const runs = mapRunFonts(t.runs, map);
              if (!f && !runs) return t;
              count++;
              return { ...t, ...(f ? { font: f } : {}), ...(runs ? { runs } : {}) };
            }),
          };
          const edits = { ...out.textEdits };
          let editsChanged = false;
          for (const [i, e] of Object.entries(out.textEdits)) {
            const f = mapFont(e.font, map);
            const runs = mapRunFonts(e.runs, map);
            if (!f && !runs) continue;
            edits[i] = { ...e, ...(f ? { font: f } : {}), ...(runs ? { runs } : {}) };
            editsChanged = true;
            count++;
          }
          const texts = getTemplate(out.templateId)?.texts ?? [];
          texts.forEach((t, i) => {
            const e = out.textEdits[i];
            if (e && (e.font !== undefined || e.runs !== undefined)) return;
            if (e?.deleted || drawnFromImage(t, e)) return;
            const f = mapFont(t.font, map);
            const runs = mapRunFonts(t.runs, map);
            if (!f && !runs) return;
            edits[i] = { ...(e ?? {}), ...(f ? { font: f } : {}), ...(runs ? { runs } : {}) };
            editsChanged = true;
            count++;
          });
          if (editsChanged) out = { ...out, textEdits: edits };
          const changed = editsChanged || out.addedTexts.some((t, k) => t !== sp.addedTexts[k]);
          if (!changed) return sp;
          any = true;
          return out;
        });
        return any ? { spreads } : null;
      });
      return count;
    },
  };
}
