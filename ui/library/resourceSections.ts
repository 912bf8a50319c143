// What the two resource groups of the settings screen share: one busy key
// (while anything runs, every button of both groups waits), one message line
// and one progress bar under them, and the texts they report. The settings
// screen mounts SoftwareResourcesSection, MyResourcesSection and
// ResourceSectionStatus; the work itself is the library boot's, the design
// library's and Mine's.
import { create } from 'zustand';
import { useAlbum } from '../document/albumStore';
import { translateUi } from '../i18n';
import { downloadPack, type PackResult } from './boot';
import { categoriesOf, elementCategories } from './library';

const tr = translateUi;

export type BusyKey = 'layout' | 'typo' | 'sync-layout' | 'sync-typo' | 'sync-element' | 'font';
export type PackKind = 'layout' | 'typo' | 'element';

export interface ResourceSectionState {
  busyKey: BusyKey | null;
  message: string;
  progress: { done: number; total: number } | null;
}

export const useResourceSection = create<ResourceSectionState>()(() => ({ busyKey: null, message: '', progress: null }));

/** A failure's text as the user reads it: without a leading "Error:" and the blanks after it. */
export function errorCode(e: unknown): string {
  return (e instanceof Error ? e.message : String(e)).replace(/^Error:\s*/, '');
}

/** "{n} items · {g} groups: {names}", or "Not loaded" without items. */
export function folderCounts(kind: PackKind, items: readonly { category: string }[]): string {
  if (!items.length) return tr('Not loaded');
  const cats = kind === 'element' ? elementCategories(items) : categoriesOf(items);
  const text = kind === 'layout' ? '{n} items · {g} groups: {names}' : kind === 'typo' ? '{n} typos · {g} groups: {names}' : '{n} elements · {g} groups: {names}';
  return tr(text, { n: items.length, g: cats.length, names: cats.join(', ') });
}

/** What a finished pack download reports. */
export function packResultText(r: PackResult): string {
  if (!r.downloaded && !r.removed) return tr('Pack is up to date ({n} files).', { n: r.kept });
  return tr('Pack updated: {down} new, {removed} removed, {kept} kept.', { down: r.downloaded, removed: r.removed, kept: r.kept });
}

const PACK_LABEL: Record<PackKind, string> = {
  layout: 'Downloading layout pack',
  typo: 'Downloading typo pack',
  element: 'Downloading element pack',
};

/** Runs one section action under a busy key; the busy key is cleared however it ends. */
export async function runBusy(key: BusyKey, work: () => Promise<void>): Promise<void> {
  if (useResourceSection.getState().busyKey) return;
  useResourceSection.setState({ busyKey: key });
  try {
    await work();
  } finally {
    useResourceSection.setState({ busyKey: null });
  }
}

export const say = (message: string) => useResourceSection.setState({ message });

/** Downloads or updates a kind's pack with progress in the section and in the window's pack-sync line. */
export function syncPack(kind: PackKind): Promise<void> {
  return runBusy(`sync-${kind}`, async () => {
    const label = tr(PACK_LABEL[kind]);
    const album = useAlbum.getState();
    useResourceSection.setState({ message: '', progress: { done: 0, total: 0 } });
    album.setPackSync({ label, done: 0, total: 0 });
    try {
      const r = await downloadPack(kind, (done, total) => {
        useResourceSection.setState({ progress: { done, total } });
        useAlbum.getState().setPackSync({ label, done, total });
      });
      say(packResultText(r));
    } catch (e) {
      say(`${tr('Update error:')} ${errorCode(e)}`);
    } finally {
      useResourceSection.setState({ progress: null });
      useAlbum.getState().setPackSync(null);
    }
  });
}
