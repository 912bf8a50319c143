// The template model: every layout the UI knows, and the answers the rest of
// the UI needs about them. Plain functions over module-level state; it never
// calls the core.
import { layerKey } from '../document/layerKey';
import { readStored, STORAGE_KEYS, writeStored } from '../../platform/webStorage';
import { builtins, generatedBuiltin, rememberGenerated } from './builtins';
import { COMMON_PHOTO_ASPECTS, isSinglePageSize, isSocialSize, isStandeeSize, spreadCmFor, type SizePreset } from './sizes';

export type { SizePreset };
import type { LayoutFile, Shadow, Template, TemplateElement, TemplateSlot, TemplateText, TemplateSource } from './types';
import { elementPlace, validZOrder } from './zorder';

export type PreferredSource = 'all' | TemplateSource;

export const BLANK_TEMPLATE: Template = {
  id: '',
  size: '*',
  name: 'Trống',
  ratioWH: 2,
  slots: [],
  texts: [],
  slotCount: 0,
  source: 'basic',
};

// ---------------------------------------------------------------- state

const library = new Map<string, Template>();
let customs: Template[] = readCustoms();
let preferred: PreferredSource = 'all';

function readCustoms(): Template[] {
  const text = readStored(STORAGE_KEYS.customLayouts);
  if (!text) return [];
  try {
    const list = JSON.parse(text);
    if (!Array.isArray(list)) return [];
    return list
      .filter((t) => t && typeof t === 'object' && typeof t.id === 'string' && Array.isArray(t.slots))
      .map((t) => ({ ...t, source: 'custom' as const }));
  } catch {
    return [];
  }
}

function saveCustoms(): void {
  writeStored(STORAGE_KEYS.customLayouts, JSON.stringify(customs));
}

export function customTemplates(): Template[] {
  return customs;
}

export function getPreferredSource(): PreferredSource {
  return preferred;
}

export function setPreferredSource(source: string | null | undefined): void {
  preferred = source === 'basic' || source === 'velmar' || source === 'custom' ? source : 'all';
}

// ---------------------------------------------------------------- registry

export function registerLibraryTemplate(layout: Template): Template {
  library.set(layout.id, layout);
  return layout;
}

export function forgetLibraryTemplate(id: string): void {
  library.delete(id);
}

export function libraryTemplate(id: string): Template | undefined {
  return library.get(id);
}

export function loadedLibraryTemplates(): Template[] {
  return [...library.values()];
}

export function getTemplate(id: string | null | undefined): Template | undefined {
  if (!id) return undefined;
  const b = builtins();
  const hit =
    b.basics.find((t) => t.id === id) ??
    b.templates.find((t) => t.id === id) ??
    generatedBuiltin(id) ??
    b.covers.find((t) => t.id === id) ??
    customs.find((t) => t.id === id) ??
    library.get(id);
  if (hit) return hit;
  const name = id.split('/').pop();
  for (const t of library.values()) if (t.name === name) return t;
  return undefined;
}

export function customsJson(): string {
  return JSON.stringify(customs, null, 2);
}

export function importCustomsJson(text: string): number {
  let list: unknown;
  try {
    list = JSON.parse(text);
  } catch {
    return 0;
  }
  if (!Array.isArray(list)) return 0;
  const ids = new Set(customs.map((t) => t.id));
  const added: Template[] = [];
  for (const e of list) {
    if (!e || typeof e !== 'object' || !Array.isArray((e as Template).slots)) continue;
    const id = (e as Template).id;
    if (typeof id !== 'string' || ids.has(id)) continue;
    ids.add(id);
    added.push({ ...(e as Template), source: 'custom' });
  }
  customs = [...customs, ...added];
  saveCustoms();
  return added.length;
}

// ---------------------------------------------------------------- offered layouts

export const countOf = (t: Template): number => t.slotCount ?? t.slots?.length ?? 0;
const kindOf = (t: Template): string => t.kind ?? 'spread';
const sourceOf = (t: Template): TemplateSource => t.source ?? 'velmar';

