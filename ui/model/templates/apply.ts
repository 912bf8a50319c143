// Giving a spread another layout while keeping its photos, and laying a
// plan of Auto Design out as spreads. Pure functions over the document
// model; the album store's actions call them.
import { gapPtToMargin, pageSideFor, pagesOf, templateElements } from '../document/model';
import { isKind } from '../document/layerKey';
import { newId } from '../document/ids';
import type { AlbumSettings, ImageMeta, PhotoMeta, Spread } from '../document/types';
import { designBySpreadCount, layoutByDensity, type SpreadCountOptions, type SpreadPlan } from './autolayout';
import { setPreferredSource } from './model';
import type { Template } from './types';

const inline = (layout: Template) => !layout.stub && (layout.elements ?? []).every((e) => e.src.startsWith('data:'));

/**
 * The spread with the layout applied on the given side: one photo per frame
 * in order (surplus photos leave, missing ones stay empty), its own
 * rectangles, edits and order dropped, the layout's elements in place of
 * the old layout's once they can be drawn.
 */
export function spreadWithLayout(spread: Spread, layout: Template, size: string | null, side?: 'left' | 'right'): Spread {
  const photos = spread.imageIds.filter(Boolean);
  const { zOrder: _z, tplOnePage: _o, tplPage: _p, ...rest } = spread;
  const out: Spread = {
    ...rest,
    templateId: layout.id,
    imageIds: layout.slots.map((_, i) => photos[i] ?? ''),
    transforms: {},
    slotRects: {},
    textEdits: {},
    deletedSlots: [],
  };
  const page = pageSideFor(spread, layout, size, side);
  if (page) out.tplPage = page;
  if (spread.hidden) out.hidden = spread.hidden.filter((k) => !isKind(k, 'frame'));
  const own = (spread.elements ?? []).filter((e) => !e.fromTemplate);
  if (inline(layout)) {
    out.elements = [...own, ...templateElements(layout, size, pagesOf(out, layout.ratioWH, size), page)];
    out.elementsFrom = layout.id;
  } else {
    // The update rule adds the layout's elements once its images are loaded.
    out.elements = own;
    out.elementsFrom = '';
  }
  return out;
}

// ---------------------------------------------------------------- Auto Design

/** The options of Auto Design: what the spread-count planner takes (ratings come from the album), the photos, the layout source and the full-bleed share. */
export interface AutoDesignOptions extends Omit<SpreadCountOptions, 'ratings'> {
  source?: string;
  layoutSource?: string;
  fullBleedPct?: number;
}

export interface AutoDesignInput {
  size: string | null;
  images: ImageMeta[];
  photoMeta: Record<string, PhotoMeta>;
  selectedPhotos: string[];
  spreads: Spread[];
  settings: AlbumSettings;
  density: string | undefined;
}

/** The photos Auto Design works with: never a rejected one; the selection or the rated ones when asked. */
export function autoDesignPhotos(s: Pick<AutoDesignInput, 'images' | 'photoMeta' | 'selectedPhotos'>, source?: string): ImageMeta[] {
  let pool = s.images.filter((im) => !s.photoMeta[im.id]?.rejected);
  if (source === 'selected' && s.selectedPhotos.length) {
    const chosen = new Set(s.selectedPhotos);
    pool = pool.filter((im) => chosen.has(im.id));
  } else if (source === 'starred') pool = pool.filter((im) => (s.photoMeta[im.id]?.rating ?? 0) > 0);
  return pool;
}

/** The plan of Auto Design for the album, or nothing when there is nothing to plan. */
export function autoDesignPlan(s: AutoDesignInput, o: AutoDesignOptions = {}): SpreadPlan[] {
  if (!s.size || !s.images.length) return [];
  const photos = autoDesignPhotos(s, o.source);
  if (!photos.length) return [];
  const ratings: Record<string, number> = {};
  for (const [id, m] of Object.entries(s.photoMeta)) if (m.rating) ratings[id] = m.rating;
  if (o.layoutSource) setPreferredSource(o.layoutSource);
  if (o.spreads)
    return designBySpreadCount(s.size, photos, {
      order: o.order,
      spreads: o.spreads,
      range: o.range ?? [1, 8],
      smart: o.smart,
      reuse: o.reuse,
      grouping: o.grouping,
      ratings,
      starsHero: o.starsHero,
      random: o.random,
    });
  return layoutByDensity(s.size, photos, {
    density: s.density,
    order: o.order,
    fullBleedPct: o.fullBleedPct,
    ratings,
    starsHero: o.starsHero,
    random: o.random,
  });
}

/** The album's spreads after a plan: its cover kept in front, one new spread per planned spread. */
export function spreadsFromPlan(s: Pick<AutoDesignInput, 'spreads' | 'settings' | 'size'>, plan: SpreadPlan[]): Spread[] {
  const margin = gapPtToMargin(s.settings.gapPt, s.size);
  const made: Spread[] = plan.map((p) => ({
    id: newId('sp'),
    templateId: p.templateId,
    imageIds: p.imageIds,
    transforms: {},
    textEdits: {},
    addedTexts: [],
    typos: [],
    margin,
  }));
  const cover = s.spreads[0]?.isCover ? [s.spreads[0]] : [];
  return [...cover, ...made];
}
