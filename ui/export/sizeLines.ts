// What the export dialog computes from its choices: the selection (cover and
// numbered spreads with their file names), the size lines and the largest
// file with its megapixel verdict. Plain functions over the album's records.
import { pagesOf } from '../model/document/model';
import type { Spread } from '../model/document/types';
import { translateUi } from '../i18n';
import { getTemplate } from '../model/templates/model';
import { isSinglePageSize, isSocialSize, parseSizeCm } from '../model/templates/sizes';
import { exportPixelSize, formatCm, formatInt, megapixelVerdict, spreadFileName, type Verdict } from './settings';

export interface SelectedSpread {
  spread: Spread;
  /** "Bia" for the cover, else the spread's number with two digits. */
  name: string;
  cover: boolean;
}

export interface SelectionInput {
  spreads: readonly Spread[];
  /** Numbers of the numbered spreads (1 … count), or null when the range does not parse. */
  numbers: number[] | null;
  includeCover: boolean;
}

/** The cover (the first spread marked as one) and the other spreads numbered 1 … count in album order. */
export function numberedSpreads(spreads: readonly Spread[]): { cover: Spread | null; numbered: Spread[] } {
  const coverIndex = spreads.findIndex((s) => s.isCover);
  return { cover: coverIndex >= 0 ? spreads[coverIndex]! : null, numbered: spreads.filter((_, i) => i !== coverIndex) };
}

/** The spreads to export in order, cover first; null when the numbers are not valid. */
export function selectionOf({ spreads, numbers, includeCover }: SelectionInput): SelectedSpread[] | null {
  if (!numbers) return null;
  const { cover, numbered } = numberedSpreads(spreads);
  const out: SelectedSpread[] = [];
  if (includeCover && cover) out.push({ spread: cover, name: spreadFileName(true, 0), cover: true });
  for (const n of numbers) {
    const s = numbered[n - 1];
    if (s) out.push({ spread: s, name: spreadFileName(false, n), cover: false });
  }
  return out;
}

export interface SizeLine {
  label: string;
  text: string;
}

export interface SizeSummary {
  lines: SizeLine[];
  /** The largest file's megapixels (bleed included) and its verdict. */
  mp: number;
  verdict: Verdict;
}

export interface SizeInput {
  selection: readonly SelectedSpread[];
  size: string | null;
  dpi: number;
  bleedMm: number;
  /** The files are single pages of split spreads. */
  splitPages: boolean;
}

/** The size lines of a selection (each distinct line once, in first-seen order), and its largest file. */
export function sizeSummary({ selection, size, dpi, bleedMm, splitPages }: SizeInput): SizeSummary | null {
  const pageCm = parseSizeCm(size);
  if (!pageCm || !selection.length) return null;
  const single = isSinglePageSize(size);
  const social = isSocialSize(size);
  const split = splitPages && !single;
  const seen = new Set<string>();
  const lines: SizeLine[] = [];
  let mp = 0;
  for (const item of selection) {
    const pages = single ? 1 : pagesOf(item.spread, getTemplate(item.spread.templateId)?.ratioWH ?? 2, size);
    const withBleed = exportPixelSize({ pageCm, pages, dpi, bleedMm, splitPages: split });
    const trim = exportPixelSize({ pageCm, pages, dpi, bleedMm: 0, splitPages: split });
    const label = translateUi(item.cover ? 'Cover' : split ? 'Page' : 'Spread');
    const px = { pw: formatInt(withBleed.wPx), ph: formatInt(withBleed.hPx), dpi };
    const text = social
      ? translateUi('{pw} × {ph} px · {dpi} DPI', px)
      : bleedMm > 0
        ? translateUi('{w} × {h} cm + {mm} mm bleed = {bw} × {bh} cm · {pw} × {ph} px · {dpi} DPI', {
            ...px,
            w: formatCm(trim.wCm),
            h: formatCm(trim.hCm),
            mm: bleedMm,
            bw: formatCm(withBleed.wCm),
            bh: formatCm(withBleed.hCm),
          })
        : translateUi('{w} × {h} cm · {pw} × {ph} px · {dpi} DPI', { ...px, w: formatCm(trim.wCm), h: formatCm(trim.hCm) });
    const key = `${label}\u0000${text}`;
    if (!seen.has(key)) {
      seen.add(key);
      lines.push({ label, text });
    }
    mp = Math.max(mp, (withBleed.wPx * withBleed.hPx) / 1_000_000);
  }
  return { lines, mp, verdict: megapixelVerdict(mp) };
}
