// Editing a layout's or preset's source PSD in the external editor and
// rebuilding the item each time the user saves it. Mine's layouts are
// rebuilt by the core's PSD template import; pack items need the pack
// builder, which this edition refuses, so they end in the error state.
import { create } from 'zustand';
import { useAlbum } from '../stores/album/albumStore';
import { fileMtimeMs, openInEditor } from '../stores/import/importClient';
import { core } from '../commands/commands';
import { readStored, STORAGE_KEYS } from '../platform/webStorage';
import { forgetLibraryTemplate } from '../model/templates/model';
import { loadUserLibrary } from '../stores/library/mine';
import type { LibraryItem, TypoItem } from '../stores/library/wrappers';

export const POLL_MS = 2000;
export const WATCH_MS = 3_600_000;
/** Used when no builder folder is set: without the builder, pack items are opened but not watched. */
export const DEFAULT_BUILDER_DIR = '/usr/share/velmar-design-album/builder';

export interface BuildTarget {
  kind: 'layout' | 'typo';
  id: string;
  rawId: string;
  source: string;
  outDir: string;
  user?: true;
}

export type BuildState = 'watching' | 'building' | 'done' | 'error';

export interface BuilderState {
  state: Record<string, { s: BuildState; msg?: string }>;
  ver: Record<string, number>;
  set(id: string, s: BuildState, msg?: string): void;
  bump(id: string): void;
}

export const useBuilder = create<BuilderState>()((set) => ({
  state: {},
  ver: {},
  set: (id, s, msg) => set((st) => ({ state: { ...st.state, [id]: msg === undefined ? { s } : { s, msg } } })),
  bump: (id) => set((st) => ({ ver: { ...st.ver, [id]: (st.ver[id] ?? 0) + 1 } })),
}));

export const builderDir = () => readStored(STORAGE_KEYS.builderDir) || DEFAULT_BUILDER_DIR;

const folderOf = (path: string) => {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return cut < 0 ? '' : path.slice(0, cut);
};
const afterFirstSlash = (id: string) => id.slice(id.indexOf('/') + 1);

/** The rebuild target of a library or Mine layout, or null when it has no source PSD. */
export function layoutTarget(layout: LibraryItem): BuildTarget | null {
  if (!layout.sourcePath) return null;
  const user = layout.id.startsWith('me/');
  const t: BuildTarget = {
    kind: 'layout',
    id: layout.id,
    rawId: user ? layout.id.slice(layout.id.lastIndexOf('/') + 1) : afterFirstSlash(layout.id),
    source: layout.sourcePath,
    outDir: folderOf(layout.jsonPath),
  };
  if (user) t.user = true;
  return t;
}

/** The rebuild target of a pack preset, or null when it has no source PSD. */
export function typoTarget(typo: TypoItem): BuildTarget | null {
  if (!typo.sourcePath) return null;
  return { kind: 'typo', id: typo.id, rawId: afterFirstSlash(typo.id), source: typo.sourcePath, outDir: folderOf(typo.previewPath) };
}

const errText = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** Rebuilds an item from its PSD once. */
export async function rebuildTarget(t: BuildTarget): Promise<void> {
  const b = useBuilder.getState();
  b.set(t.id, 'building');
  try {
    if (t.user) {
      await core.import_psd_layout({ psd: t.source, outDir: t.outDir, id: t.rawId });
      forgetLibraryTemplate(t.id);
      await loadUserLibrary();
      useAlbum.getState().refreshTemplateUse(t.id);
    } else {
      await core.rebuild_pack_item({ builderDir: builderDir(), kind: t.kind, psd: t.source, outDir: t.outDir, id: t.rawId });
    }
    b.bump(t.id);
    b.set(t.id, 'done');
  } catch (e) {
    b.set(t.id, 'error', errText(e));
  }
}

const watching = new Set<string>();

/**
 * Opens the source PSD in the external editor and, for an hour, rebuilds the
 * item each time a saved PSD's modification time holds still over two polls.
 * Fails when the editor cannot be opened.
 */
export async function watchAndRebuild(t: BuildTarget): Promise<void> {
  await openInEditor(t.source);
  if (!t.user) {
    const ok = await core.resource_builder_ok({ builderDir: builderDir() }).catch(() => false);
    if (!ok) return;
  }
  if (watching.has(t.id)) return;
  watching.add(t.id);
  useBuilder.getState().set(t.id, 'watching');
  let last = await fileMtimeMs(t.source).catch(() => 0);
  let candidate = 0;
  const deadline = Date.now() + WATCH_MS;
  const poll = async () => {
    if (Date.now() > deadline) {
      watching.delete(t.id);
      return;
    }
    const m = await fileMtimeMs(t.source).catch(() => last);
    if (m !== last && m === candidate) {
      last = m;
      candidate = 0;
      await rebuildTarget(t);
    } else if (m !== last) {
      candidate = m;
    }
    setTimeout(() => void poll(), POLL_MS);
  };
  setTimeout(() => void poll(), POLL_MS);
}

/** Test helper: forgets every watch (their timers end at their next poll). */
export function resetBuilderForTests(): void {
  watching.clear();
  useBuilder.setState({ state: {}, ver: {} });
}
