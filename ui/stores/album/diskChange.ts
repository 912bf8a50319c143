// What this window does about the other side of "one album, one window":
// a save the core stopped because another program changed the file brings
// up the choice (reload theirs, keep mine with theirs kept in the backups,
// or save mine as a copy), and an album no tab shows any more is let go so
// that another window may open it.
import { core } from '../../commands/commands';
import { fileNameOf } from '../../model/document/photoFolder';
import { openProject, saveAsCopy } from './projectFiles';
import { useProject } from './projectStore';
import { saveNow } from './saving';
import { useTabs } from './tabs';

/** The user's answer to a change on disk. */
export type DiskChangeChoice = 'reload' | 'mine' | 'copy';

/** Asks the user, naming the album, whose version goes on. */
export type AskDiskChange = (name: string) => Promise<DiskChangeChoice>;

const asking = new Set<string>();

/** Carries out the user's answer for the album at `path`. */
export async function answerDiskChange(path: string, choice: DiskChangeChoice): Promise<void> {
  if (useProject.getState().path !== path) return;
  if (choice === 'reload') {
    await openProject(path);
  } else if (choice === 'mine') {
    await core.album_keep_mine({ path });
    await saveNow();
  } else {
    await saveAsCopy();
  }
}

/** A failed save of `path`: when the file changed on disk, asks the user what goes on. */
export async function checkFailedSave(path: string, ask: AskDiskChange): Promise<void> {
  if (asking.has(path)) return;
  asking.add(path);
  try {
    if (!(await core.album_changed({ path }).catch(() => false))) return;
    const choice = await ask(fileNameOf(path));
    await answerDiskChange(path, choice);
  } finally {
    asking.delete(path);
  }
}

/** The albums this window has open: every tab's and the one on screen. */
function openPaths(): Set<string> {
  const paths = new Set(useTabs.getState().tabs.map((t) => t.path));
  const p = useProject.getState().path;
  if (p) paths.add(p);
  return paths;
}

/** Starts watching, asking the user through `ask` (the window's question); answers the stopper. */
export function watchDiskChanges(ask: AskDiskChange): () => void {
  let open = openPaths();
  const letGo = () => {
    const now = openPaths();
    for (const p of open) if (!now.has(p)) void core.album_release({ path: p }).catch(() => {});
    open = now;
  };
  const offProject = useProject.subscribe((s, prev) => {
    if (s.saveState === 'error' && prev.saveState !== 'error' && s.path) void checkFailedSave(s.path, ask).catch(() => {});
    if (s.path !== prev.path) letGo();
  });
  const offTabs = useTabs.subscribe(letGo);
  return () => {
    offProject();
    offTabs();
  };
}

/** Test helper. */
export function resetDiskChangesForTests(): void {
  asking.clear();
}
