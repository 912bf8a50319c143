// The store items an album's spreads use (layouts, typography presets and
// elements whose ids are store ids) must be on disk before they are printed.
//
// This is the one place the export asks the content store's client for
// them. That client is not in the window yet: until it installs itself here
// with `setExportStoreClient` (its `khoEnabled`, `ensureKhoItems` and
// `khoErrorText`), every item counts as on disk, as everywhere else in the UI.
import type { Spread } from '../document/types';
import { translateUi } from '../i18n';

export type StoreItemKind = 'layout' | 'typo' | 'element';

export interface ExportStoreClient {
  /** Store mode is on. */
  enabled(): boolean;
  /** Makes the items available; resolves to the failures. */
  ensure(kind: StoreItemKind, ids: string[], o: { label?: string; quiet: boolean }): Promise<Array<{ id: string; error: string }>>;
  /** The user's text of a store error code. */
  errorText(code: string): string;
}

let client: ExportStoreClient | null = null;

export function setExportStoreClient(c: ExportStoreClient | null): void {
  client = c;
}

const distinct = (ids: Iterable<string | undefined>) => [...new Set([...ids].filter((id): id is string => !!id))];

/** The ids of each kind the spreads use. */
export function storeIdsOf(spreads: readonly Spread[]): Record<StoreItemKind, string[]> {
  return {
    layout: distinct(spreads.map((s) => s.templateId)),
    typo: distinct(spreads.flatMap((s) => (s.typos ?? []).map((t) => t.typoId))),
    element: distinct(spreads.flatMap((s) => (s.elements ?? []).map((e) => e.elementId))),
  };
}

/** Fetches what the spreads use from the store; rejects with the text to show when any item fails. */
export async function ensureExportStoreItems(spreads: readonly Spread[]): Promise<void> {
  const c = client;
  if (!c || !c.enabled()) return;
  const label = translateUi('Downloading templates for export');
  const ids = storeIdsOf(spreads);
  const fails: Array<{ id: string; error: string }> = [];
  for (const kind of ['layout', 'typo', 'element'] as const) {
    if (ids[kind].length) fails.push(...(await c.ensure(kind, ids[kind], { label, quiet: true })));
  }
  if (!fails.length) return;
  const code = fails[0]!.error.replace(/^Error:\s*/, '');
  throw new Error(translateUi("Couldn't download {n} template(s) needed for printing. {why}", { n: fails.length, why: c.errorText(code) }));
}

/** Fetches a design's store presets and elements quietly; what fails is drawn as far as it can be. */
export async function ensureDesignStoreItems(spread: Spread): Promise<void> {
  const c = client;
  if (!c || !c.enabled()) return;
  const ids = storeIdsOf([spread]);
  for (const kind of ['element', 'typo'] as const) {
    if (ids[kind].length) await c.ensure(kind, ids[kind], { quiet: true }).catch(() => []);
  }
}
