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
