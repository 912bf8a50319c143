// Suggestions for a page's texts: "Edit text" (mode "fill") rewrites the texts
// already on the page, "Text ideas" (mode "space") proposes new texts for its
// empty space, clear of faces. `runSuggest` gathers what the AI is shown and
// reads its answer; `applySuggestion` and `applySpace` write a chosen option
// into the album through the album store's actions, as one undo step.
//
// A suggestion belongs to the spread it was made for, named by id. Applying
// it checks that this spread is still the one being edited, before and again
// after every wait (fonts, the page image), and writes only then, in one
// uninterrupted edit gesture: a page switched meanwhile is never written to.
import { useAlbum } from '../stores/album/albumStore';
import { alignColumn, findClearSpot } from '../model/document/geometry';
import { beginGesture, endGesture, undoLast } from '../stores/album/history';
import { isKind, layerId, layerIndex, layerKey } from '../model/document/layerKey';
import { tplGeomOf, visibleImageIds } from '../model/document/model';
import type { AddedText, Spread, TextEdit } from '../model/document/types';
import { widestLine, type TextMeasurer } from '../model/text';
import type { Run } from '../model/text/runs';
import { getTemplate } from '../model/templates/model';
import { isSinglePageSize, parseSizeCm } from '../model/templates/sizes';
import type { TemplateText } from '../model/templates/types';
import { aiBrand, setAiBrand } from './brand';
import { aiMaxImages, callAiText, loadAiFontCatalog, type AiOp } from './call';
import { emphasisRuns, rankCatalogFonts } from './cleanup';
import { ownTexts, rememberWritten } from './history';
import { fillPrompt, pageBlocks, spacePrompt } from './prompts';
import { parseFill, parseSpace, readableColor } from './readers';
import { fillSchema, spaceSchema } from './schemas';
import { aiServices } from './services';
import type { AiFontCatalog, AiPart, AiSuggestion, Box, FontDesc, SuggestMode, TextSlot } from './types';

export { aiBrand, setAiBrand, undoLast };

export const NO_TEXT_SLOTS = 'Trang này chưa có ô chữ nào — dùng chế độ "Thêm chữ vào khoảng trống".';
export const NO_PAGE_IMAGE = 'Không dựng được ảnh trang để tìm khoảng trống.';
export const PAGE_CHANGED = 'Trang đã đổi — mở lại Gợi ý nội dung trên trang này.';

const PHOTO_SIDE = 512;
const PAGE_WIDTH = 1280;

// ---------------------------------------------------------------- the page's texts

const isAllCaps = (t: string) => t === t.toUpperCase() && t !== t.toLowerCase();
const capsAll = (caps: unknown) => caps === 'all' || caps === true;
const num = (v: unknown, fallback: number) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);

/** The mixed styling of a text from its runs: some runs in another font or italic, not all. */
function mixedOf(runs: unknown, font: string): Pick<TextSlot, 'mixed' | 'altFont' | 'altItalic'> {
  const list = (Array.isArray(runs) ? runs : []) as Run[];
  const other = (r: Run) => !!r.font && r.font !== font;
  const special = list.filter((r) => other(r) || r.italic);
  if (!special.length || special.length === list.length) return { mixed: false, altItalic: false };
  const out: Pick<TextSlot, 'mixed' | 'altFont' | 'altItalic'> = { mixed: true, altItalic: list.some((r) => !!r.italic) };
  const alt = list.find(other)?.font;
  if (alt) out.altFont = alt;
  return out;
}

/** The runs a layout text is drawn with: the edit's, else the layout's while the edit changes no style. */
function runsInForce(edit: TextEdit, text: TemplateText): unknown {
  if (edit.runs !== undefined) return edit.runs;
  return edit.font === undefined && edit.content === undefined ? text.runs : undefined;
}

