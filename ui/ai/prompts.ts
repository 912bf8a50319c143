// The prompts of the AI requests and the vocabularies the prompts, the
// schemas and the answers share: text roles, font traits, sample kinds; the
// blocks a page or a sample is described by; the rewrite, text-ideas,
// sample-reading, lettering and proofreading prompts. Pure: nothing here
// sends anything or touches the album.
import { stripHandle, studioHandle } from './brand';
import { codePoints, hasVietnamese } from './cleanup';
import type { PromptBlock, SampleSpec, TextSlot } from './types';

// ---------------------------------------------------------------- vocabularies

export const TEXT_ROLES = [
  'tieu_de',
  'tieu_de_phu',
  'doan_van',
  'cau_trich',
  'nhan_nho',
  'nhan_doc',
  'hashtag',
  'chu_ky',
  'ngay_thang',
  'thanh_dau_trang',
  'chu_cai',
] as const;
export type TextRole = (typeof TEXT_ROLES)[number];

export const FONT_KINDS = ['script', 'handwritten', 'serif', 'didone', 'sans', 'geometric_sans', 'condensed', 'slab', 'display', 'blackletter', 'decorative', 'mono'] as const;
export { FONT_WEIGHTS } from './cleanup';
export const FONT_WIDTHS = ['condensed', 'normal', 'wide'] as const;
/** Letter spacings and the text tracking each reads as. */
export const LETTER_SPACINGS: Readonly<Record<string, number>> = { tight: -0.02, normal: 0, wide: 0.12, very_wide: 0.3 };
export const BACKGROUND_KINDS = ['mau_phang', 'anh'] as const;
export const FRAME_FORMS = ['chu_nhat', 'bo_goc', 'vom', 'vom_nguoc', 'vien_thuoc', 'tron', 'elip'] as const;
export const TEXT_EFFECTS = ['chu_long_anh', 'xen_chu_nghieng', 'khung_bo_tron', 'ngoac_vuong', 'hinh_thoi_ngan', 'chong_chu', 'chu_logo'] as const;
export const DECOR_KINDS = ['duong_ke', 'hinh_thoi', 'khung_vien', 'khung_bo_tron', 'sao_4_canh', 'sao_5_canh', 'trai_tim', 'cham_tron', 'hoa_tiet'] as const;
export const SAMPLE_ALIGNS = ['left', 'center', 'right', 'justify'] as const;
export const SPACE_ALIGNS = ['left', 'center', 'right', 'funnel'] as const;

// ---------------------------------------------------------------- roles and blocks

const MONTH_START = /^(jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)/i;
const YEAR_WORD = /(?<![\p{L}\p{M}\p{N}])(19|20)\d{2}(?![\p{L}\p{M}\p{N}])/u;
const DIGIT_DATE = /(?<![\p{L}\p{M}\p{N}])\d{1,2}[./-]\d{1,2}(?:[./-]\d{2,4})?(?![\p{L}\p{M}\p{N}])/u;

function dateLike(text: string, words: string[]): boolean {
  return (
    words.some((w) => MONTH_START.test(w)) ||
    text.normalize('NFC').toLowerCase().includes('tháng') ||
    YEAR_WORD.test(text) ||
    DIGIT_DATE.test(text)
  );
}

/** The role of a page text, from its wording, shape and size against the page's largest text. */
export function guessRole(slot: Pick<TextSlot, 'content' | 'sizeFrac' | 'wrap' | 'rotDeg' | 'cy'>, largest: number): TextRole {
  const text = String(slot.content ?? '').trim();
  const words = text.split(/\s+/).filter(Boolean);
  const length = codePoints(text);
  const lines = text.split(/\r?\n/).length;
  const angle = (((slot.rotDeg ?? 0) % 360) + 360) % 360;
  if (words.length > 0 && words.length <= 2 && words.every((w) => w.startsWith('@'))) return 'chu_ky';
  if (words.length > 0 && words.filter((w) => w.startsWith('#')).length >= 0.6 * words.length) return 'hashtag';
  if (length <= 28 && dateLike(text, words)) return 'ngay_thang';
  if ((angle > 60 && angle < 120) || (angle > 240 && angle < 300)) return 'nhan_doc';
  if (slot.wrap || length > 90 || (lines >= 3 && length > 60)) return 'doan_van';
  if (/[|•·◇]/.test(text) && lines === 1 && (slot.cy < 0.12 || slot.cy > 0.88)) return 'thanh_dau_trang';
  if ((/^["“«]/.test(text) && /["”»]$/.test(text)) || (length > 45 && words.length >= 7)) return 'cau_trich';
  if (largest > 0 && slot.sizeFrac >= 0.8 * largest) return 'tieu_de';
  if (largest > 0 && slot.sizeFrac >= 0.45 * largest) return 'tieu_de_phu';
  return 'nhan_nho';
}

