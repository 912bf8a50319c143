// What the layouts and templates area uses of areas that join the window on
// their own: the content store (its designs, the presets and elements a
// store design needs, its featured layouts, loading the album's store
// layouts after Auto Design) and the project files (making a new album the
// open project). Each area installs its routines here; until then a design
// counts as the user's own, nothing is featured, and starting an album from
// a template is not offered.
import type { CreateOptions } from '../stores/album/albumStore';

export interface StoreDesign {
  id: string;
  category: string;
}

export interface TemplateHooks {
  /** The store design a file belongs to, or null for the user's own files. */
  designOfPath(path: string): StoreDesign | null;
  /** Makes the store presets and elements a design uses available. */
  ensureDesignResources(typoIds: string[], elementIds: string[]): Promise<unknown>;
  /** Loads the store layouts the album uses (after Auto Design). */
  prefetchAlbumTemplates(): Promise<unknown>;
  /** The featured rank of a store layout (smaller first), if it has one. */
  featuredRank(id: string): number | undefined;
  /**
   * Makes the album in the album store the project at `path`: named, its
   * undo history cleared, saved at once and listed among the recent files.
   */
  adoptProject: ((path: string, name: string, size: string | null) => Promise<unknown>) | null;
  /** Starts a new album project in a tab (asks where to save); true when it was made. */
  createProject: ((name: string, size: string, spreads: number, options: CreateOptions) => Promise<boolean>) | null;
  /** Parks the open album in its tab before another one starts. */
  parkActive(): Promise<unknown>;
}

const defaults: TemplateHooks = {
  designOfPath: () => null,
  ensureDesignResources: () => Promise.resolve(),
  prefetchAlbumTemplates: () => Promise.resolve(),
  featuredRank: () => undefined,
  adoptProject: null,
  createProject: null,
  parkActive: () => Promise.resolve(),
};

let hooks: TemplateHooks = defaults;

export function installTemplateHooks(h: Partial<TemplateHooks>): void {
  hooks = { ...hooks, ...h };
}

export function templateHooks(): TemplateHooks {
  return hooks;
}

/** Test helper. */
export function resetTemplateHooksForTests(): void {
  hooks = defaults;
}