/** The spread's visible, non-empty texts: layout texts by index, then added texts. */
export function pageTextSlots(spread: Spread, size: string | null = useAlbum.getState().size): TextSlot[] {
  const out: TextSlot[] = [];
  const hidden = new Set(spread.hidden ?? []);
  const texts = (tplGeomOf(spread, size) ?? getTemplate(spread.templateId))?.texts ?? [];
  texts.forEach((t, i) => {
    const key = layerKey('layoutText', i);
    const e: TextEdit = spread.textEdits?.[i] ?? {};
    const content = String(e.content ?? t.content ?? '').trim();
    if (e.deleted || hidden.has(key) || !content) return;
    const font = e.font ?? t.font ?? 'Arial';
    out.push({
      key,
      content,
      sizeFrac: num(t.fontSizeFrac, 0.03) * num(e.sizeScale, 1),
      upper: capsAll(e.caps ?? t.caps) || isAllCaps(content),
      wrap: !!t.wrap,
      rotDeg: num(t.rotDeg, 0) + num(e.rotDeg, 0),
      cx: t.x + t.w / 2 + num(e.dx, 0),
      cy: t.y + t.h / 2 + num(e.dy, 0),
      font,
      boxW: t.w * num(e.scaleX, 1),
      boxH: t.h * num(e.scaleY, 1),
      lineH: num(e.lineHeight, num(t.lineHeight, 1.3)),
      tracking: num(e.tracking, num(t.tracking, 0)),
      ...mixedOf(runsInForce(e, t), font),
    });
  });
  for (const t of spread.addedTexts ?? []) {
    const key = layerKey('addedText', t.id);
    const content = String(t.content ?? '').trim();
    if (hidden.has(key) || !content) continue;
    const font = t.font ?? '';
    const boxW = num(t.boxW, 0.5);
    out.push({
      key,
      content,
      sizeFrac: t.sizeFrac,
      upper: capsAll(t.caps) || isAllCaps(content),
      wrap: !!t.wrap,
      rotDeg: num(t.rotDeg, 0),
      cx: t.x + boxW / 2,
      cy: t.y,
      font,
      boxW,
      boxH: 0,
      lineH: num(t.lineHeight, 1.12),
      tracking: num(t.tracking, 0),
      ...mixedOf(t.runs, font),
    });
  }
  return out;
}

// ---------------------------------------------------------------- photos shown to the AI

/** Photo paths for a spread: its own first, then the best-rated, then the rest in import order. */
export function pickPhotos(spread: Spread, count = 3): string[] {
  const { images, photoMeta } = useAlbum.getState();
  const limit = Math.min(12, Math.max(3, count));
  const byId = new Map(images.map((p) => [p.id, p]));
  const rated = images
    .map((p, i) => ({ p, i, r: photoMeta[p.id]?.rating ?? 0 }))
    .filter((x) => x.r >= 3)
    .sort((a, b) => b.r - a.r || a.i - b.i)
    .map((x) => x.p);
  const own = spread.imageIds.filter(Boolean).flatMap((id) => (byId.has(id) ? [byId.get(id)!] : []));
  const out: string[] = [];
  for (const p of [...own, ...rated, ...images]) {
    if (out.length >= limit) break;
    if (p.path && !out.includes(p.path)) out.push(p.path);
  }
  return out;
}

/** The spread's own photos (background first, then its visible frames), at most 6; else picked ones. */
export function contentPhotos(spread: Spread): string[] {
  const byId = new Map(useAlbum.getState().images.map((p) => [p.id, p.path]));
  const ids = [...(spread.bgImageId ? [spread.bgImageId] : []), ...visibleImageIds(spread)];
  const out: string[] = [];
  for (const id of ids) {
    const path = byId.get(id);
    if (path && !out.includes(path)) out.push(path);
  }
  return out.length ? out.slice(0, 6) : pickPhotos(spread);
}

// ---------------------------------------------------------------- fonts

let catalog: Promise<AiFontCatalog> | null = null;

/** Drops the kept catalogue, so that the next use asks the core again (tests). */
export function forgetAiFontCatalog(): void {
  catalog = null;
}

