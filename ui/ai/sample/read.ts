// Build from sample, the first steps: reading a sample design into a layout
// spec, writing new texts for its text blocks from the album's photos and
// what the user typed, and choosing fonts of the AI font catalogue that
// look like each block's lettering, with a visual comparison by the AI
// where the catalogue offers more than three.
import { useAlbum } from '../../stores/album/albumStore';
import type { Spread } from '../../model/document/types';
import { aiBrand } from '../brand';
import { aiImageUri, aiMaxImages, callAiText, type AiOp } from '../call';
import { rankCatalogFonts } from '../cleanup';
import { fillPrompt, samplePrompt, sampleBlocks } from '../prompts';
import { parseFill, parseSample, splitGroups } from '../readers';
import { fillSchema, sampleSchema } from '../schemas';
import { aiServices } from '../services';
import { cachedAiFontCatalog, contentPhotos, loadFontsPublic } from '../suggest';
import type { AiPart, SampleText, TextSlot } from '../types';
import { chunkList, isParagraph } from './design';
import { sampleImaging, type Sized } from './imaging';
import type { AnalysedSample } from './library';

export type { AnalysedSample };

export interface LearnedContent {
  texts: Record<string, string>;
  emphasis: Record<string, string[]>;
  meaning: Record<string, string>;
  conceptVi: string;
}

export interface FontPick {
  fonts: string[];
  mix?: string;
}

export interface LearnOptions {
  concept: string;
  lang: 'vi' | 'en';
  content: string;
  spreadId?: string;
  ids?: readonly string[];
  photos?: readonly string[];
}

const READ_SIDE = 1600;
const PHOTO_SIDE = 512;
const MAIN_ROLES = new Set(['tieu_de', 'tieu_de_phu', 'chu_cai', 'doan_van', 'cau_trich']);
const DIACRITIC = /[\u00C0-\u1EF9]/;
const LETTER = /\p{L}/gu;

const REMIND_VI =
  '\nIMPORTANT: your previous answer wrote the titles / paragraphs in English. Write every tieu_de, tieu_de_phu, chu_cai, doan_van and cau_trich block in Vietnamese with full diacritics.';
const REMIND_EN =
  "\nIMPORTANT: your previous answer wrote noi_dung in Vietnamese. Write every noi_dung in ENGLISH (the customer's own words stay as typed); Vietnamese goes only in nghia_vi.";

const COMPARE_PROMPT =
  "Each image (numbered from 0 in order) shows at the top a piece of lettering cut from a designer's layout, and below it numbered rows of candidate fonts. For EACH image pick the 3 rows whose typeface is CLOSEST to the top lettering (letter shapes, contrast, weight, width, serif / script style), best first. Ignore the words themselves. Return chon = [{anh: image index, hang: [row numbers]}].";
/** The answer of a comparison of sheets: per sheet (anh) its rows (hang), and with `same` the row of the very same font (trung). */
export function choiceSchema(same = false) {
  const entry = { anh: { type: 'integer' }, hang: { type: 'array', items: { type: 'integer' } }, ...(same ? { trung: { type: 'integer' } } : {}) };
  return {
    type: 'object',
    properties: { chon: { type: 'array', items: { type: 'object', properties: entry, required: Object.keys(entry) } } },
    required: ['chon'],
  };
}
const COMPARE_SCHEMA = choiceSchema();

/** The page a step works on: the named one while it exists, else the current one. */
export function targetSpread(spreadId?: string): Spread | undefined {
  const s = useAlbum.getState();
  return (spreadId ? s.spreads.find((x) => x.id === spreadId) : undefined) ?? s.spreads[s.currentIndex];
}

// ---------------------------------------------------------------- reading

export async function readSample(path: string, op: AiOp): Promise<AnalysedSample> {
  const uri = await aiImageUri(path, READ_SIDE);
  const { w, h } = await sampleImaging().size(uri);
  const reply = await callAiText(
    op,
    [
      { kind: 'path', path, max: READ_SIDE },
      { kind: 'text', text: samplePrompt },
    ],
    sampleSchema,
    0.2,
    { thinking: 'low' },
  );
  return { path, uri, w, h, spec: parseSample(reply.json) };
}