function counts(text: string) {
  const lines = text.split(/\r?\n/);
  return {
    so_dong: lines.length,
    ky_tu_moi_dong: lines.map(codePoints),
    tong_ky_tu: codePoints(text.replace(/\r?\n/g, ' ')),
  };
}

/** One block per page slot, in slot order. */
export function pageBlocks(slots: readonly TextSlot[]): PromptBlock[] {
  const largest = slots.reduce((m, s) => Math.max(m, s.sizeFrac || 0), 0);
  return slots.map((s, i) => ({
    id: `b${i}`,
    vai_tro: guessRole(s, largest),
    mau_goc: s.content,
    ...counts(s.content),
    in_hoa: s.upper,
    tu_xuong_dong: s.wrap,
    ngon_ngu: hasVietnamese(s.content) ? 'vi' : 'en',
    co_chu_xen: s.mixed,
  }));
}

/** One block per text of a sample. */
export function sampleBlocks(spec: SampleSpec): PromptBlock[] {
  const initialGroups = new Set(spec.texts.filter((t) => t.role === 'chu_cai' && t.group).map((t) => t.group));
  return spec.texts.map((t) => {
    const b: PromptBlock = {
      id: t.id,
      vai_tro: t.role,
      mau_goc: t.text,
      ...counts(t.text),
      in_hoa: t.upper,
      tu_xuong_dong: (t.role === 'doan_van' || t.role === 'cau_trich') && codePoints(t.text) > 60,
      ngon_ngu: hasVietnamese(t.text) ? 'vi' : 'en',
      co_chu_xen: t.fx.includes('xen_chu_nghieng') || t.mixWords.length > 0,
    };
    if (t.group && initialGroups.has(t.group)) b.nhom = t.group;
    return b;
  });
}

const CONNECTORS = new Set(['&', 'and', 'of', 'the', 'by', 'in', 'to', 'for', 'with', 'và', 'cùng', 'của', 'x', '+']);

/** Blocks that are never rewritten: signatures and tiny connector words. */
export function keepsTemplateText(block: PromptBlock): boolean {
  if (block.vai_tro === 'chu_ky') return true;
  if (block.nhom || block.vai_tro === 'chu_cai') return false;
  const t = String(block.mau_goc ?? '').trim();
  if (codePoints(t) > 3) return false;
  return !/\p{L}/u.test(t) || CONNECTORS.has(t.toLowerCase());
}

// ---------------------------------------------------------------- shared prompt sections

export const PERSONA =
  'You are a seasoned Art Director and typography expert for editorial magazines, photobooks and wedding branding. Analyse negative space, visual structure and photo style (cinematic, vintage, minimalist, traditional…) and propose text + font categories that fit the layout. No chit-chat.';

const ENGLISH_NOTE =
  'noi_dung stays in ENGLISH. For every block ALSO give nghia_vi = a Vietnamese translation of noi_dung with full diacritics (one short line, only a note for a studio that reads no English — never put Vietnamese in noi_dung).';

const ENGLISH_MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December'];

const firstChars = (text: string, n: number) => Array.from(text.trim()).slice(0, n).join('');
const ymd = (d: Date) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
const signatureOf = (brand: string) => (String(brand ?? '').trim() ? String(brand).trim() : '@VELMAR');