/** The AI font catalogue, read from the core once; a failed read is forgotten, so the next use asks again. */
export function cachedAiFontCatalog(): Promise<AiFontCatalog> {
  if (!catalog) {
    const p = loadAiFontCatalog();
    catalog = p;
    p.catch(() => {
      if (catalog === p) catalog = null;
    });
  }
  return catalog;
}

/** Up to 3 store fonts for a font description and the text they will set. */
export async function fontsFromKho(font: FontDesc | null | undefined, text: string, upper: boolean): Promise<string[]> {
  if (!font) return [];
  let cat: AiFontCatalog;
  try {
    cat = await cachedAiFontCatalog();
  } catch {
    return [];
  }
  return rankCatalogFonts(cat, { kind: font.kind, weight: font.weight, text, upper }, (f) => aiServices().khoFontNameForFile(f), 3);
}

/** Makes the named fonts available to the web view; failures are ignored. */
export async function loadFontsPublic(names: ReadonlyArray<string | null | undefined>): Promise<void> {
  const list = [...new Set(names.filter((n): n is string => typeof n === 'string' && !!n.trim()))];
  if (!list.length) return;
  const s = aiServices();
  try {
    await s.loadIndexedFonts(list);
  } catch {
    // a font that cannot be loaded is measured and written by its name all the same
  }
  await Promise.all(list.map((n) => s.loadFontFace(n).catch(() => undefined)));
}

// ---------------------------------------------------------------- sizes

/** The widest line of a text at 100 px (at least 1). */
function widestAt100(text: string, font: string, tracking: number, upper: boolean, wrap: boolean, m: TextMeasurer): number {
  let t = upper ? text.toUpperCase() : text;
  if (wrap) t = t.replace(/\s*\r?\n\s*/g, ' ');
  return Math.max(1, widestLine(t, font || undefined, 100, tracking * 100, {}, m));
}

/** Size factor (at most 1) that keeps new wording as wide as the slot's own. */
export function shrinkFor(slot: TextSlot, newText: string, font: string = slot.font, m: TextMeasurer = aiServices().measurer): number {
  const ratio =
    widestAt100(slot.content, slot.font, slot.tracking, slot.upper, slot.wrap, m) / widestAt100(newText, font, slot.tracking, slot.upper, slot.wrap, m);
  if (!Number.isFinite(ratio) || ratio >= 0.98) return 1;
  return slot.wrap ? Math.sqrt(ratio) : ratio;
}

/**
 * The line count of a text wrapped greedily word by word into a width (at
 * 100 px, tracking per character as a fraction of the size); the first word
 * of a line always goes in.
 */
export function wrapCounter(text: string, font: string, tracking: number, m: TextMeasurer): (width: number) => number {
  const words = text.split(/\s+/).filter(Boolean);
  const ls = tracking * 100;
  const wordW = words.map((w) => widestLine(w, font || undefined, 100, ls, {}, m));
  const blank = widestLine(' ', font || undefined, 100, ls, {}, m);
  return (max) => {
    let n = 1;
    let line = 0;
    wordW.forEach((w, i) => {
      if (i > 0 && line + blank + w > max) {
        n++;
        line = w;
      } else line = i > 0 ? line + blank + w : w;
    });
    return n;
  };
}

/** Size factor (at most 1) at which new wording wraps into the slot's box. */
export function wrapFitK(slot: TextSlot, newText: string, font: string, aspect: number, m: TextMeasurer = aiServices().measurer): number {
  if (!slot.wrap || slot.boxW <= 0 || slot.boxH <= 0) return shrinkFor(slot, newText, font, m);
  const lines = wrapCounter(slot.upper ? newText.toUpperCase() : newText, font, slot.tracking, m);
  const fits = (s: number) => s * (1 + slot.lineH * (lines((slot.boxW * aspect * 100) / s) - 1)) <= 0.98 * slot.boxH;
  const size = slot.sizeFrac;
  if (fits(size)) return 1;
  let lo = 0.25 * size;
  let hi = size;
  for (let i = 0; i < 18; i++) {
    const mid = (lo + hi) / 2;
    if (fits(mid)) lo = mid;
    else hi = mid;
  }
  return lo / size;
}

