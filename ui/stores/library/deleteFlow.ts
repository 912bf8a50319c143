// Deleting a library item: nothing is removed from disk; the item's files
// move into the pending-deletion folder beside its library, from which the
// user can copy them back.
import { translateUi } from '../../i18n';
import { ask, message } from '../../platform/bridge';
import { useElements, useLibrary, useTypos, type LibraryItem } from './library';
import { deletePackItem, savedElementFolder, savedLayoutLibrary, savedTypoLibrary, trashRootOf, userRoot } from './wrappers';

/** Asks before deleting; true when the user agreed. */
export function confirmDeleteResource(what: string): Promise<boolean> {
  return ask(
    translateUi('Delete {what}? Its files are moved to the _CHO-XOA folder of the library — copy them back to restore.', { what }),
    { title: translateUi('Delete resource'), kind: 'warning' },
  ).catch(() => false);
}

/** Where an item's pending-deletion folder goes: inside Mine for Mine's items, else beside its library. */
export function trashRootFor(id: string, libraryRoot: string | null | undefined): string | null {
  return id.startsWith('me/') ? userRoot() : trashRootOf(libraryRoot);
}

/** Moves an item's files away; false (with a notice) when nothing moved. */
export async function moveToPendingDeletion(path: string, trashRoot: string | null): Promise<boolean> {
  const moved = trashRoot ? await deletePackItem(path, trashRoot).catch(() => 0) : 0;
  if (moved > 0) return true;
  await message(translateUi("Couldn't move this item's files to the _CHO-XOA folder — nothing was deleted."), { kind: 'error' }).catch(
    () => {},
  );
  return false;
}

const quoted = (s: string) => `“${s}”`;

export async function deleteLayoutItem(layout: LibraryItem): Promise<boolean> {
  if (!(await confirmDeleteResource(`layout ${quoted(layout.name)} (${layout.category})`))) return false;
  if (!(await moveToPendingDeletion(layout.jsonPath, trashRootFor(layout.id, savedLayoutLibrary())))) return false;
  useLibrary.getState().removeLayout(layout.id);
  return true;
}

export async function deleteTypoItem(id: string): Promise<boolean> {
  if (!(await confirmDeleteResource(`typo ${quoted(id)}`))) return false;
  const listed = useLibrary.getState().typos.find((t) => t.id === id);
  if (listed && !(await moveToPendingDeletion(listed.previewPath, trashRootFor(id, savedTypoLibrary())))) return false;
  useLibrary.getState().removeTypo(id);
  useTypos.getState().removeTypo(id);
  return true;
}

export async function deleteElementItem(id: string, path: string | null | undefined, name?: string | null): Promise<boolean> {
  if (!(await confirmDeleteResource(`${translateUi('element')} ${quoted(name || id)}`))) return false;
  if (path && !(await moveToPendingDeletion(path, trashRootFor(id, savedElementFolder())))) return false;
  useElements.getState().removeElement(id);
  return true;
}
