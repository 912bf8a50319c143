// The album store's layer clipboard: copying the selected layers (or the
// whole spread when nothing is selected), a layout text as an image, and
// pasting onto the current spread with photos, styles and blend modes.
import { getTemplate } from '../../../model/templates/model';
import { layoutTextSnapshot } from '../../../model/templates/textRules';
import { newId } from '../../../model/document/ids';
import { kindOf, layerId, layerKey, selectionOf } from '../../../model/document/layerKey';
import { nextFrameIndex, peekClipboard, selectedKeyOf, setClipboardData, tplGeomOf, tplTextAsAdded } from '../../../model/document/model';
import type { AddedText, ElementLayer, ImageMeta, SlotRect, SlotTransform, Spread, TypoLayer } from '../../../model/document/types';
import { NO_SINGLE_SELECTION, type AlbumData, type StoreContext } from './state';

export interface ClipboardActions {
  copySelection: () => void;
  /** Puts layout text `index` of the current spread on the clipboard as an image; false when it cannot be rendered. */
  copyTemplateTextSnapshot: (index: number) => Promise<boolean>;
  pasteSelection: () => void;
}

export function clipboardActions({ get, update }: StoreContext): ClipboardActions {
  return {
    copySelection: () => {
      const s = get();
      const sp = s.spreads[s.currentIndex];
      if (!sp) return;
      const keys = s.multiSel.length ? s.multiSel : [selectedKeyOf(s)].filter((k): k is string => !!k);
      const byId = new Map(s.images.map((im) => [im.id, im]));
      if (!keys.length) {
        const { id: _i, isCover: _c, pages: _p, ...design } = JSON.parse(JSON.stringify(sp)) as Spread;
        const ids = [...sp.imageIds.filter(Boolean), ...(sp.bgImageId ? [sp.bgImageId] : [])];
        setClipboardData({ kind: 'spread', design, images: ids.map((id) => byId.get(id)).filter(Boolean) });
        return;
      }
      const lookOf = (key: string) => {
        const look: Record<string, unknown> = {};
        if (sp.fx?.[key] !== undefined) look.fx = sp.fx[key];
        if (sp.blend?.[key]) look.blend = sp.blend[key];
        return Object.keys(look).length ? look : undefined;
      };
      const strip = <T extends { id: string }>(l: T) => {
        const { id: _i, ...rest } = JSON.parse(JSON.stringify(l)) as T;
        return rest;
      };
      const geom = tplGeomOf(sp, s.size);
      const items: Array<Record<string, unknown>> = [];
      const images: ImageMeta[] = [];
      for (const key of keys) {
        const id = layerId(key);
        const kind = kindOf(key);
        if (kind === 'frame') {
          const i = Number(id);
          if (sp.deletedSlots?.includes(i)) continue;
          const f = geom?.slots[i];
          const rect = { ...(f ? { x: f.x, y: f.y, w: f.w, h: f.h } : {}), ...(sp.slotRects?.[i] ?? {}) };
          if (rect.x === undefined) continue;
          const imageId = sp.imageIds[i] ?? '';
          items.push({ kind: 'slot', rect, imageId, transform: sp.transforms[i] });
          const im = byId.get(imageId);
          if (im) images.push(im);
        } else if (kind === 'addedText') {
          const t = sp.addedTexts.find((x) => x.id === id);
          if (t) items.push({ kind: 'text', text: strip(t), look: lookOf(key) });
        } else if (kind === 'layoutText') {
          const t = geom?.texts?.[Number(id)];
          if (t && !sp.textEdits[id]?.deleted) items.push({ kind: 'text', text: strip(tplTextAsAdded(t, sp.textEdits[id])), look: lookOf(key) });
        } else if (kind === 'typo') {
          const t = sp.typos?.find((x) => x.id === id);
          if (t) items.push({ kind: 'typo', typo: strip(t), look: lookOf(key) });
        } else if (kind === 'element') {
          const e = sp.elements?.find((x) => x.id === id);
          if (e) items.push({ kind: 'element', element: strip(e), look: lookOf(key) });
        }
      }
      setClipboardData(items.length ? { kind: 'objects', fromSpreadId: sp.id, items, images } : null);
    },

    copyTemplateTextSnapshot: async (index) => {
      const s = get();
      const sp = s.spreads[s.currentIndex];
      const layout = sp && getTemplate(sp.templateId);
      const placed = sp && tplGeomOf(sp, s.size);
      if (!sp || !layout || !placed) return false;
      const snap = await layoutTextSnapshot(layout, placed, sp.textEdits[index], index);
      if (!snap) return false;
      const element = { elementId: '', src: snap.src, ratioWH: snap.ratioWH, x: snap.x, y: snap.y, w: snap.w, opacity: 1 };
      setClipboardData({ kind: 'objects', fromSpreadId: sp.id, items: [{ kind: 'element', element }], images: [] });
      return true;
    },

    pasteSelection: () =>
      update((s) => {
        const clip = peekClipboard();
        const sp = s.spreads[s.currentIndex];
        if (!clip || !sp) return null;
        const known = new Set(s.images.map((im) => im.id));
        const newImages = ((clip.images as ImageMeta[]) ?? []).filter((im) => !known.has(im.id));
        const images = newImages.length ? [...s.images, ...newImages] : s.images;
        const spreads = [...s.spreads];
        if (clip.kind === 'spread') {
          const design = JSON.parse(JSON.stringify(clip.design)) as Spread;
          const next: Spread = { ...design, id: sp.id };
          if (sp.isCover !== undefined) next.isCover = sp.isCover;
          if (sp.pages !== undefined) next.pages = sp.pages;
          spreads[s.currentIndex] = next;
          return { spreads, images, ...NO_SINGLE_SELECTION, multiSel: [], spreadSelected: true, tool: 'select' };
        }
        const d = clip.fromSpreadId === sp.id ? 0.025 : 0;
        const pos = (v: number, extent: number) => Math.max(0, Math.min(v + d, Math.max(0, 1 - extent)));
        let out: Spread = sp;
        const keys: string[] = [];
        const looks: Array<[string, Record<string, unknown> | undefined]> = [];
        for (const item of clip.items as Array<Record<string, unknown>>) {
          if (item.kind === 'slot') {
            const r = item.rect as SlotRect;
            const i = nextFrameIndex(out);
            const rect = { ...r, x: pos(r.x ?? 0, r.w ?? 0), y: pos(r.y ?? 0, r.h ?? 0) };
            const ids = [...out.imageIds];
            while (ids.length <= i) ids.push('');
            ids[i] = (item.imageId as string) ?? '';
            const tfs = { ...out.transforms };
            if (item.transform) tfs[i] = item.transform as SlotTransform;
            out = { ...out, slotRects: { ...(out.slotRects ?? {}), [i]: rect }, imageIds: ids, transforms: tfs };
            keys.push(layerKey('frame', i));
          } else if (item.kind === 'text') {
            const { fromDesign: _d, ...t } = item.text as AddedText;
            const text: AddedText = { ...(t as AddedText), id: newId('tx'), x: pos(t.x, 0), y: pos(t.y, 0) };
            out = { ...out, addedTexts: [...out.addedTexts, text] };
            keys.push(layerKey('addedText', text.id));
            looks.push([layerKey('addedText', text.id), item.look as Record<string, unknown>]);
          } else if (item.kind === 'typo') {
            const t = item.typo as TypoLayer;
            const typo: TypoLayer = { ...t, id: newId('ty'), x: pos(t.x, t.w), y: pos(t.y, 0) };
            out = { ...out, typos: [...(out.typos ?? []), typo] };
            keys.push(layerKey('typo', typo.id));
            looks.push([layerKey('typo', typo.id), item.look as Record<string, unknown>]);
          } else if (item.kind === 'element') {
            const e = item.element as ElementLayer;
            const el: ElementLayer = { ...e, id: newId('el'), x: pos(e.x, e.w), y: pos(e.y, 0) };
            out = { ...out, elements: [...(out.elements ?? []), el] };
            keys.push(layerKey('element', el.id));
            looks.push([layerKey('element', el.id), item.look as Record<string, unknown>]);
          }
        }
        for (const [key, look] of looks) {
          if (!look) continue;
          if (look.fx !== undefined) out = { ...out, fx: { ...(out.fx ?? {}), [key]: look.fx } };
          if (look.blend) out = { ...out, blend: { ...(out.blend ?? {}), [key]: look.blend as string } };
        }
        spreads[s.currentIndex] = out;
        let sel: Partial<AlbumData> = { ...NO_SINGLE_SELECTION, multiSel: [] };
        if (keys.length === 1) sel = { ...sel, ...selectionOf(keys[0]) };
        else if (keys.length > 1) sel = { ...sel, multiSel: keys };
        return { spreads, images, ...sel, spreadSelected: true, tool: 'select' };
      }),
  };
}