/** A font size (fraction of the spread height) at which the text fits the box. */
export function fitSizeFrac(text: string, font: string, box: Pick<Box, 'w' | 'h'>, aspect: number, tracking = 0, m: TextMeasurer = aiServices().measurer): number {
  const n = text.split(/\r?\n/).length;
  const byHeight = box.h / (1 + 1.2 * (n - 1));
  const byWidth = (box.w * aspect * 100) / widestAt100(text, font, tracking, false, false, m);
  return Math.max(0.006, 0.97 * Math.min(byHeight, byWidth));
}

/** For the current page: each slot's text, font and widest line in percent of the spread height (0 for wrapping slots). */
export async function measurePageText(): Promise<Record<string, { text: string; font: string; width: number }>> {
  const s = aiServices();
  try {
    await s.ensureAlbumFonts();
  } catch {
    // measured with whatever is loaded
  }
  const album = useAlbum.getState();
  const spread = album.spreads[album.currentIndex];
  const out: Record<string, { text: string; font: string; width: number }> = {};
  if (!spread) return out;
  for (const slot of pageTextSlots(spread, album.size)) {
    const width = slot.wrap ? 0 : widestAt100(slot.content, slot.font, slot.tracking, slot.upper, false, s.measurer) * slot.sizeFrac;
    out[slot.key] = { text: slot.content, font: slot.font, width };
  }
  return out;
}

// ---------------------------------------------------------------- asking

export interface SuggestOptions {
  mode?: SuggestMode;
  concept?: string;
  lang?: 'vi' | 'en';
  /** Concepts asked for (3 when absent). */
  variants?: number;
  /** Photo paths to show (the spread's content photos when absent). */
  photos?: string[];
}

/** Asks the AI about the page being edited, as part of the action `op`. */
export async function runSuggest(options: SuggestOptions, op: AiOp): Promise<AiSuggestion> {
  const mode: SuggestMode = options.mode ?? 'fill';
  const album = useAlbum.getState();
  const spread = album.spreads[album.currentIndex];
  if (!spread) throw new Error(mode === 'fill' ? NO_TEXT_SLOTS : NO_PAGE_IMAGE);
  const slots = pageTextSlots(spread, album.size);
  if (mode === 'fill' && !slots.length) throw new Error(NO_TEXT_SLOTS);
  const blocks = pageBlocks(slots);
  const photos = (options.photos ?? contentPhotos(spread)).slice(0, aiMaxImages() - 1);
  const brand = aiBrand();
  const own = ownTexts(spread);
  const concept = String(options.concept ?? '').trim();
  const keep = [concept, own].filter(Boolean).join('\n');
  const lang = options.lang ?? 'vi';
  const variants = options.variants ?? 3;

  const parts: AiPart[] = photos.map((path) => ({ kind: 'path', path, max: PHOTO_SIDE }));
  const s = aiServices();
  let page: string | undefined;
  let aspect = 2;
  try {
    page = await s.spreadPreviewJpeg(spread, PAGE_WIDTH);
  } catch {
    page = undefined;
  }
  if (page) {
    try {
      const a = await s.imageAspect(page);
      aspect = Number.isFinite(a) && a > 0 ? a : 2;
    } catch {
      aspect = 2;
    }
    parts.push({ kind: 'jpeg', data: page });
  } else if (mode === 'space') throw new Error(NO_PAGE_IMAGE);

  if (mode === 'space') {
    parts.push({
      kind: 'text',
      text: spacePrompt({ photos: photos.length, concept, lang, variants, brand, existing: slots.map((x) => x.content), own }),
    });
    const reply = await callAiText(op, parts, spaceSchema, 0.8, { thinking: 'low', media: 'medium' });
    const space = parseSpace(reply.json, brand, 0.04, keep);
    const fonts = await Promise.all(space.options.map((o) => Promise.all(o.blocks.map((b) => fontsFromKho(b.font, b.text, false)))));
    const { analysis, concept: c, conceptVi, titles } = space;
    return { mode, spreadId: spread.id, page, slots, blocks, result: { analysis, concept: c, conceptVi, titles, options: [] }, space, aspect, fonts };
  }

  parts.push({ kind: 'text', text: fillPrompt(blocks, { photos: photos.length, concept, lang, variants, brand, own }) });
  const reply = await callAiText(op, parts, fillSchema, 0.8, { thinking: 'low', media: 'low' });
  const result = parseFill(reply.json, slots, blocks, brand, keep);
  const fonts = await Promise.all(
    result.options.map((o) =>
      Promise.all(
        o.blocks.map((b, j) => (blocks[j]?.vai_tro === 'chu_ky' ? Promise.resolve([]) : fontsFromKho(b.font, b.text, !!slots[j]?.upper))),
      ),
    ),
  );
  return { mode, spreadId: spread.id, page, slots, blocks, result, aspect, fonts };
}