function conceptsRule(n: number): string {
  return (
    `Give ${n} CLEARLY DIFFERENT concepts (phuong_an), each with a short Vietnamese name "ten" ("Cổ điển & Lãng mạn", "Tạp chí hiện đại", "Nghệ thuật & Tối giản"). ` +
    'The concepts must differ in tone of words AND in font choice. phan_tich: 1-2 Vietnamese sentences — where the empty space is and the overall mood of the photos.\n' +
    'For every block give the font CATEGORY (loai_font: serif / didone = luxury, classic, fashion; sans / geometric_sans / condensed = modern, minimal, secondary info; script / handwritten = accents, flowing titles, personal touch) and weight (net). Do not name specific fonts.'
  );
}

function customerContent(content: string): string | null {
  if (!content.trim()) return null;
  return (
    `CUSTOMER CONTENT — the customer typed: """${firstChars(content, 600)}""". ` +
    'Put the words meant for printing (names, a date, a title, a sentence, a quote) VERBATIM (same spelling, same names, same date format) into the blocks whose role fits best: names and main words in tieu_de, a date in ngay_thang or a small label, a sentence in doan_van or cau_trich. ' +
    "A name, a date or a word always stays WHOLE inside ONE block, never cut between two blocks; for these blocks the customer's words win over the length rule. " +
    'A description of mood or idea, or an instruction to the AI ("viết lại thành…", "liên quan đến…", "make it about…"), is followed as the concept or topic and never printed. ' +
    'Write the remaining blocks yourself in the same spirit.'
  );
}

function datesSection(keep: string, today: Date): string {
  const head =
    `DATES: today is ${ymd(today)}. Every date or year printed on the design (date lines, labels, hashtags) must be TODAY's date — replace the day, month and year written on the template or on the current page by today's, keeping exactly the same FORMAT (separators, upper / lower case, month as a word or a number, the same order). Never write a year before ${today.getFullYear()}.`;
  return keep.trim()
    ? `${head} Only dates inside the customer's own words stay exactly as typed: """${firstChars(keep, 400)}""".`
    : `${head} A date the customer typed stays exactly as typed.`;
}

function studioSection(brand: string): string | null {
  const name = stripHandle(brand);
  if (!name) return null;
  return (
    `STUDIO NAME: the studio making this album is "${name}" (handle ${studioHandle(brand)}). ` +
    'Wherever a block carries a studio, brand or photographer name ("by …", "@…", "© …", "PHOTOGRAPHY BY …", a header bar or a signature), write exactly this name in the style of the template (@handle, upper case, "by …"); ' +
    `never translate, abbreviate or change it, and never write any other studio's name — not the template's, not "Velmar" unless it is the name above.`
  );
}

const languagePhrase = (lang: string) => (lang === 'vi' ? 'natural, poetic VIETNAMESE with correct diacritics' : 'natural, elegant ENGLISH');

const joinKeep = (...texts: Array<string | undefined>) =>
  texts
    .map((t) => String(t ?? '').trim())
    .filter(Boolean)
    .join('\n');

// ---------------------------------------------------------------- the rewrite prompt

export interface FillPromptOptions {
  photos: number;
  concept?: string;
  lang: 'vi' | 'en' | string;
  variants: number;
  brand: string;
  own?: string;
  /** The customer's content text (sample wording only). */
  content?: string;
  /** True for the wording of a sample design. */
  fromTemplate?: boolean;
  today?: Date;
}

const TEMPLATE_WORDING =
  'The LAST image is a design TEMPLATE made by another studio for other people (its words are listed in the blocks as mau_goc). ' +
  "Write completely NEW words for THIS couple's shoot — never reuse or translate the template's words, except decorations ([ ] ◇ # | •), brand handles and the date format. " +
  'Whatever the template is about (a menu, a price list, a schedule, an invitation card, a poster for another subject), every new word must be about this couple: love, the wedding, their story and the concept of the shoot. ' +
  'Never write dishes, food, courses, prices, timetables or any other topic of the template; keep only its layout (block roles, line counts, lengths).';

const GROUPS_RULE =
  'Blocks that share the same nhom spell ONE word or phrase in reading order (a big initial-letter block chu_cai plus the remaining letters split over lines in the next block). ' +
  'For such a group write its whole new word or short phrase (a real, natural word for this shoot, 5-12 letters, e.g. "TRONG LÀNH", "FOREVER") into the chu_cai block and an empty string in the other blocks of the group: the application splits it into the initial letter and the rest. ' +
  'Blocks not in a group must each read as a complete natural word or phrase (never a fragment such as "SON BẮT", never repeated syllables such as "BỘ BỘ").';

