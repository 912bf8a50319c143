// Library items dropped onto the stage: a saved page or a layout onto the
// page side under the pointer, a typography preset, a studio logo or an
// element at the drop point, an element dropped on another element taking
// its place. The drag types are the ones the library panel sets.
import type { AlbumState } from '../../stores/album/albumStore';
import { isContentLocked } from '../../model/document/geometry';
import { isKind, layerId } from '../../model/document/layerKey';
import { ensureElementImage, elementById, elementPlaceWidth, whenTypoReady } from '../../stores/library/library';
import { DRAG_ELEMENT, DRAG_LAYOUT, DRAG_PAGE_TEMPLATE, DRAG_STUDIO_LOGO, DRAG_TYPO, DROP_LAYOUT_EVENT } from '../../stores/library/panelRules';
import { libraryServices } from '../../stores/library/services';
import { useStudioLogos, type LogoKind } from '../../stores/library/studioLogos';
import { translateUi } from '../../i18n';
import type { ScenePlan } from '../../views/scene/types';

/** The drag types of library items, in the order a drop reads them. */
export const LIBRARY_DRAG_TYPES = [DRAG_PAGE_TEMPLATE, DRAG_LAYOUT, DRAG_TYPO, DRAG_STUDIO_LOGO, DRAG_ELEMENT] as const;

export const carriesLibraryItem = (types: readonly string[]) => LIBRARY_DRAG_TYPES.some((t) => types.includes(t));

/** Whether the point (px) lies in a layer's box turned by its rotation about its pivot. */
function inTurnedBox(px: number, py: number, b: { rect: { x: number; y: number; w: number; h: number }; rotDeg: number; pivot: { x: number; y: number } }): boolean {
  const a = (-b.rotDeg * Math.PI) / 180;
  const dx = px - b.pivot.x;
  const dy = py - b.pivot.y;
  const x = b.pivot.x + dx * Math.cos(a) - dy * Math.sin(a);
  const y = b.pivot.y + dx * Math.sin(a) + dy * Math.cos(a);
  return x >= b.rect.x && x <= b.rect.x + b.rect.w && y >= b.rect.y && y <= b.rect.y + b.rect.h;
}

/**
 * The element a drop at (px, py) would replace: the topmost visible layer
 * there, when it is an element whose content is not locked; one that covers
 * most of the stage is passed over.
 */
export function elementUnder(plan: Pick<ScenePlan, 'zOrder' | 'boxes' | 'W' | 'H'>, hidden: readonly string[], locked: (key: string) => boolean, px: number, py: number): string | null {
  const hide = new Set(hidden);
  const area = plan.W * plan.H;
  for (let i = plan.zOrder.length - 1; i >= 0; i--) {
    const key = plan.zOrder[i]!;
    const box = plan.boxes.get(key);
    if (hide.has(key) || !box || !inTurnedBox(px, py, box)) continue;
    if (!isKind(key, 'element') || locked(key)) return null;
    if (box.bounds.w * box.bounds.h > 0.6 * area) continue;
    return layerId(key);
  }
  return null;
}

/** Acts on a library item dropped at (x, y), fractions of the stage. */
export function dropLibraryItem(
  data: { types: readonly string[]; getData(type: string): string },
  x: number,
  y: number,
  album: AlbumState,
  plan: Pick<ScenePlan, 'zOrder' | 'boxes' | 'W' | 'H'> | null,
  win: Window = window,
): void {
  const spread = album.spreads[album.currentIndex];
  if (!spread) return;
  const side = x < 0.5 ? 'left' : 'right';
  const type = LIBRARY_DRAG_TYPES.find((t) => data.types.includes(t));
  const value = type ? data.getData(type) : '';
  if (!type || !value) return;
  switch (type) {
    case DRAG_PAGE_TEMPLATE:
      void libraryServices().applyPageTemplateFile?.(value, false);
      return;
    case DRAG_LAYOUT:
      win.dispatchEvent(new CustomEvent(DROP_LAYOUT_EVENT, { detail: { id: value, side } }));
      return;
    case DRAG_TYPO:
      whenTypoReady(value, () => album.addTypo(value, Math.max(0, x - 0.16), Math.max(0, y - 0.08)));
      return;
    case DRAG_STUDIO_LOGO: {
      const logo = value === 'dark' || value === 'light' ? useStudioLogos.getState().logos[value as LogoKind] : undefined;
      if (logo) album.addPathElement(logo.path, logo.ratioWH, translateUi('Studio logo'), x, y);
      return;
    }
    case DRAG_ELEMENT: {
      void ensureElementImage(value);
      const under = plan ? elementUnder(plan, spread.hidden ?? [], (k) => isContentLocked(spread, k), x * plan.W, y * plan.H) : null;
      if (under) {
        album.replaceElement(under, value);
        return;
      }
      const r = elementById(value)?.ratioWH || 1;
      const a = plan && plan.H > 0 ? plan.W / plan.H : 2;
      const w = elementPlaceWidth(r, a);
      const h = (w * a) / r;
      album.addElement(value, Math.max(0, x - w / 2), Math.max(0, y - h / 2), w);
    }
  }
}