// ---------------------------------------------------------------- applying

/** The spread being edited, when it is the one the suggestion was made for; else the page-changed failure. */
function spreadOf(sug: AiSuggestion): Spread {
  const s = useAlbum.getState();
  const spread = s.spreads[s.currentIndex];
  if (!spread || spread.id !== sug.spreadId) throw new Error(PAGE_CHANGED);
  return spread;
}

/** Runs the writes as one edit gesture, hence one undo step; the gesture closes whatever happens. */
function oneStep<T>(writes: () => T): T {
  beginGesture();
  try {
    return writes();
  } finally {
    endGesture();
  }
}

export interface RewriteBlock {
  key: string;
  text: string;
  emphasis?: string[];
}

/** Writes new wording (and chosen fonts) into the page's text boxes, shrunk where it would not fit. */
export async function applySuggestion(
  sug: AiSuggestion,
  blocks: readonly RewriteBlock[],
  picks: Readonly<Record<string, string | undefined>> = {},
): Promise<{ applied: number; shrunk: number }> {
  spreadOf(sug);
  const slotOf = new Map(sug.slots.map((x) => [x.key, x]));
  const chosen = blocks.filter((b) => {
    const slot = slotOf.get(b.key);
    const pick = picks[b.key];
    return !!slot && (b.text !== slot.content || (!!pick && pick !== slot.font));
  });
  const s = aiServices();
  await loadFontsPublic([...chosen.map((b) => picks[b.key] || slotOf.get(b.key)!.font), ...sug.slots.map((x) => x.altFont)]);
  try {
    await s.ensureAlbumFonts();
  } catch {
    // measured with whatever is loaded
  }
  spreadOf(sug);

  const store = useAlbum.getState();
  const written: string[] = [];
  let shrunk = 0;
  oneStep(() => {
    for (const b of chosen) {
      const slot = slotOf.get(b.key)!;
      const pick = picks[b.key];
      const newFont = pick && pick !== slot.font ? pick : undefined;
      const font = newFont ?? slot.font;
      const k = slot.wrap ? wrapFitK(slot, b.text, font, sug.aspect, s.measurer) : shrinkFor(slot, b.text, font, s.measurer);
      const runs = slot.mixed ? (emphasisRuns(b.text, b.emphasis ?? [], { font: slot.altFont, italic: slot.altItalic }) ?? []) : undefined;
      const spread = spreadOf(sug);
      if (isKind(b.key, 'layoutText')) {
        const i = layerIndex(b.key);
        const edit: TextEdit = spread.textEdits?.[i] ?? {};
        if (newFont) store.editTplText(i, { font: newFont });
        const patch: TextEdit = { content: b.text };
        if (slot.wrap && edit.lineHeight === undefined) patch.lineHeight = slot.lineH;
        if (k < 1) patch.sizeScale = num(edit.sizeScale, 1) * k;
        if (runs) patch.runs = runs;
        store.editTplText(i, patch);
      } else if (isKind(b.key, 'addedText')) {
        const id = layerId(b.key);
        const text = spread.addedTexts.find((t) => t.id === id);
        if (!text) continue;
        if (newFont) store.updateAddedText(id, { font: newFont });
        const patch: Partial<AddedText> = { content: b.text };
        if (k < 1) patch.sizeFrac = text.sizeFrac * k;
        if (runs) patch.runs = runs;
        store.updateAddedText(id, patch);
      } else continue;
      if (k < 1) shrunk++;
      written.push(b.text);
    }
  });
  rememberWritten(written);
  return { applied: written.length, shrunk };
}