/** The prompt of a page rewrite or a sample wording. */
export function fillPrompt(blocks: readonly PromptBlock[], o: FillPromptOptions): string {
  const today = o.today ?? new Date();
  const concept = String(o.concept ?? '').trim();
  const content = String(o.content ?? '');
  const lines: Array<string | null> = [
    PERSONA,
    `The first ${o.photos} photos are one wedding / couple shoot. ` +
      (o.fromTemplate ? TEMPLATE_WORDING : 'The LAST image is the album page being designed (its current placeholder text is shown in the blocks list).'),
    GROUPS_RULE,
    '1) Read the concept of the shoot (place, season, mood, styling): one short English phrase (concept) and one Vietnamese phrase (concept_vi).' +
      (concept ? ` The customer describes the concept as: "${concept}" — follow it.` : ''),
    customerContent(content),
    datesSection(joinKeep(concept, content, o.own), today),
    studioSection(o.brand),
    `2) ${conceptsRule(o.variants)} Each concept rewrites EVERY text block below for this shoot. Return every block id in every option.`,
    'FIT RULES (the text must fit the SAME box, never overflow):',
    "- Keep each block's role. Keep the SAME number of lines (so_dong) and about the same characters per line (ky_tu_moi_dong, ±20%). Use \\n for line breaks exactly where lines break.",
    '- Blocks with tu_xuong_dong = true wrap automatically: total characters between 85% and 100% of tong_ky_tu — NEVER longer — and no line breaks.',
    'Spelling: every Vietnamese word must be a real word with correct diacritics — re-read each line before answering.',
    `Language: every block with vai_tro tieu_de, tieu_de_phu, chu_cai, doan_van or cau_trich MUST be in ${languagePhrase(o.lang)} — ALWAYS, even when the template text is in another language (person names stay as they are).`,
    'Small labels (nhan_nho, nhan_doc), header bars (thanh_dau_trang), dates (ngay_thang) and hashtags: Vietnamese when their template text is Vietnamese (ngon_ngu vi), otherwise natural ENGLISH words (never keep Portuguese / Spanish / French or other template words, never mix two languages in one block). Hashtags: no spaces inside a tag, same count per line.',
    'Every line must read as real words a native speaker would write — Vietnamese always with its full diacritics (never "ngong cuoc"), never invented words.',
    'Small labels and hashtags are short decorative words printed ON the design to support it (not social-media posts).',
    `Keep exactly the decorations of the template text: brackets [ ], diamonds ◇, separators | • ·, quotes, line breaks. Do NOT write the studio signature (${signatureOf(o.brand)}) — it is kept unchanged.`,
    'If a block has co_chu_xen = true (some words set in a different italic / script font), choose 1-3 words or short phrases of YOUR text to emphasise the same way and list them in chu_xen (exact words as they appear in noi_dung); otherwise chu_xen = [].',
    'Also give 5 alternative main titles (tieu_de_goi_y) in the same language as the main title.' + (o.lang === 'en' ? `\n${ENGLISH_NOTE}` : ''),
    `Blocks: ${JSON.stringify(blocks.filter((b) => !keepsTemplateText(b)))}`,
  ];
  return lines.filter((l): l is string => l !== null).join('\n');
}

// ---------------------------------------------------------------- the text-ideas prompt

export interface SpacePromptOptions {
  photos: number;
  concept?: string;
  lang: 'vi' | 'en' | string;
  variants: number;
  brand: string;
  existing?: readonly string[];
  own?: string;
  today?: Date;
}

