// Album size ids: "WxH" in centimetres per page of a two-page spread, or a
// single page when the id ends in "cm" or "px".

export const SOCIAL_ANY = 'social';
export const PSC_SIZE = 'psc';
export const MOCKUP_SIZE = 'mockup';
export const COMMON_PHOTO_ASPECTS = [2 / 3, 3 / 4, 3 / 2, 4 / 3];

const PX_PER_CM = 96 / 2.54;
const NUM = '(\\d+(?:\\.\\d+)?|\\.\\d+)';

export function isSinglePageSize(size: string | null | undefined): boolean {
  if (!size) return false;
  const s = size.trim().toLowerCase();
  return s.endsWith('px') || s.endsWith('cm');
}

export function isSocialSize(size: string | null | undefined): boolean {
  return !!size && size.trim().toLowerCase().endsWith('px');
}

export function isStandeeSize(size: string | null | undefined): boolean {
  return !!size && /\dcm$/i.test(size.trim());
}

export function parseSizePx(size: string | null | undefined): { w: number; h: number } | null {
  if (!size) return null;
  const m = new RegExp(`^${NUM}\\s*x\\s*${NUM}\\s*px$`, 'i').exec(size.trim());
  if (!m) return null;
  const w = Number(m[1]);
  const h = Number(m[2]);
  return w > 0 && h > 0 ? { w, h } : null;
}

export function parseSizeCm(size: string | null | undefined): { w: number; h: number } | null {
  if (!size) return null;
  const px = parseSizePx(size);
  if (px) return { w: px.w / PX_PER_CM, h: px.h / PX_PER_CM };
  const m = new RegExp(`^${NUM}\\s*x\\s*${NUM}\\s*(?:cm)?$`, 'i').exec(size.trim());
  if (!m) return null;
  const w = Number(m[1]);
  const h = Number(m[2]);
  return w > 0 && h > 0 ? { w, h } : null;
}

/** The stage a layout fills on an album size, in centimetres. */
export function spreadCmFor(layout: { ratioWH?: number } | null | undefined, size: string | null | undefined) {
  const page = parseSizeCm(size);
  if (!page) return null;
  if (isSinglePageSize(size)) return page;
  const ratio = layout?.ratioWH ?? 2;
  return ratio >= 1 ? { w: page.w * 2, h: page.h } : page;
}

/** An offered album size: its id, its name and its dimensions as shown (and the aspect for social sizes). */
export interface SizePreset {
  id: string;
  name: string;
  dims: string;
  ratio?: string;
}

export const ALBUM_SIZES: readonly SizePreset[] = [
  { id: '30x30', name: 'Album vuông · 30 × 30 cm', dims: '30 × 30 cm' },
  { id: '25x35', name: 'Album dọc · 25 × 35 cm', dims: '25 × 35 cm' },
  { id: '25x38', name: 'Album dọc · 25 × 38 cm', dims: '25 × 38 cm' },
  { id: '30x45', name: 'Album dọc · 30 × 45 cm', dims: '30 × 45 cm' },
];

export const SOCIAL_SIZES: readonly SizePreset[] = [
  { id: '1080x1080px', ratio: '1:1', name: 'Instagram · Vuông', dims: '1080 × 1080 px' },
  { id: '1080x1350px', ratio: '4:5', name: 'Instagram · Bài đăng dọc', dims: '1080 × 1350 px' },
  { id: '1080x1440px', ratio: '3:4', name: 'Instagram · Dọc 3:4', dims: '1080 × 1440 px' },
  { id: '1080x1920px', ratio: '9:16', name: 'Story / Reel / TikTok', dims: '1080 × 1920 px' },
  { id: '1200x1200px', ratio: '1:1', name: 'Facebook · Bài đăng', dims: '1200 × 1200 px' },
  { id: '1640x924px', ratio: '≈16:9', name: 'Facebook · Ảnh bìa', dims: '1640 × 924 px' },
  { id: '1000x1500px', ratio: '2:3', name: 'Pinterest', dims: '1000 × 1500 px' },
  { id: '1280x720px', ratio: '16:9', name: 'YouTube · Thumbnail', dims: '1280 × 720 px' },
];

export const STANDEE_SIZES: readonly SizePreset[] = [
  { id: '60x120cm', name: 'Standee · 60 × 120 cm', dims: '60 × 120 cm' },
  { id: '80x160cm', name: 'Standee · 80 × 160 cm', dims: '80 × 160 cm' },
  { id: '80x200cm', name: 'Standee · 80 × 200 cm', dims: '80 × 200 cm' },
];