export function sizeFits(layoutSize: string | null | undefined, albumSize: string | null | undefined): boolean {
  if (!layoutSize || !albumSize) return true;
  if (layoutSize === '*' || layoutSize === albumSize) return true;
  return layoutSize === 'social' && isSocialSize(albumSize);
}

function builtinsForSize(size: string): Template[] {
  const own = builtins().templates.filter((t) => t.size === size);
  if (own.length) return own;
  const smart = builtins().smartBasicsFor(size);
  rememberGenerated(smart);
  return smart;
}

export function templatesForSize(size: string, all = false): Template[] {
  const custom = customs.filter((t) => t.size === size && countOf(t) >= 1 && kindOf(t) === 'spread');
  const lib = [...library.values()].filter((t) => kindOf(t) === 'spread' && countOf(t) >= 1 && sizeFits(t.size, size));
  let built = builtinsForSize(size);
  if (!all) {
    const taken = new Set([...lib, ...custom].map(countOf));
    built = built.filter((t) => !taken.has(countOf(t)));
  }
  return [...built, ...lib, ...custom];
}

function narrowBySource(list: Template[]): Template[] {
  if (preferred === 'all') return list;
  const own = list.filter((t) => sourceOf(t) === preferred);
  if (own.length) return own;
  const basic = list.filter((t) => sourceOf(t) === 'basic');
  return basic.length ? basic : list;
}

export function suggestionTemplates(size: string): Template[] {
  return narrowBySource(templatesForSize(size));
}

export function coverTemplates(): Template[] {
  const lib = [...library.values()].filter((t) => kindOf(t) === 'cover');
  const custom = customs.filter((t) => kindOf(t) === 'cover');
  return narrowBySource([...builtins().covers, ...lib, ...custom]);
}

function offered(size: string, cover: boolean): Template[] {
  return cover ? coverTemplates() : suggestionTemplates(size);
}

export function availableSlotCounts(size: string, cover = false): number[] {
  return [...new Set(offered(size, cover).map(countOf))].sort((a, b) => a - b);
}

/** The offered count nearest n, the smaller on a tie; 0 when none is offered. */
export function nearestIn(counts: number[], n: number): number {
  let best = 0;
  let bestD = Infinity;
  for (const c of [...counts].sort((a, b) => a - b)) {
    const d = Math.abs(c - n);
    if (d < bestD) {
      best = c;
      bestD = d;
    }
  }
  return best;
}

export function nearestSlotCount(size: string, n: number, cover = false): number {
  return nearestIn(availableSlotCounts(size, cover), n);
}

const byId = (a: Template, b: Template) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);

function nextIn(list: Template[], id: string): Template | undefined {
  const sorted = [...list].sort(byId);
  if (!sorted.length) return undefined;
  const i = sorted.findIndex((t) => t.id === id);
  return i < 0 ? sorted[0] : sorted[(i + 1) % sorted.length];
}

export function nextTemplateSameCount(size: string, id: string): Template | undefined {
  const current = getTemplate(id);
  if (!current) return undefined;
  const cover = kindOf(current) === 'cover';
  const n = countOf(current);
  return nextIn(
    offered(size, cover).filter((t) => countOf(t) === n),
    id,
  );
}

export function nextTemplateAny(size: string, id: string, cover = false): Template | undefined {
  return nextIn(offered(size, cover), id);
}

function variance(values: number[]): number {
  if (!values.length) return 0;
  const mean = values.reduce((s, v) => s + v, 0) / values.length;
  return values.reduce((s, v) => s + (v - mean) ** 2, 0) / values.length;
}

export function equalTemplate(size: string, n: number, cover = false): Template | undefined {
  let best: Template | undefined;
  let bestV = Infinity;
  for (const t of [...offered(size, cover)].sort(byId)) {
    if (countOf(t) !== n) continue;
    const v = variance(t.slots.map((s) => s.w)) + variance(t.slots.map((s) => s.h));
    if (v < bestV) {
      best = t;
      bestV = v;
    }
  }
  return best;
}

