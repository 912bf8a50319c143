// Refitting a spread laid out on one stage shape to another: its own frame
// rectangles, text offsets, added texts, presets and elements follow the
// layout as it is placed on the new stage. Loaded only when a design is
// first applied.
import { isDesignedLayout, isOnePageLayout, letterbox, ratiosMismatch } from '../document/geometry';
import { stageAspectOf } from '../document/model';
import type { SlotRect, Spread } from '../document/types';
import { getTemplate } from './model';
import { isSinglePageSize, parseSizeCm } from './sizes';
import type { Box, Template } from './types';

const LN_103 = Math.log(1.03);
const WHOLE: Box = { x: 0, y: 0, w: 1, h: 1 };

/** Where a layout of aspect r sits on a stage of aspect d, on one page of it when a side is given. */
function placement(r: number, d: number, side: 'left' | 'right' | undefined): Box {
  if (!side) return letterbox(r, d) ?? WHOLE;
  const half = letterbox(r, d / 2) ?? WHOLE;
  return { x: side === 'right' ? 0.5 + half.x / 2 : half.x / 2, y: half.y, w: half.w / 2, h: half.h };
}

type Rect = { x: number; y: number; w: number; h: number };
const complete = <R extends Partial<Rect>>(r: R | undefined): r is R & Rect =>
  !!r && [r.x, r.y, r.w, r.h].every((v) => typeof v === 'number' && Number.isFinite(v));

function without<T extends object>(o: T, ...keys: string[]): T {
  const out = { ...o } as Record<string, unknown>;
  for (const k of keys) delete out[k];
  return out as T;
}

/**
 * The spread laid out on a stage of aspect `a` refitted to a stage of
 * aspect `d`; `side` is the page a narrower layout goes on, `onePage`
 * forces the one-page rule.
 */
export function fitDesignSpread(
  spread: Spread,
  a: number,
  d: number,
  lookup: (id: string) => Template | undefined = getTemplate,
  side?: 'left' | 'right',
  onePage = false,
): Spread {
  if (!(a > 0) || !(d > 0)) return spread;
  const layout = spread.templateId ? lookup(spread.templateId) : undefined;
  const designed = !!layout && isDesignedLayout(layout);
  const f = designed ? (layout!.ratioWH > 0 ? layout!.ratioWH : a) : a;
  const one = onePage || (designed && isOnePageLayout(layout!));
  const h = side && ratiosMismatch(f, d, one) ? side : undefined;
  if (!h && Math.abs(Math.log(a / d)) <= LN_103) return without(spread, 'tplPage', 'tplOnePage');

  const T = placement(designed ? f : a, d, h);
  const S = designed ? (letterbox(f, a) ?? WHOLE) : WHOLE;
  const kx = T.w / S.w;
  const ky = T.h / S.h;
  const mx = (x: number) => T.x + (x - S.x) * kx;
  const my = (y: number) => T.y + (y - S.y) * ky;

  const rects: Record<string, SlotRect> = {};
  for (const [k, r] of Object.entries(spread.slotRects ?? {}))
    rects[k] = complete(r) ? { ...r, x: mx(r.x), y: my(r.y), w: r.w * kx, h: r.h * ky } : r;
  if (layout && !designed) {
    const deleted = new Set(spread.deletedSlots ?? []);
    layout.slots.forEach((s, i) => {
      if (deleted.has(i) || complete(rects[i])) return;
      rects[i] = { ...(rects[i] ?? {}), x: mx(s.x), y: my(s.y), w: s.w * kx, h: s.h * ky, ...(s.rotDeg !== undefined ? { rotDeg: s.rotDeg } : {}) };
    });
  }

  const textEdits: Spread['textEdits'] = {};
  for (const [k, e] of Object.entries(spread.textEdits ?? {})) {
    const out = { ...e };
    if (typeof e.dx === 'number') out.dx = e.dx * kx;
    if (typeof e.dy === 'number') out.dy = e.dy * ky;
    textEdits[k] = out;
  }
  const addedTexts = spread.addedTexts.map((t) => {
    const out = { ...t, x: mx(t.x), y: my(t.y) };
    if (typeof t.sizeFrac === 'number') out.sizeFrac = t.sizeFrac * ky;
    if (typeof t.boxW === 'number') out.boxW = t.boxW * kx;
    if (Array.isArray(t.runs))
      out.runs = t.runs.map((r) => {
        const run = r as { sizeFrac?: unknown };
        return run && typeof run.sizeFrac === 'number' ? { ...run, sizeFrac: run.sizeFrac * ky } : r;
      });
    return out;
  });
  const moved = <L extends { x: number; y: number; w: number }>(l: L): L => ({ ...l, x: mx(l.x), y: my(l.y), w: l.w * kx });

  const out: Spread = { ...without(spread, 'tplPage', 'tplOnePage'), slotRects: rects, textEdits, addedTexts };
  if (spread.typos) out.typos = spread.typos.map(moved);
  if (spread.elements) out.elements = spread.elements.map(moved);
  if (h) {
    out.tplPage = h;
    out.tplOnePage = spread.templateId;
  }
  return out;
}

/** The cover flags of a spread, or none. */
type CoverFlags = Pick<Spread, 'isCover' | 'pages'>;

/**
 * A design spread made for `designSize` refitted to the album's size: onto
 * the album's two-page stage (a narrower layout on `side`), or, for a
 * single-page album or a one-sided cover, onto the target's own stage.
 */
export function refitToAlbum(
  spread: Spread,
  designSize: string | null | undefined,
  albumSize: string | null | undefined,
  target: CoverFlags,
  side: 'left' | 'right' | undefined,
  forceOnePage: boolean,
  lookup: (id: string) => Template | undefined = getTemplate,
): Spread {
  if (!albumSize) return spread;
  const a = stageAspectOf(spread, designSize || albumSize);
  const page = parseSizeCm(albumSize);
  const oddCover = !!target.isCover && (target.pages ?? 2) !== 2;
  if (!oddCover && !isSinglePageSize(albumSize) && page) {
    const onePageCover = !!spread.isCover && spread.pages === 1;
    const one = forceOnePage || isSinglePageSize(designSize) || onePageCover;
    return fitDesignSpread(spread, a, (2 * page.w) / page.h, lookup, side ?? 'right', one);
  }
  const d = stageAspectOf({ ...spread, isCover: target.isCover, pages: target.pages }, albumSize);
  return without(fitDesignSpread(spread, a, d, lookup), 'tplPage', 'tplOnePage');
}
