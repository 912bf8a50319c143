// The built-in layout families the application ships. The generators that
// fill them live with the built-in catalogues (catalogues.ts, installed at
// start); until those are installed the families are empty and only library
// and custom layouts are offered.
import type { Template } from './types';

export interface BuiltinCatalogues {
  /** Older hand-made basics, kept for look-ups by id. */
  basics: Template[];
  /** The album layouts offered for the sizes they are made for. */
  templates: Template[];
  covers: Template[];
  /** Generates a built-in of a generated family ("sm/", "ss/", "sf/", "sc/", "sb/") by its id. */
  generate: (id: string) => Template | undefined;
  /** The generated smart set of a size without layouts of its own. */
  smartBasicsFor: (size: string) => Template[];
  /** Page layouts fitted to the right page of a cover. */
  coverPageFits: (size: string, pages: number) => Template[];
}

const empty: BuiltinCatalogues = {
  basics: [],
  templates: [],
  covers: [],
  generate: () => undefined,
  smartBasicsFor: () => [],
  coverPageFits: () => [],
};

let current: BuiltinCatalogues = empty;
// Catalogues given as a maker are made on first use, so that drawing them
// costs the window's start nothing.
let maker: (() => Partial<BuiltinCatalogues>) | null = null;
const generated = new Map<string, Template>();

export function installBuiltinCatalogues(c: Partial<BuiltinCatalogues> | (() => Partial<BuiltinCatalogues>) | null): void {
  maker = typeof c === 'function' ? c : null;
  current = c && typeof c !== 'function' ? { ...empty, ...c } : empty;
  generated.clear();
}

export function builtins(): BuiltinCatalogues {
  if (maker) {
    const make = maker;
    maker = null;
    current = { ...empty, ...make() };
  }
  return current;
}

const GENERATED_FAMILY = /^s[mbfsc]\//;

/**
 * A generated built-in, made once per id and kept. An id names its family
 * and size, so an album reopened on a size not offered yet still finds its
 * layouts.
 */
export function generatedBuiltin(id: string): Template | undefined {
  const hit = generated.get(id);
  if (hit) return hit;
  if (!GENERATED_FAMILY.test(id)) return undefined;
  const made = builtins().generate(id);
  if (made) generated.set(id, made);
  return made;
}

/** Records generated layouts (the smart sets) so look-ups by id find them. */
export function rememberGenerated(list: Template[]): void {
  for (const t of list) if (!generated.has(t.id)) generated.set(t.id, t);
}