// ---------------------------------------------------------------- new texts

/** A sample block as a page text slot, for the reader of the answer. */
function slotOf(t: SampleText): TextSlot {
  const lines = t.text.split('\n').length;
  return {
    key: t.id,
    content: t.text,
    sizeFrac: t.box.h / lines,
    upper: t.upper,
    wrap: isParagraph(t.role, t.text),
    rotDeg: -t.rot,
    cx: t.box.x + t.box.w / 2,
    cy: t.box.y + t.box.h / 2,
    mixed: t.mixWords.length > 0 || t.fx.includes('xen_chu_nghieng'),
    font: '',
    boxW: t.box.w,
    boxH: t.box.h,
    lineH: 1.2,
    tracking: t.tracking,
    altItalic: false,
  };
}

/** The blocks to write: all, or the named ones with every block sharing a group with them. */
export function blocksToWrite(texts: readonly SampleText[], ids?: readonly string[]): SampleText[] {
  if (!ids) return [...texts];
  const groups = new Set(texts.filter((t) => ids.includes(t.id) && t.group).map((t) => t.group));
  return texts.filter((t) => ids.includes(t.id) || (t.group && groups.has(t.group)));
}

/** Whether the answer's main texts are in the wanted language (or too short to tell). */
export function languageOk(joined: string, lang: 'vi' | 'en', content: string): boolean {
  if ((joined.match(LETTER) ?? []).length < 8) return true;
  if (lang === 'vi') return DIACRITIC.test(joined);
  return !DIACRITIC.test(joined) || DIACRITIC.test(content);
}

export async function learnContent(sample: AnalysedSample, o: LearnOptions, op: AiOp): Promise<LearnedContent> {
  const spread = targetSpread(o.spreadId);
  // An album without pages has no photos to show: the sample alone is sent.
  const photos = (o.photos ?? (spread ? contentPhotos(spread) : [])).slice(0, aiMaxImages() - 1);
  const blocks = blocksToWrite(sample.spec.texts, o.ids);
  const promptBlocks = sampleBlocks({ ...sample.spec, texts: blocks });
  const brand = aiBrand();
  const prompt = fillPrompt(promptBlocks, {
    photos: photos.length,
    concept: o.concept,
    lang: o.lang,
    variants: 1,
    brand,
    content: o.content,
    fromTemplate: true,
  });
  const slots = blocks.map(slotOf);
  let out: LearnedContent = { texts: {}, emphasis: {}, meaning: {}, conceptVi: '' };
  for (let attempt = 1; attempt <= 2; attempt++) {
    const parts: AiPart[] = [
      ...photos.map((path): AiPart => ({ kind: 'path', path, max: PHOTO_SIDE })),
      { kind: 'jpeg', data: sample.uri },
      { kind: 'text', text: attempt === 1 ? prompt : prompt + (o.lang === 'vi' ? REMIND_VI : REMIND_EN) },
    ];
    const reply = await callAiText(op, parts, fillSchema, o.ids ? 0.9 : 0.5, { thinking: 'low', media: 'low' });
    const result = parseFill(reply.json, slots, promptBlocks, brand, o.content);
    const texts: Record<string, string> = {};
    const emphasis: Record<string, string[]> = {};
    const meaning: Record<string, string> = {};
    for (const b of result.options[0]?.blocks ?? []) {
      texts[b.key] = b.text;
      emphasis[b.key] = b.emphasis;
      if (b.vi) meaning[b.key] = b.vi;
    }
    out = { texts: splitGroups(sample.spec, texts), emphasis, meaning, conceptVi: result.conceptVi };
    const joined = blocks
      .filter((t) => MAIN_ROLES.has(t.role))
      .map((t) => out.texts[t.id] ?? '')
      .join(' ');
    if (attempt === 2 || languageOk(joined, o.lang, o.content)) break;
  }
  return out;
}

// ---------------------------------------------------------------- crops and sheets

