// Build from sample, the last steps: lettering that no font reproduces and
// the sample's ornaments drawn by the image AI as PNG layers next to the
// project, then the page rebuilt from the sample's layout with the album's
// photos, the new texts, the chosen fonts and those layers; texts fitted to
// the sample's blocks by their ink and given a colour that reads.
import { useAlbum } from '../../stores/album/albumStore';
import { stageAspectOf } from '../../model/document/model';
import type { AddedText, Spread } from '../../model/document/types';
import { inkBounds, layoutText, scaleRuns, type TextMeasurer } from '../../model/text';
import type { Run } from '../../model/text/runs';
import { projectLopDir } from '../../stores/import/externalEdit';
import { core } from '../../commands/commands';
import { callAiImage, callAiText, type AiOp } from '../call';
import { emphasisRuns } from '../cleanup';
import { letteringPrompt, proofPrompt } from '../prompts';
import { readableColor, luminance } from '../readers';
import { proofSchema } from '../schemas';
import { aiServices } from '../services';
import { fitSizeFrac, loadFontsPublic, pickPhotos, wrapCounter } from '../suggest';
import type { Box, SampleDecor, SampleText } from '../types';
import { designFromSample, isParagraph, letteringAspect, letteringMatte, nearestAspect, type BuiltText, type PngLayer } from './design';
import { sampleImaging } from './imaging';
import type { AnalysedSample } from './library';
import { cropBlock, targetSpread, type FontPick } from './read';

export const SAVE_FIRST_TEXT = 'Lưu dự án trước khi vẽ chữ PNG (ảnh lớp nằm cạnh file .album).';
export const SAVE_FIRST_DECOR = 'Lưu dự án trước khi vẽ hoạ tiết PNG (ảnh lớp nằm cạnh file .album).';
export const NO_TEXT_INK = 'AI không vẽ được chữ (ảnh trống).';
export const NO_DECOR_INK = 'AI không vẽ được hoạ tiết (ảnh trống).';
export const PAGE_GONE = 'Trang cần dựng đã bị xoá.';

/** Light when 0.3 R + 0.59 G + 0.11 B is above 128: such a colour is drawn on black. */
export function isLightColor(color: string): boolean {
  const m = /^#([0-9a-f]{6})$/i.exec(String(color ?? '').trim());
  if (!m) return false;
  const v = parseInt(m[1]!, 16);
  return 0.3 * ((v >> 16) & 255) + 0.59 * ((v >> 8) & 255) + 0.11 * (v & 255) > 128;
}

const timeTag = () => Date.now().toString(36);

async function writePng(name: string, uri: string): Promise<string> {
  const lop = projectLopDir()!;
  return core.write_layer_png({ dir: lop.dir, name, b64: uri.slice(uri.indexOf(',') + 1) });
}

