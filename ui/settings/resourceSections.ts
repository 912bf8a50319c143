// What the two resource groups of the settings screen share: one busy key
// (while anything runs, every button of both groups waits), one message line
// and one progress bar under them, and the texts they report. The settings
// screen mounts SoftwareResourcesSection, MyResourcesSection and
// ResourceSectionStatus; the work itself is the library boot's, the design
// library's and Mine's.
import { create } from 'zustand';
import { translateUi } from '../i18n';
import type { SettingsStatus } from './PackDownload';
import { categoriesOf, elementCategories } from '../stores/library/library';

const tr = translateUi;

export type BusyKey = 'layout' | 'typo' | 'sync-layout' | 'sync-typo' | 'sync-element' | 'font';
export type FolderKind = 'layout' | 'typo' | 'element';

export interface ResourceSectionState {
  busyKey: string | null;
  message: string;
  progress: { done: number; total: number } | null;
}

export const useResourceSection = create<ResourceSectionState>()(() => ({ busyKey: null, message: '', progress: null }));

/** The section state as the store's pack download reports into it. */
export const sectionStatus: SettingsStatus = {
  setBusy: (busyKey) => useResourceSection.setState({ busyKey }),
  setProgress: (progress) => useResourceSection.setState({ progress }),
  setMessage: (message) => useResourceSection.setState({ message }),
};

/** "{n} items · {g} groups: {names}" (typos, elements alike), or "Not loaded" without items. */
export function folderCounts(kind: FolderKind, items: readonly { category: string }[]): string {
  if (!items.length) return tr('Not loaded');
  const cats = kind === 'element' ? elementCategories(items) : categoriesOf(items);
  const text = kind === 'layout' ? '{n} items · {g} groups: {names}' : kind === 'typo' ? '{n} typos · {g} groups: {names}' : '{n} elements · {g} groups: {names}';
  return tr(text, { n: items.length, g: cats.length, names: cats.join(', ') });
}

/** Runs one section action under a busy key (none for actions that hold nothing up); nothing starts while another runs. */
export async function runBusy(key: BusyKey | null, work: () => Promise<void>): Promise<void> {
  if (useResourceSection.getState().busyKey) return;
  if (key) useResourceSection.setState({ busyKey: key });
  try {
    await work();
  } finally {
    if (key) useResourceSection.setState({ busyKey: null });
  }
}

export const say = (message: string) => useResourceSection.setState({ message });