export function randomTemplate(
  size: string,
  n: number,
  excluded?: string | null,
  cover = false,
  random: () => number = Math.random,
): Template | undefined {
  const all = offered(size, cover).filter((t) => countOf(t) === n);
  const others = all.filter((t) => t.id !== excluded);
  const pool = others.length ? others : all;
  if (!pool.length) return undefined;
  return pool[Math.min(pool.length - 1, Math.floor(random() * pool.length))];
}

export function basicTemplatesFor(size: string, cover?: number): Template[] {
  let list: Template[];
  if (cover) {
    const fitted = isSinglePageSize(size) ? [] : builtins().coverPageFits(size, cover);
    list = [...fitted, ...builtins().covers];
  } else {
    const built = new Set(builtinsForSize(size));
    list = templatesForSize(size, true).filter((t) => built.has(t) && countOf(t) >= 1);
  }
  return list
    .map((t, i) => [t, i] as const)
    .sort((a, b) => countOf(a[0]) - countOf(b[0]) || a[1] - b[1])
    .map(([t]) => t);
}

// ---------------------------------------------------------------- layout files

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

export function normalizeShadow(raw: unknown): Shadow | undefined {
  if (!raw || typeof raw !== 'object') return undefined;
  const s = raw as Record<string, unknown>;
  const num = (k: string) => (finite(s[k]) ? (s[k] as number) : undefined);
  let dx = num('dx') ?? 0;
  let dy = num('dy') ?? 0;
  let blur = num('blur') ?? 0;
  let grow = num('grow') ?? 0;
  if (num('angle') !== undefined || num('distance') !== undefined || num('size') !== undefined) {
    const angle = ((num('angle') ?? 120) * Math.PI) / 180;
    const distance = num('distance') ?? 0;
    const size = Math.max(0, num('size') ?? 0);
    let spread = num('spread') ?? 0;
    if (spread > 1) spread /= 100;
    spread = Math.min(1, Math.max(0, spread));
    dx = -Math.cos(angle) * distance;
    dy = Math.sin(angle) * distance;
    blur = size * (1 - spread) * 0.87;
    grow = size * spread;
  }
  if (dx === 0 && dy === 0 && blur === 0 && grow === 0) return undefined;
  const out: Shadow = { dx, dy, blur };
  if (grow !== 0) out.grow = grow;
  if (typeof s.color === 'string') out.color = s.color;
  const opacity = num('opacity');
  if (opacity !== undefined) out.opacity = opacity > 1 ? opacity / 100 : opacity;
  return out;
}

