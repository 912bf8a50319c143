// The built-in catalogues put together for the template model: the album
// layouts of the two main sizes, the generated set of every other size, the
// page layouts on a two-page stage, the covers and the older basics. Each
// generated family is made once per size (or size and stage) and kept.
import { coverLayouts, olderBasics } from './basics';
import { installBuiltinCatalogues, type BuiltinCatalogues } from './builtins';
import { dedupe } from './catalogueKit';
import { generatePages, pageDesignsForStage, type PageStage } from './pageGenerator';
import { isSinglePageSize, parseSizeCm } from './sizes';
import { generateSpreads } from './spreadGenerator';
import type { Template } from './types';

const smart = new Map<string, Template[]>();
const staged = new Map<string, Template[]>();

/** The generated layouts of a size: single pages for a single-page size, else spreads. */
export function smartBasicsFor(size: string): Template[] {
  const hit = smart.get(size);
  if (hit) return hit;
  const page = parseSizeCm(size);
  if (!page) return [];
  const made = isSinglePageSize(size) ? dedupe(generatePages(page.w / page.h, size)) : dedupe(generateSpreads((2 * page.w) / page.h, size));
  smart.set(size, made);
  return made;
}

/** The page layouts of a two-page size on a one-page cover ("c1"), a two-page cover ("c2") or a right page ("r"). */
export function socialBasicsForStage(size: string, stage: PageStage): Template[] {
  if (isSinglePageSize(size)) return [];
  const page = parseSizeCm(size);
  if (!page) return [];
  const key = `${size}|${stage}`;
  let list = staged.get(key);
  if (!list) staged.set(key, (list = pageDesignsForStage(page.w / page.h, size, stage)));
  return list;
}

const STAGES: ReadonlySet<string> = new Set(['c1', 'c2', 'r']);

/** A generated built-in by its id, which names its family, its size and, for page layouts on a stage, the stage. */
function generate(id: string): Template | undefined {
  const parts = id.split('/');
  if (parts.length === 4 && parts[0] === 'sb' && STAGES.has(parts[2]!))
    return socialBasicsForStage(parts[1]!, parts[2] as PageStage).find((t) => t.id === id);
  if (parts.length !== 3) return undefined;
  return smartBasicsFor(parts[1]!).find((t) => t.id === id);
}

let made: BuiltinCatalogues | null = null;

export function builtinCatalogues(): BuiltinCatalogues {
  if (!made)
    made = {
      basics: olderBasics(),
      templates: [...dedupe(generateSpreads(2, '30x30')), ...dedupe(generateSpreads(50 / 35, '25x35'))],
      covers: coverLayouts(),
      generate,
      smartBasicsFor,
      coverPageFits: (size, pages) => socialBasicsForStage(size, pages === 1 ? 'c1' : 'c2'),
    };
  return made;
}

/** Makes the built-ins the layouts the template model offers (made when first asked for). */
export function installBuiltins(): void {
  installBuiltinCatalogues(builtinCatalogues);
}