/** The prompt of text ideas for the empty space of a page. */
export function spacePrompt(o: SpacePromptOptions): string {
  const today = o.today ?? new Date();
  const concept = String(o.concept ?? '').trim();
  const existing = o.existing ?? [];
  const month = ENGLISH_MONTHS[today.getMonth()]!.toUpperCase();
  const lines: Array<string | null> = [
    PERSONA,
    `The first ${o.photos} photos are one wedding / couple shoot. The LAST image is the album page (spread) being designed.`,
    'Task: find the EMPTY space on the LAST image (plain background, sky, wall, soft out-of-focus areas, empty page) and place NEW text blocks there, like a magazine / photobook designer.' +
      (concept ? ` The customer describes the concept as: "${concept}".` : ''),
    'Coordinates: box_2d = [ymin, xmin, ymax, xmax] on a 0-1000 scale of the LAST image.',
    datesSection(joinKeep(concept, o.own), today),
    studioSection(o.brand),
    '- vung_cam: boxes of every FACE, person, hands and the important subject on the last image — text must NEVER cover them. Also list existing text on the page.',
    `- ${conceptsRule(o.variants)}`,
    '- Each concept MUST contain these FIVE blocks, in this order (vai_tro): 1) tieu_de = main title; 2) tieu_de_phu = subtitle or small label line; 3) doan_van = a short paragraph of 2-4 lines; ' +
      `4) hashtag = a small supporting word cluster printed on the design, in the style of editorial wedding layouts — e.g. "[ wedding ] ◇ [ photography ] ◇ [ moodboard ]", "WEDDING PHOTOGRAPHY · ${month} ${today.getFullYear()}", "#BLOOMINGLOVE #ETERNALVOWS"; ` +
      `5) chu_ky = the studio signature, noi_dung exactly "${signatureOf(o.brand)}", small, in a corner or along an edge.`,
    '- Box placement: the title goes in the LARGEST empty area; small clusters, labels and the signature go near corners / edges. Each box_2d must lie inside empty space, must not overlap vung_cam or other blocks, and must not cross the middle spine of a two-page spread. Size the box to the text (a title box is wide and short, a paragraph box is narrower and taller).',
    '- noi_dung: write the text WITH line breaks (\\n) already placed so the block has a beautiful shape for its alignment canh: left, center, right, or funnel (centered lines getting shorter, like a funnel / inverted pyramid).',
    '- mau: hex colour that reads well on that area of the photo (light text on dark areas, dark text on light areas).',
    `- Titles and paragraphs in ${languagePhrase(o.lang)}; small labels / dates / hashtag clusters may be English.`,
    '- chu_xen: 1-3 words to set in a script font inside a paragraph if that suits the concept, else [].',
    'Also give 5 alternative main titles (tieu_de_goi_y).' + (o.lang === 'en' ? `\n${ENGLISH_NOTE}` : ''),
    existing.length ? `Text already on the page (do not repeat it, do not cover it): ${JSON.stringify(existing)}` : null,
  ];
  return lines.filter((l): l is string => l !== null).join('\n');
}

// ---------------------------------------------------------------- sample reading