const QUOTES_AND_BLANKS = /^[\s'"\u2018\u2019\u201C\u201D]+|[\s'"\u2018\u2019\u201C\u201D]+$/g;

export function cleanFont(font: string): string {
  return font.replace(QUOTES_AND_BLANKS, '');
}

function cleanText(raw: Record<string, unknown>): TemplateText {
  const t = { ...raw } as TemplateText;
  if (typeof t.font === 'string') t.font = cleanFont(t.font);
  if (typeof t.content === 'string') t.content = t.content.replace(/\u0003/g, '\r');
  if (Array.isArray(t.runs))
    t.runs = t.runs.map((r) =>
      r && typeof r === 'object' && typeof r.text === 'string' ? { ...r, text: r.text.replace(/\u0003/g, '\r') } : r,
    );
  return t;
}

export function templateFromJson(
  id: string,
  name: string,
  doc: LayoutFile,
  kind?: string,
  bg?: string,
  size = '*',
  fg?: string,
  textBg?: string,
  textFg?: string,
): Template {
  const canvasRatio = finite(doc.canvas?.ratioWH) ? doc.canvas!.ratioWH! : 2;
  const slots: TemplateSlot[] = (Array.isArray(doc.photoSlots) ? doc.photoSlots : [])
    .filter((s) => s && typeof s === 'object')
    .map((raw) => {
      const s = { ...raw } as TemplateSlot;
      if (!finite(s.ratioWH)) s.ratioWH = finite(s.h) && s.h > 0 ? (s.w / s.h) * canvasRatio : 1;
      const shadow = normalizeShadow(raw.shadow);
      if (shadow) s.shadow = shadow;
      else delete s.shadow;
      return s;
    });
  const zOrder = validZOrder(doc.zOrder);
  const elements: TemplateElement[] = [];
  (Array.isArray(doc.elements) ? doc.elements : []).forEach((raw, i) => {
    if (!raw || typeof raw !== 'object') return;
    const e = raw as Record<string, unknown>;
    if (typeof e.src !== 'string' || !e.src) return;
    if (!finite(e.x) || !finite(e.y) || !finite(e.w) || !finite(e.h)) return;
    const zKey = layerKey('element', i);
    elements.push({
      ...e,
      src: e.src,
      x: e.x,
      y: e.y,
      w: e.w,
      h: e.h,
      band: elementPlace(zOrder, zKey) === 'under' ? 'bg' : 'fg',
      zKey,
    } as TemplateElement);
  });
  const t: Template = {
    id,
    size,
    name,
    ratioWH: canvasRatio,
    slots,
    texts: (Array.isArray(doc.texts) ? doc.texts : []).filter((x) => x && typeof x === 'object').map(cleanText),
    slotCount: slots.length,
    source: 'velmar',
    bgHasText: doc.bgHasText === true,
  };
  if (kind !== undefined) t.kind = kind;
  if (elements.length) t.elements = elements;
  if (zOrder) t.zOrder = zOrder;
  if (doc.canvas && finite(doc.canvas.w) && finite(doc.canvas.h)) t.canvasPx = { w: doc.canvas.w, h: doc.canvas.h };
  const slotShadow = normalizeShadow(doc.slotShadow);
  if (slotShadow) t.slotShadow = slotShadow;
  if (doc.stub === true) t.stub = true;
  if (doc.kind === 'mockup') t.mockup = true;
  if (bg) t.bg = bg;
  if (fg) t.fg = fg;
  if (textBg) t.textBg = textBg;
  if (textFg) t.textFg = textFg;
  return t;
}

// ---------------------------------------------------------------- categories

export function categorySize(text: string): string | undefined {
  const m = /(\d{2,4})\s*[x×]\s*(\d{2,4})\s*(px)?/i.exec(text);
  if (m) return `${m[1]}x${m[2]}${m[3] ? 'px' : ''}`;
  if (/^social/i.test(text)) return 'social';
  return undefined;
}

export function templateSizeOfCategory(category: string): string {
  if (category === 'psc') return 'psc';
  if (category === 'mockup') return 'mockup';
  return categorySize(category) ?? '*';
}

export function isMockupCategory(category: string): boolean {
  return category.trim().toLowerCase() === 'mockup';
}

export function stripCategoryFits(category: string, size: string): boolean {
  if (category === 'psc' || isMockupCategory(category)) return false;
  return sizeFits(templateSizeOfCategory(category), size);
}

export function mockupSizeOf(layout: Template): string | undefined {
  if (!layout.canvasPx) return undefined;
  return `${Math.round(layout.canvasPx.w)}x${Math.round(layout.canvasPx.h)}px`;
}

export function showsAllResources(size: string | null | undefined): boolean {
  return isStandeeSize(size) || size === '30x45' || size === '25x38';
}

export function isSocialCategory(category: string): boolean {
  return category === 'social' || /^social[- /]/.test(category);
}

/** Alphabetical, with "psc" placed just before "social". */
export function sortCategories(list: string[]): string[] {
  const key = (c: string) => (c === 'psc' ? 'social' : c);
  return [...list].sort((a, b) => {
    const ka = key(a);
    const kb = key(b);
    if (ka === kb) return a === 'psc' ? -1 : b === 'psc' ? 1 : 0;
    return ka < kb ? -1 : 1;
  });
}

export function categoryLabel(category: string): string {
  const m = /^(cover|layout)[-_ ]+(\d+)\s*x\s*(\d+)$/i.exec(category.trim());
  if (m) return `${m[1][0].toUpperCase()}${m[1].slice(1).toLowerCase()} ${m[2]}×${m[3]}`;
  return category
    .replace(/[-_]/g, ' ')
    .toLowerCase()
    .replace(/(^|\s)(\S)/g, (_, a: string, b: string) => a + b.toUpperCase());
}

/** Splits a category list into the layout/cover ones and the rest, when both exist. */
export function splitCategories(list: string[]): [string[], string[]] {
  const tries = [/^(layout-|cover-)/i, /^(cover|layout|bia|bìa)/i];
  for (const re of tries) {
    const a = list.filter((c) => re.test(c));
    const b = list.filter((c) => !re.test(c));
    if (a.length && b.length) return [a, b];
  }
  return [list, []];
}

// ---------------------------------------------------------------- geometry

export function slotCoverage(layout: Template): number {
  return layout.slots.reduce((s, f) => s + Math.max(0, f.w) * Math.max(0, f.h), 0);
}

function cropCosts(layout: Template, size: string | null | undefined, aspects: number[]): number[] {
  const stage = spreadCmFor(layout, size);
  const stageAspect = stage ? stage.w / stage.h : layout.ratioWH || 2;
  const frames = layout.slots.map((s) => (s.w / s.h) * stageAspect);
  if (aspects.length === frames.length) {
    const f = [...frames].sort((a, b) => a - b);
    const p = [...aspects].sort((a, b) => a - b);
    return f.map((v, i) => Math.abs(Math.log(v / p[i])));
  }
  return frames.map((v) => Math.min(...aspects.map((a) => Math.abs(Math.log(v / a)))));
}

export function nativeCropCost(layout: Template, size?: string | null, aspects = COMMON_PHOTO_ASPECTS): number {
  const c = cropCosts(layout, size, aspects);
  return c.length ? c.reduce((s, v) => s + v, 0) / c.length : 0;
}

export function worstSlotCrop(layout: Template, size?: string | null, aspects = COMMON_PHOTO_ASPECTS): number {
  const c = cropCosts(layout, size, aspects);
  return c.length ? Math.max(...c) : 0;
}

export function rotBoxOf(text: TemplateText) {
  const b = text.rotBox;
  if (!finite(text.rotDeg) || !b || !(b.w > 0) || !(b.h > 0)) return undefined;
  const m = ((text.rotDeg % 90) + 90) % 90;
  if (Math.min(m, 90 - m) <= 1) return undefined;
  return b;
}

export function withRotBox(text: TemplateText, pageAspect: number): TemplateText {
  const b = rotBoxOf(text);
  if (!b || text.wrap || !(pageAspect > 0)) return text;
  const a = ((text.rotDeg! % 180) + 180) % 180;
  const upright = Math.abs(a - 90) < 45;
  const w = upright ? b.h / pageAspect : b.w;
  const h = upright ? b.w * pageAspect : b.h;
  return { ...text, x: b.cx - w / 2, y: b.cy - h / 2, w, h };
}

export function withParaBox(text: TemplateText): TemplateText {
  if (!text.wrap || !text.paraBox) return text;
  return { ...text, ...text.paraBox };
}

export function tplTextForDraw(text: TemplateText, aspect: number): TemplateText {
  const t = withRotBox(withParaBox(text), aspect);
  if (t.img && !finite(t.rotDeg) && !t.warp && Array.isArray(t.runs))
    return {
      ...t,
      runs: t.runs.map((r) => {
        if (!('leading' in r)) return r;
        const { leading: _drop, ...rest } = r;
        return rest;
      }),
    };
  return t;
}

export function sizePresetLabel(preset: SizePreset): string {
  return preset.ratio ? [preset.ratio, preset.name, preset.dims].join(' · ') : preset.name;
}
