// Web fonts for the font finders: a font name cleaned of its Vietnamese
// foundry prefix and style word, a web font previewed in the page, and a
// web font installed into the font library.
import { core, type WebFont } from '../../commands/commands';
import { addFontFolder, userFontFolders } from '../../stores/fonts/folders';
import { recheckHealthFonts, reindexFonts } from '../../stores/fonts/loading';

export type { WebFont };

/** A web font with the face that previews it and the weight previewed. */
export interface WebCandidate extends WebFont {
  preview: string;
  weight: number;
}

const PREFIX = /^(svn|utm|vnf|iciel|fs|mtd|nvn|vn|1ftv|hp)[-_\s]+/i;
const STYLE = /[-_\s]?(regular|italic|bold|light|medium|thin|black|semibold|extrabold|extralight|book|roman)$/i;

/** "SVN-Riesling" → "Riesling": foundry prefix and style word off, words apart. */
export function cleanFontName(name: string): string {
  return String(name ?? '')
    .trim()
    .replace(PREFIX, '')
    .replace(STYLE, '')
    .replace(/(\p{Ll})(\p{Lu})/gu, '$1 $2')
    .replace(/[-_]+/g, ' ')
    .trim();
}

/** The weight closest to 400 (the first on ties; 400 for none). */
export function previewWeight(weights: readonly number[]): number {
  let best = weights[0] ?? 400;
  for (const w of weights) if (Math.abs(w - 400) < Math.abs(best - 400)) best = w;
  return best;
}

/** Fetches the family at its preview weight and registers it as a face of its own; nothing on any failure. */
export async function previewWebFont(font: WebFont): Promise<WebCandidate | null> {
  try {
    const weight = previewWeight(font.weights ?? []);
    const got = await core.webfont_fetch({ family: font.family, weight, italic: false });
    const preview = `__vrpv ${font.family}`;
    const face = new FontFace(preview, `url("${got.dataUri.replace(/["\\\n]/g, (c) => encodeURIComponent(c))}")`);
    await face.load();
    document.fonts.add(face);
    return { ...font, preview, weight };
  } catch {
    return null;
  }
}

/** Installs the web font, adds its folder to the font folders and scans them again. */
export async function installWebFont(font: WebCandidate): Promise<void> {
  const folder = await core.webfont_install({ family: font.family, weight: font.weight, italic: false });
  if (!userFontFolders().includes(folder)) addFontFolder(folder);
  await reindexFonts();
  await recheckHealthFonts(true);
}