export interface SpaceChoices {
  /** Per block: add it or not (the block's own `on` when absent). */
  on?: ReadonlyArray<boolean | undefined>;
  /** Per block: the text to use (the block's own when absent). */
  texts?: ReadonlyArray<string | undefined>;
  align?: 'left' | 'center' | 'right';
}

/** Adds the chosen text-ideas lines of one option to the page, aligned, kept clear of faces and coloured to read. */
export async function applySpace(
  sug: AiSuggestion,
  option: number,
  picks: Readonly<Record<number, string | undefined>> = {},
  choices: SpaceChoices = {},
): Promise<{ n: number; moved: boolean; blocked: boolean }> {
  spreadOf(sug);
  const nothing = { n: 0, moved: false, blocked: false };
  const opt = sug.space?.options[option];
  if (!opt?.blocks.length) return nothing;
  const lines = opt.blocks
    .map((block, i) => ({ block, i, text: String(choices.texts?.[i] ?? block.text).trim(), on: choices.on?.[i] ?? block.on }))
    .filter((l) => l.on && l.text);
  if (!lines.length) return nothing;

  const fonts = lines.map((l) => picks[l.i] || sug.fonts[option]?.[l.i]?.[0] || '');
  const accent = lines.some((l) => l.block.emphasis.length) ? (await fontsFromKho({ kind: 'script', weight: 'regular' }, 'Love', false))[0] : undefined;
  await loadFontsPublic([...fonts, accent]);
  spreadOf(sug);

  const align = choices.align ?? 'center';
  const aligned = alignColumn(
    lines.map((l) => l.block.box),
    align,
  );
  const size = useAlbum.getState().size;
  const pageCm = parseSizeCm(size);
  const pages = isSinglePageSize(size) || !pageCm ? 1 : sug.aspect > (1.5 * pageCm.w) / pageCm.h ? 2 : 1;
  const spot = findClearSpot(aligned, align, pages, sug.space?.forbidden ?? []);
  const boxes = aligned.map((b) => ({ ...b, x: b.x + spot.dx, y: b.y + spot.dy }));
  const s = aiServices();
  const colors = await Promise.all(
    lines.map(async (l, k) => {
      let bg = 1;
      if (sug.page) {
        try {
          bg = await s.boxBrightness(sug.page, boxes[k]!);
        } catch {
          bg = 1;
        }
      }
      return readableColor(l.block.color, Number.isFinite(bg) ? bg : 1);
    }),
  );
  spreadOf(sug);

  const keys: string[] = [];
  oneStep(() => {
    lines.forEach((l, k) => {
      spreadOf(sug);
      const fields: Partial<AddedText> = {
        content: l.text,
        font: fonts[k]!,
        color: colors[k]!,
        sizeFrac: fitSizeFrac(l.text, fonts[k]!, l.block.box, sug.aspect, 0, s.measurer),
        x: boxes[k]!.x,
        y: boxes[k]!.y,
        boxW: boxes[k]!.w,
        align,
        lineHeight: 1.2,
      };
      const runs = accent && l.block.emphasis.length ? emphasisRuns(l.text, l.block.emphasis, { font: accent }) : undefined;
      if (runs) fields.runs = runs;
      useAlbum.getState().addText(fields);
      const sel = useAlbum.getState().selectedText;
      if (sel?.kind === 'added') keys.push(layerKey('addedText', sel.id));
    });
    if (keys.length > 1) useAlbum.setState({ multiSel: keys });
  });
  rememberWritten(lines.map((l) => l.text));
  return { n: keys.length, moved: spot.shifted, blocked: !spot.clear };
}
