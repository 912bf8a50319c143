// The application root's commands: native menu ids (also sent by the
// in-window menu and by shortcuts), zoom commands and the Home command. The
// stores and dialogs they reach are passed in by the root.
import { translateUi } from '../i18n';
import { zoomIn, zoomOut, ZOOM100_EVENT } from './shortcuts';

export interface MenuCommandDeps {
  now(): number;
  /** Whether the focused element is a text field. */
  inTextField(): boolean;
  /** The browser's own undo or redo of the focused field. */
  fieldHistory(kind: 'undo' | 'redo'): void;
  undo(): void;
  redo(): void;
  goHome(): void | Promise<void>;
  updateEditedPhotos(): unknown;
  packageProject(): Promise<unknown>;
  saveNow(): unknown;
  saveAsCopy(): Promise<unknown>;
  newAlbum(): void | Promise<void>;
  /** Opens a project in a tab: the given path, else one chosen in the file dialog. */
  openProjectInTab(path?: string): Promise<unknown>;
  alert(text: string): void;
}

const errText = (e: unknown) => (e instanceof Error ? e.message : String(e));

/**
 * Answers a menu command id. The native menu and a shortcut may deliver the
 * same command twice in quick succession, so a repeat of the same id within
 * 80 ms (undo, redo) or 350 ms (anything else) is dropped.
 */
export function createMenuCommandHandler(deps: MenuCommandDeps): (id: string) => void {
  const lastAccepted = new Map<string, number>();
  const openFailed = (e: unknown) => deps.alert(`${translateUi("Couldn't open project:")} ${errText(e)}`);

  return (id: string) => {
    const now = deps.now();
    const gap = id === 'app_undo' || id === 'app_redo' ? 80 : 350;
    const last = lastAccepted.get(id);
    if (last !== undefined && now - last < gap) return;
    lastAccepted.set(id, now);

    if (id.startsWith('recent:')) {
      deps.openProjectInTab(id.slice('recent:'.length)).catch(openFailed);
      return;
    }
    switch (id) {
      case 'app_undo':
        if (deps.inTextField()) deps.fieldHistory('undo');
        else deps.undo();
        break;
      case 'app_redo':
        if (deps.inTextField()) deps.fieldHistory('redo');
        else deps.redo();
        break;
      case 'app_home':
        void deps.goHome();
        break;
      case 'file_update_photos':
        void deps.updateEditedPhotos();
        break;
      case 'file_package':
        deps.packageProject().catch((e) => deps.alert(errText(e)));
        break;
      case 'file_save':
        void deps.saveNow();
        break;
      case 'file_save_as':
        deps.saveAsCopy().catch((e) => deps.alert(`${translateUi('Save copy error:')} ${errText(e)}`));
        break;
      case 'file_new':
        void deps.newAlbum();
        break;
      case 'file_open':
        deps.openProjectInTab().catch(openFailed);
        break;
      default:
        break;
    }
  };
}

export interface ZoomDeps {
  zoom(): number;
  setZoom(z: number): void;
  events: EventTarget | null;
}

/** Answers zoom_in, zoom_out, zoom_fit and zoom_100. */
export function onZoomCommand(id: string, deps: ZoomDeps): void {
  switch (id) {
    case 'zoom_in':
      deps.setZoom(zoomIn(deps.zoom()));
      break;
    case 'zoom_out':
      deps.setZoom(zoomOut(deps.zoom()));
      break;
    case 'zoom_fit':
      deps.setZoom(1);
      break;
    case 'zoom_100':
      deps.events?.dispatchEvent(new Event(ZOOM100_EVENT));
      break;
    default:
      break;
  }
}

export interface GoHomeDeps {
  /** The active project tab, if any. */
  activeTab(): string | null;
  closeTab(id: string): unknown;
  /** Saves now; answers whether the album is saved. */
  saveNow(): Promise<boolean>;
  confirm(text: string): Promise<boolean>;
  closeProject(): void;
  resetAlbum(): void;
}

/** Back to the start screen, never losing unsaved work without asking. */
export async function goHome(deps: GoHomeDeps): Promise<void> {
  const tab = deps.activeTab();
  if (tab) {
    await deps.closeTab(tab);
    return;
  }
  let saved = false;
  try {
    saved = await deps.saveNow();
  } catch {
    saved = false;
  }
  if (!saved) {
    const ok = await deps.confirm(
      translateUi("Couldn't save this album. Close it anyway and lose the unsaved changes?"),
    );
    if (!ok) return;
  }
  deps.closeProject();
  deps.resetAlbum();
}
