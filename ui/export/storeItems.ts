// The store items an album's spreads use (layouts, typography presets and
// elements whose ids are store ids) must be on disk before they are printed;
// this is where the export asks the content store's client for them.
import type { Spread } from '../model/document/types';
import { translateUi } from '../i18n';
import { ensureKhoItems, failureCode, khoEnabled, khoErrorText } from '../stores/store/client';

export type StoreItemKind = 'layout' | 'typo' | 'element';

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
  if (!khoEnabled()) return;
  const label = translateUi('Downloading templates for export');
  const ids = storeIdsOf(spreads);
  const fails: Array<{ id: string; error: string }> = [];
  for (const kind of ['layout', 'typo', 'element'] as const) {
    if (ids[kind].length) fails.push(...(await ensureKhoItems(kind, ids[kind], { label, quiet: true })));
  }
  if (!fails.length) return;
  throw new Error(translateUi("Couldn't download {n} template(s) needed for printing. {why}", { n: fails.length, why: khoErrorText(failureCode(fails[0]!.error)) }));
}

/** Fetches a design's store presets and elements quietly; what fails is drawn as far as it can be. */
export async function ensureDesignStoreItems(spread: Spread): Promise<void> {
  if (!khoEnabled()) return;
  const ids = storeIdsOf([spread]);
  for (const kind of ['element', 'typo'] as const) {
    if (ids[kind].length) await ensureKhoItems(kind, ids[kind], { quiet: true }).catch(() => []);
  }
}