const PROOF_DROP = /[\s·•.,'"’“”\-–—_|[\]◇]/gu;
const proofKey = (t: string) => t.normalize('NFC').toLowerCase().replace(PROOF_DROP, '');

/** Whether proofread lines match the expected ones, marks and letters, ignoring case, blanks and ornaments. */
export function proofMatches(drawn: readonly string[], expected: readonly string[]): boolean {
  return proofKey(drawn.join('')) === proofKey(expected.join(''));
}

/** The lettering lines of a text: upper-cased for an upper-case block, trimmed, empty ones dropped. */
export const letteringLines = (text: string, upper: boolean) =>
  (upper ? text.toUpperCase() : text)
    .split('\n')
    .map((l) => l.trim())
    .filter(Boolean);

/** Lettering of a block drawn by the image AI in the sample's style, proofread, cut out and written as a layer. */
export async function drawTextPng(sample: AnalysedSample, block: SampleText, text: string, op: AiOp): Promise<PngLayer> {
  if (!projectLopDir()) throw new Error(SAVE_FIRST_TEXT);
  const img = sampleImaging();
  const crop = await cropBlock(sample, block, 1000);
  const lines = letteringLines(text, block.upper);
  const turned = block.rot === 90 || block.rot === -90;
  const bw = (block.box.w * sample.w) / sample.h;
  const own = turned ? block.box.h / bw : bw / block.box.h;
  const aspect = nearestAspect(Math.max(own, letteringAspect(lines)), 1);
  const light = isLightColor(block.color);
  const blank = img.blank(aspect, light);
  let best: { uri: string; ratio: number; ok: boolean } | null = null;
  for (let attempt = 1; attempt <= 2; attempt++) {
    const reply = await callAiImage(op, {
      prompt: letteringPrompt(lines, light, block.style, attempt),
      images: [
        { kind: 'jpeg', data: blank },
        { kind: 'jpeg', data: crop.uri },
      ],
      aspect,
      size: '1K',
      tag: `t:${block.id}`,
    });
    const drawn = `data:${reply.mime};base64,${reply.data}`;
    const px = await img.pixels(drawn);
    const matte = letteringMatte(px.data, px.w, px.h, light);
    if (!matte) continue;
    let ok = false;
    try {
      const small = await img.jpeg(drawn, 1280, 0.9);
      const proof = await callAiText(op, [{ kind: 'jpeg', data: small }, { kind: 'text', text: proofPrompt(lines) }], proofSchema, 0, { thinking: 'low', media: 'medium' });
      const j = (proof.json ?? {}) as { ok?: unknown; lines?: unknown };
      const got = Array.isArray(j.lines) ? j.lines.filter((l): l is string => typeof l === 'string') : [];
      ok = j.ok === true && proofMatches(got, lines);
    } catch {
      ok = false;
    }
    best = { uri: img.png(matte), ratio: matte.w / matte.h, ok };
    if (ok) break;
  }
  if (!best) throw new Error(NO_TEXT_INK);
  const path = await writePng(`ai-chu-${block.id}-${timeTag()}.png`, best.uri);
  return { path, ratioWH: best.ratio, ok: best.ok };
}

/** An ornament of the sample redrawn by the image AI alone on a flat ground, cut out and written as a layer. */
export async function drawDecorPng(sample: AnalysedSample, decor: SampleDecor, op: AiOp): Promise<PngLayer> {
  if (!projectLopDir()) throw new Error(SAVE_FIRST_DECOR);
  const img = sampleImaging();
  const crop = await cropBlock(sample, { box: decor.box, rot: 0 }, 800);
  const aspect = nearestAspect((decor.box.w * sample.w) / sample.h, decor.box.h);
  const light = isLightColor(decor.color);
  const bg = light ? 'pure black (#000000)' : 'pure white (#FFFFFF)';
  const desc = decor.desc.trim() || 'an ornament';
  const prompt = [
    `IMAGE 1 is an empty ${bg} canvas: draw on it and keep its exact size and flat ${bg} background.`,
    `IMAGE 2 is a crop of a decorative graphic from a layout (${desc}), possibly over a photo. Redraw ONLY that graphic, same shape, style and colour (${decor.color}), centred, filling about 85% of the canvas.`,
    `Flat ${bg} everywhere else: no photo, no texture, no shadow, no text, no frame, no watermark.`,
  ].join('\n');
  const reply = await callAiImage(op, {
    prompt,
    images: [
      { kind: 'jpeg', data: img.blank(aspect, light) },
      { kind: 'jpeg', data: crop.uri },
    ],
    aspect,
    size: '1K',
    tag: `d:${decor.id}`,
  });
  const px = await img.pixels(`data:${reply.mime};base64,${reply.data}`);
  const matte = letteringMatte(px.data, px.w, px.h, light);
  if (!matte) throw new Error(NO_DECOR_INK);
  const path = await writePng(`ai-hoa-tiet-${decor.id}-${timeTag()}.png`, img.png(matte));
  return { path, ratioWH: matte.w / matte.h };
}

// ---------------------------------------------------------------- fitting

const PAGE = 1000;

/** The text laid out on a page 1000 high, and its ink. */
function inkOf(t: AddedText, content: string, runs: Run[] | undefined, aspect: number, m: TextMeasurer) {
  const fs = t.sizeFrac * PAGE;
  const layout = layoutText(
    {
      text: content,
      runs: runs ?? null,
      font: t.font,
      fs,
      color: '#000000',
      ls: (t.tracking ?? 0) * fs,
      lineHeight: t.lineHeight ?? 1.2,
      align: t.align ?? 'center',
      wrap: false,
      width: (t.boxW ?? 0.5) * PAGE * aspect,
      pageH: PAGE,
      caps: t.caps === 'all',
    },
    m,
  );
  return inkBounds(layout, m);
}

/** The factor that fits the ink into the box; none without ink or with less than half a unit of it. */
function fitFactor(ink: ReturnType<typeof inkOf>, box: Box, aspect: number): number | null {
  if (!ink) return null;
  const w = ink.right - ink.left;
  const h = ink.bottom - ink.top;
  if (!(w >= 0.5) || !(h >= 0.5)) return null;
  return Math.min((box.w * PAGE * aspect) / w, (box.h * PAGE) / h);
}

/**
 * The text sized and placed so that its ink fills the sample's block, never
 * more than 4 % larger than the sample's own lettering would be there.
 */
export function inkFitText(t: AddedText, box: Box, sampleText: string, aspect: number, m: TextMeasurer = aiServices().measurer): AddedText {
  const runs = t.runs as Run[] | undefined;
  const c = fitFactor(inkOf(t, t.content, runs, aspect, m), box, aspect);
  if (c === null || !Number.isFinite(c)) return t;
  const u = sampleText.trim() ? fitFactor(inkOf(t, sampleText, undefined, aspect, m), box, aspect) : null;
  const k = u !== null && Number.isFinite(u) ? Math.min(c, 1.04 * u) : c;
  const next: AddedText = { ...t, sizeFrac: t.sizeFrac * k };
  if (runs) next.runs = scaleRuns(runs, { sizeMul: k });
  const ink = inkOf(next, next.content, next.runs as Run[] | undefined, aspect, m);
  if (!ink) return t;
  const W = PAGE * aspect;
  const x0 = next.x * W;
  const y0 = next.y * PAGE;
  const align = next.align ?? 'center';
  const dx =
    align === 'left'
      ? box.x * W - (x0 + ink.left)
      : align === 'right'
        ? (box.x + box.w) * W - (x0 + ink.right)
        : (box.x + box.w / 2) * W - (x0 + (ink.left + ink.right) / 2);
  const dy = (box.y + box.h / 2) * PAGE - (y0 + (ink.top + ink.bottom) / 2);
  return { ...next, x: next.x + dx / W, y: next.y + dy / PAGE };
}

/** The largest size (fraction of the page height) at which the text, wrapped word by word, fits the box. */
export function paragraphFit(text: string, font: string, box: Pick<Box, 'w' | 'h'>, aspect: number, tracking = 0, m: TextMeasurer = aiServices().measurer): number {
  const lines = wrapCounter(text.replace(/\s+/g, ' ').trim(), font, tracking, m);
  const fits = (s: number) => s * (1 + 1.2 * (lines((box.w * aspect * 100) / s) - 1)) <= 0.98 * box.h;
  let lo = 0.004;
  let hi = box.h;
  for (let i = 0; i < 20; i++) {
    const mid = (lo + hi) / 2;
    if (fits(mid)) lo = mid;
    else hi = mid;
  }
  return lo;
}

/** A paragraph's line breaks undone: a hyphen broken before a lower-case letter joins the word, other breaks become blanks. */
export const joinParagraph = (t: string) => t.replace(/(\p{L})-\n(\p{Ll})/gu, '$1$2').replace(/\s*\n\s*/g, ' ');

// ---------------------------------------------------------------- colour under a text

interface PhotoInfo {
  id: string;
  thumb: string;
  ratio: number;
}

/** Luminance under a text's rectangle; nothing over an image element (its colour stays). */
export async function luminanceUnder(design: Spread, rect: Box, aspect: number, photos: ReadonlyMap<string, PhotoInfo>, bgColor: string): Promise<number | null> {
  const cx = rect.x + rect.w / 2;
  const cy = rect.y + rect.h / 2;
  const clip = new Set(design.clip ?? []);
  for (const e of design.elements ?? []) {
    if (!e.srcPath || clip.has(`e${e.id}`)) continue;
    const h = (e.w * aspect) / (e.ratioWH || 1);
    if (cx >= e.x && cx <= e.x + e.w && cy >= e.y && cy <= e.y + h) return null;
  }
  let frame = -1;
  design.imageIds.forEach((_, i) => {
    const r = design.slotRects?.[String(i)];
    if (r && cx >= (r.x ?? 0) && cx <= (r.x ?? 0) + (r.w ?? 0) && cy >= (r.y ?? 0) && cy <= (r.y ?? 0) + (r.h ?? 0)) frame = i;
  });
  const photo = frame >= 0 ? photos.get(design.imageIds[frame]!) : undefined;
  if (!photo?.thumb) {
    const l = luminance(design.bg?.color ?? bgColor);
    return Number.isFinite(l) ? l : 1;
  }
  try {
    const r = design.slotRects![String(frame)]!;
    const fw = r.w ?? 1;
    const fh = r.h ?? 1;
    const frameAspect = (fw * aspect) / fh;
    const imgAspect = photo.ratio || 1;
    // the photo covers the frame, centred: the part of it the frame shows
    const visW = imgAspect > frameAspect ? frameAspect / imgAspect : 1;
    const visH = imgAspect > frameAspect ? 1 : imgAspect / frameAspect;
    const u0 = (1 - visW) / 2 + ((rect.x - (r.x ?? 0)) / fw) * visW;
    const v0 = (1 - visH) / 2 + ((rect.y - (r.y ?? 0)) / fh) * visH;
    const u1 = u0 + (rect.w / fw) * visW;
    const v1 = v0 + (rect.h / fh) * visH;
    const c = (v: number) => Math.min(1, Math.max(0, v));
    return await sampleImaging().regionLuminance(photo.thumb, c(u0), c(v0), Math.max(0.001, c(u1) - c(u0)), Math.max(0.001, c(v1) - c(v0)));
  } catch {
    return 1;
  }
}

// ---------------------------------------------------------------- building

export interface LearnedBuild {
  sample: AnalysedSample;
  texts: Readonly<Record<string, string>>;
  emphasis: Readonly<Record<string, readonly string[]>>;
  fonts: Readonly<Record<string, FontPick>>;
  chosen: Readonly<Record<string, string>>;
  png: Readonly<Record<string, PngLayer>>;
  skip: ReadonlySet<string>;
  decorPng: Readonly<Record<string, PngLayer>>;
  spreadId?: string;
  photos?: readonly string[];
}

export interface BuildResult {
  layers: number;
  textIds: Record<string, string>;
  spreadId: string;
}

/** The size of a text fitted into a box, at most 4 % above the sample's own text there. */
function boxFit(text: string, sample: string, font: string, box: Pick<Box, 'w' | 'h'>, aspect: number, tracking: number, m: TextMeasurer): number {
  return Math.min(fitSizeFrac(text, font, box, aspect, tracking, m), 1.04 * fitSizeFrac(sample, font, box, aspect, tracking, m));
}

/** Rebuilds the page in the sample's layout, as one step of the album. */
export async function buildLearned(b: LearnedBuild): Promise<BuildResult> {
  const start = targetSpread(b.spreadId);
  if (!start || (b.spreadId && start.id !== b.spreadId)) throw new Error(PAGE_GONE);
  const album = useAlbum.getState();
  const aspect = stageAspectOf(start, album.size);
  const m = aiServices().measurer;
  const spec = b.sample.spec;
  const fontOf = (id: string) => b.chosen[id] ?? b.fonts[id]?.fonts[0] ?? '';
  await loadFontsPublic([...spec.texts.map((t) => fontOf(t.id)), ...Object.values(b.fonts).map((p) => p.mix)]);

  const paths = b.photos ?? pickPhotos(start, 12);
  const byPath = new Map(album.images.map((p) => [p.path, p]));
  const photoIds = paths.flatMap((p) => (byPath.has(p) ? [byPath.get(p)!.id] : []));
  const fillPhotoPath = paths.find((p) => byPath.has(p));

  const built: BuiltText[] = spec.texts.map((st) => {
    const font = fontOf(st.id);
    let text = b.texts[st.id] || st.text;
    const paragraph = isParagraph(st.role, text);
    if (paragraph) text = joinParagraph(text);
    const turned = st.rot === 90 || st.rot === -90;
    const sizeBox = turned ? { w: st.box.h / aspect, h: st.box.w * aspect } : st.box;
    const up = (t: string) => (st.upper ? t.toUpperCase() : t);
    const png = b.png[st.id];
    const lines = text.split('\n');
    const mix = b.fonts[st.id]?.mix;
    if (st.fx.includes('chong_chu') && lines.length === 2 && !turned && !png) {
      const sampleFirst = st.text.split('\n')[0] ?? '';
      const top = { w: st.box.w, h: 0.55 * st.box.h };
      const overFont = mix || font;
      return {
        id: st.id,
        text,
        font,
        sizeFrac: boxFit(up(lines[0]!), up(sampleFirst), font, top, aspect, st.tracking, m),
        overlay: { text: lines[1]!, font: overFont, sizeFrac: fitSizeFrac(lines[1]!, overFont, { w: 0.8 * st.box.w, h: 0.55 * st.box.h }, aspect, 0, m) },
      };
    }
    const sizeFrac = isParagraph(st.role, text)
      ? Math.min(paragraphFit(up(text), font, sizeBox, aspect, st.tracking, m), 1.04 * paragraphFit(up(joinParagraph(st.text)), font, sizeBox, aspect, st.tracking, m))
      : boxFit(up(text), up(st.text), font, sizeBox, aspect, st.tracking, m);
    const out: BuiltText = { id: st.id, text, font, sizeFrac };
    if (png) out.png = png;
    const words = b.emphasis[st.id] ?? [];
    if (!png && words.length && mix) {
      const runs = emphasisRuns(text, words, { font: mix });
      if (runs) out.runs = runs;
    }
    return out;
  });

  let n = 0;
  const stamp = timeTag();
  const textIds: Record<string, string> = {};
  const design = designFromSample(start, {
    spec,
    aspect,
    photoIds,
    fillPhotoPath,
    texts: built,
    skip: b.skip,
    decorPng: b.decorPng,
    fitInk: (t, box, sampleText) => inkFitText(t, box, sampleText, aspect, m),
    newId: (prefix) => `${prefix}${stamp}${(n++).toString(36)}`,
    onText: (sampleTextId, addedId) => {
      if (!(sampleTextId in textIds)) textIds[sampleTextId] = addedId;
    },
  });

  const photos = new Map(album.images.map((p) => [p.id, { id: p.id, thumb: p.thumb, ratio: p.ratio || (p.width && p.height ? p.width / p.height : 1) }]));
  design.addedTexts = await Promise.all(
    design.addedTexts.map(async (t) => {
      if (t.rotDeg) return t;
      const lines = t.content.split('\n').length;
      const rect = { x: t.x, y: t.y, w: t.boxW ?? 0.3, h: t.sizeFrac * (1 + 1.2 * (lines - 1)) };
      const lum = await luminanceUnder(design, rect, aspect, photos, album.bgColor);
      return lum === null ? t : { ...t, color: readableColor(t.color ?? '#222222', lum) };
    }),
  );

  const now = useAlbum.getState();
  const index = now.spreads.findIndex((s) => s.id === start.id);
  if (index < 0) throw new Error(PAGE_GONE);
  now.setSpreadDesign(index, design);
  if (useAlbum.getState().currentIndex !== index) useAlbum.getState().setCurrent(index);
  return { layers: design.zOrder?.length ?? 0, textIds, spreadId: start.id };
}