/** A block of the sample (or of any picture) as an upright JPEG crop. */
export function cropBlock(sample: Pick<AnalysedSample, 'uri'>, block: Pick<SampleText, 'box' | 'rot'>, limit = 1100): Promise<Sized> {
  return sampleImaging().crop(sample.uri, block.box, block.rot, limit);
}

/** The first line of the text, upper-cased for an upper-case block, cut to 32 characters. */
export function sheetLine(text: string, upper: boolean): string {
  const first = text.split('\n')[0] ?? '';
  return Array.from(upper ? first.toUpperCase() : first)
    .slice(0, 32)
    .join('');
}

/** The block's crop above numbered rows of the text in each font. */
export async function compareSheet(
  sample: Pick<AnalysedSample, 'uri'>,
  block: Pick<SampleText, 'box' | 'rot' | 'upper'>,
  text: string,
  fonts: readonly string[],
): Promise<string> {
  const crop = await cropBlock(sample, block, 1000);
  return sampleImaging().sheet(crop, sheetLine(text, block.upper), fonts);
}

// ---------------------------------------------------------------- fonts

const validRows = (v: unknown, n: number): number[] =>
  (Array.isArray(v) ? v : []).filter((r): r is number => typeof r === 'number' && Number.isInteger(r) && r >= 0 && r < n);

/** Fonts for every text block of the sample: the catalogue's ranking, compared by the AI where it offers more than three. */
export async function pickFonts(sample: AnalysedSample, texts: Readonly<Record<string, string>>, op: AiOp): Promise<{ picks: Record<string, FontPick> }> {
  const catalog = await cachedAiFontCatalog();
  const nameOf = (file: string) => aiServices().khoFontNameForFile(file);
  const picks: Record<string, FontPick> = {};
  const compare: Array<{ block: SampleText; ranked: string[] }> = [];
  for (const t of sample.spec.texts) {
    const ranked = rankCatalogFonts(catalog, { kind: t.kind, weight: t.weight, width: t.width, text: texts[t.id] || t.text, upper: t.upper }, nameOf, 8);
    const pick: FontPick = { fonts: ranked.slice(0, 3) };
    if (t.mixWords.length || t.fx.includes('xen_chu_nghieng') || t.fx.includes('chong_chu')) {
      const mix = rankCatalogFonts(
        catalog,
        { kind: t.mixKind || 'script', weight: 'regular', italic: true, text: t.mixWords.join(' ') || 'Love', upper: false },
        nameOf,
        1,
      )[0];
      if (mix) pick.mix = mix;
    }
    picks[t.id] = pick;
    if (ranked.length > 3) compare.push({ block: t, ranked });
  }
  if (!compare.length) return { picks };

  await loadFontsPublic(compare.flatMap((c) => c.ranked));
  const sheets: Array<{ block: SampleText; ranked: string[]; uri: string }> = [];
  for (const c of compare) sheets.push({ ...c, uri: await compareSheet(sample, c.block, texts[c.block.id] ?? '', c.ranked) });

  const per = aiMaxImages();
  await Promise.all(
    chunkList(sheets, per, 3).map(async (group) => {
      let reply;
      try {
        reply = await callAiText(
          op,
          [...group.map((s): AiPart => ({ kind: 'jpeg', data: s.uri })), { kind: 'text', text: COMPARE_PROMPT }],
          COMPARE_SCHEMA,
          0.2,
          { thinking: 'low', media: 'medium' },
        );
      } catch {
        return; // the ranking's picks stay
      }
      const chon = (reply.json as { chon?: unknown } | null)?.chon;
      for (const entry of Array.isArray(chon) ? chon : []) {
        const e = (entry ?? {}) as { anh?: unknown; hang?: unknown };
        const sheet = typeof e.anh === 'number' && Number.isInteger(e.anh) ? group[e.anh] : undefined;
        if (!sheet) continue;
        const names = validRows(e.hang, sheet.ranked.length).map((r) => sheet.ranked[r]!);
        if (!names.length) continue;
        const pick = picks[sheet.block.id]!;
        pick.fonts = [...new Set([...names, ...pick.fonts])].slice(0, 3);
      }
    }),
  );
  return { picks };
}
