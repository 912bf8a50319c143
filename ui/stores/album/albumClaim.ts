// One album is edited in one window: opening an album claims it for this
// window first; one that another running window edits is refused, and the
// user may open a copy of it instead.
import { ask } from '../../platform/bridge';
import { core } from '../../commands/commands';
import { translateUi } from '../../i18n';
import { fileNameOf } from '../../model/document/photoFolder';

/** The core's refusal of an album another window edits. */
export const ALBUM_IN_USE = 'ALBUM_IN_USE';
/** The core's refusal of a save over a file another program changed. */
export const CHANGED_ON_DISK = 'CHANGED_ON_DISK';

export const errorCode = (e: unknown): string => (e instanceof Error ? e.message : String(e));

/** The question shown when another window edits the album. */
export function inUseText(path: string): string {
  return translateUi('“{name}” is open in another window. An album is edited in one window at a time, so it cannot be opened here. Open a copy of it instead?', {
    name: fileNameOf(path),
  });
}

/**
 * Claims the album at `path` for this window. Answers the path to open: the
 * album itself, or a new copy of it when another window edits it and the
 * user chose to open a copy; null when the user declined. Rejects with the
 * core's text on other failures.
 */
export async function claimOrCopy(path: string): Promise<string | null> {
  try {
    await core.album_claim({ path });
    return path;
  } catch (e) {
    if (errorCode(e) !== ALBUM_IN_USE) throw e;
  }
  const copy = await ask(inUseText(path), {
    title: translateUi('Album open in another window'),
    kind: 'warning',
    okLabel: translateUi('Open a copy'),
    cancelLabel: translateUi('Cancel'),
  }).catch(() => false);
  if (!copy) return null;
  return core.album_copy({ path });
}