/** The fixed prompt that reads a sample design into a layout spec. */
export const samplePrompt: string = [
  'You are a senior album / magazine layout designer. This is a wedding album page or two-page spread.',
  'Bright red or orange rectangles or circles drawn on top, and dashed or dotted selection outlines, are the user\'s highlight marks or an editor\'s selection box and do NOT belong to the design: ignore their colour and outline, but read the text inside them; a dashed box around a photo is not the photo frame.',
  'Ignore app watermarks and platform logos printed over the image (小红书, TikTok or Instagram handles and the like).',
  'Reverse-engineer it into a precise layout spec so it can be rebuilt with other photos and other words.',
  'Coordinates: box_2d = [ymin, xmin, ymax, xmax] on a 0-1000 scale of the WHOLE image.',
  '- nen: page backgrounds (flat colour, or a full-bleed / background photo).',
  '- o_anh: every photo frame except the background photo; den_trang = true for a black-and-white photo; hinh = the outline of the frame: chu_nhat (plain rectangle), bo_goc (all four corners slightly rounded), vom (arch, top rounded), vom_nguoc (bottom rounded), vien_thuoc (pill), tron (circle), elip (oval).',
  '- chu: every text block, tiny ones included (labels, hashtags, handles, header bars, vertical side labels). One block = one piece of text in ONE typeface and size. ' +
    'Never merge pieces in different typefaces into one word: a big decorative script initial overlapping a word is its own block (vai_tro chu_cai, e.g. the letter "C") and the rest is another block with its real line breaks; a small script word overlapping a title (e.g. "of", "Wedding") is its own block. ' +
    'Blocks that together spell one word or phrase get the same nhom (any short id, e.g. "g1"), otherwise nhom = "". ' +
    'noi_dung = the exact words, line breaks written as \\n; xoay = 90 when the text reads bottom-to-top, -90 when top-to-bottom, else 0; mau = the hex colour of the letters; kieu_font = the typeface in English, at most 15 words; ' +
    'dac_biet = the text effects: chu_long_anh (photo inside the letters), xen_chu_nghieng (some words in another italic or script font), khung_bo_tron (text inside a pill outline), ngoac_vuong (words in square brackets), hinh_thoi_ngan (small diamonds between items), chong_chu (two styles overlapping), chu_logo (custom lettering no font reproduces); ' +
    'chu_xen = the words set in the other font and chu_xen_loai_font its category.',
  '- trang_tri: every non-text graphic element, small ones and ones over the photo included, with its kind: duong_ke (thin rule), hinh_thoi (diamond), khung_vien (outline frame), khung_bo_tron (rounded outline frame), sao_4_canh (four-point sparkle ✦), sao_5_canh (five-point star ★), trai_tim (heart), cham_tron (dot), and hoa_tiet for any other ornament, flower, icon or logo graphic, described in English in mo_ta; mau = its colour. ' +
    'Paper props are ornaments too, each its own hoa_tiet: a paper card / tag / label / torn or deckled-edge paper / sticky note / ticket that text sits on (box = the WHOLE card — it is NOT a background in nen), paper clips, tape, wax seals, stamps, ribbons, signature or ink scribbles, pressed flowers.',
].join('\n');

// ---------------------------------------------------------------- lettering

/** The prompt that draws lines of text in the lettering style of a sample crop. */
export function letteringPrompt(textLines: readonly string[], dark: boolean, style: string, attempt: number): string {
  const c = dark ? 'pure black (#000000)' : 'pure white (#FFFFFF)';
  const lines = [
    `IMAGE 1 is an empty ${c} canvas: draw on it and keep its exact size and flat ${c} background.`,
    'IMAGE 2 is a lettering STYLE sample only (cut from a layout, it may show a photo behind): copy its typeface feel, letter shapes, colours, weight, spacing, ornaments and the size hierarchy between lines. Do NOT copy the words of IMAGE 2, and do NOT copy its photo, people, background or frame.',
    `Style of IMAGE 2 in words: ${style.trim() ? style.trim() : 'the same lettering style as IMAGE 2'}`,
    `Write exactly this text, ${textLines.length} line(s), in this order:`,
    ...textLines.map((t, i) => `Line ${i + 1}${i === 0 ? ' (main)' : ''}: "${t}"`),
    'Vietnamese spelling is critical: every tone mark and vowel mark (á à ả ã ạ ă â ê ô ơ ư đ …) must sit on exactly the same letter as given, and a letter that has no mark in the text must stay plain. Do not drop, add or move any mark, do not translate, do not change capitalisation except when the style is all-uppercase.',
    'Centre the block and let it fill about 90% of the canvas width with small margins.',
    'EVERY letter of EVERY line must be drawn completely inside the canvas — never cut, crop, hide or drop a letter or a word. If a line is long, make the lettering smaller instead.',
    `Only the lettering. Flat ${c} everywhere else: no photo, no texture, no gradient or glow on the background, no frame, no extra words, no logo, no watermark.`,
  ];
  if (attempt >= 2) lines.push('The previous attempt misspelled the Vietnamese marks. Check every letter against the text above before finishing.');
  return lines.join('\n');
}

/** The prompt that reads drawn lettering back and compares it with the expected lines. */
export function proofPrompt(expected: readonly string[]): string {
  return [
    'Proofread this lettering. First spell every word letter by letter exactly as DRAWN (do NOT correct anything, keep every Vietnamese mark drawn on, above or below each letter) and return each line in "lines". ' +
      'Then compare with the EXPECTED text below: ok = true only if every letter and every mark matches (ignore upper / lower case and ornaments).',
    'EXPECTED:',
    ...expected,
  ].join('\n');
}
