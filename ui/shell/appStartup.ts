// The application root's start-up: the services it starts, in order, and
// the listeners and timers it keeps for the life of the page. Everything it
// reaches comes in through `RootStartDeps`, so the order and the rules can be
// checked without a window.
import type { AlbumState } from '../stores/album/albumStore';
import type { CoreCommands } from '../commands/commands';
import type { RootServices } from '../stores/window/rootServices';
import { STORAGE_KEYS } from '../platform/webStorage';

export const FONT_RECHECK_MS = 800;
export const UPDATE_CHECK_MS = 6000;
export const EXPORT_RESULT_MS = 8000;

export const NEW_PROJECT_EVENT = 'pagemora:new-project';
export const EDIT_TAB_EVENT = 'pagemora:edit-tab';

export type EditorTab = 'photos' | 'layers' | 'layout' | 'ai';

/** The parts of a zustand store the start-up uses. */
export interface StoreLike<S> {
  getState(): S;
  subscribe(listener: (state: S, prev: S) => void): () => void;
}

export type AlbumView = Pick<
  AlbumState,
  | 'size'
  | 'spreads'
  | 'photoDragging'
  | 'exportResult'
  | 'selectedSlot'
  | 'selectedText'
  | 'selectedTypo'
  | 'selectedElement'
  | 'multiSel'
  | 'spreadSelected'
  | 'setPhotoDragging'
  | 'setDragOverCell'
  | 'setExportResult'
>;

export interface RootStartDeps {
  services: RootServices;
  album: StoreLike<AlbumView>;
  /** The open project's file and name; a change of either registers the tab again. */
  project?: StoreLike<{ path: string | null; name: string }>;
  ai: StoreLike<{ open: boolean; close(): void }>;
  core: Pick<CoreCommands, 'total_memory_mb' | 'startup_file'>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  storage: Pick<Storage, 'getItem' | 'setItem'> | null;
  win: Window;
  body: HTMLElement;

  images: { budgetFor(memoryMb: number): number; setBudgetMb(mb: number): void };
  fonts: {
    loadSystemFonts(): Promise<{ loaded: unknown[]; entries: unknown[] }>;
    ensureAlbumFonts(): Promise<unknown>;
    recheckHealthFonts(force?: boolean): Promise<unknown>;
    addFonts(fonts: unknown[]): void;
    setIndex(entries: unknown[]): void;
  };
  checkAppUpdate(): Promise<unknown>;

  /** The root's own interface state. */
  ui: {
    openEditorTab(tab: EditorTab): void;
    uncollapseEditor(): void;
    rereadSwapSides(): void;
    startNewAlbum(): void;
    reloadKeymap(): void;
  };

  onMenuCommand(id: string): void;
  onZoomCommand(id: string): void;
  alert(text: string): void;
  translate(text: string): string;

  /** Each install answers its remover. */
  installFileDrop(): () => void;
  installWindowGuards(): () => void;
  installLostReleaseRecovery(): () => void;
  installMenuClamping(): () => void;
  initHistory(): () => void;
  installCloseProtocol(): () => void;
  installShortcuts(): () => void;
  /**
   * Runs work the first frame does not need once that frame is drawn (the
   * libraries, the startup album, the font scan); at once when not given.
   */
  afterFirstFrame?(fn: () => void): void;
}

const errText = (e: unknown) => (e instanceof Error ? e.message : String(e));
const ignore = () => {};

/** A folder named by an export result, if any. */
export function exportFolderOf(result: unknown): string | null {
  if (!result || typeof result !== 'object') return null;
  const folder = (result as { folder?: unknown }).folder;
  return typeof folder === 'string' && folder !== '' ? folder : null;
}

function anythingSelected(s: AlbumView): boolean {
  return (
    s.selectedSlot !== null ||
    s.selectedText !== null ||
    s.selectedTypo !== null ||
    s.selectedElement !== null ||
    s.multiSel.length > 0 ||
    s.spreadSelected
  );
}

/** Runs the start-up; answers the function that removes every listener and timer. */
export function startAppRoot(d: RootStartDeps): () => void {
  const stops: Array<() => void> = [];
  const timers = new Set<ReturnType<typeof setTimeout>>();
  let stopped = false;
  const later = (ms: number, fn: () => void) => {
    const t = setTimeout(() => {
      timers.delete(t);
      fn();
    }, ms);
    timers.add(t);
    return t;
  };
  const cancel = (t: ReturnType<typeof setTimeout> | undefined) => {
    if (t === undefined) return;
    clearTimeout(t);
    timers.delete(t);
  };
  // Listeners of the shell resolve later; one that arrives after the root
  // went away is removed at once.
  const listenFor = (event: string, handler: (payload: unknown) => void) => {
    let stop: (() => void) | null = null;
    d.listen(event, handler).then(
      (s) => (stopped ? s() : (stop = s)),
      ignore,
    );
    stops.push(() => stop?.());
  };
  const onWindow = (event: string, handler: (e: Event) => void) => {
    d.win.addEventListener(event, handler);
    stops.push(() => d.win.removeEventListener(event, handler));
  };
  const watchAlbum = (fn: (s: AlbumView, prev: AlbumView | null) => void) => {
    fn(d.album.getState(), null);
    stops.push(d.album.subscribe((s, prev) => fn(s, prev)));
  };

  // 1. The open project as the active tab.
  const registerTab = () => {
    const size = d.album.getState().size;
    if (size) d.services.registerActiveTab({ ...d.services.project(), size });
  };
  watchAlbum((s, prev) => {
    if (!prev || prev.size !== s.size) registerTab();
  });
  if (d.project)
    stops.push(
      d.project.subscribe((s, prev) => {
        if (s.path !== prev.path || s.name !== prev.name) registerTab();
      }),
    );

  // 2. Photos changed on disk.
  stops.push(d.services.installPhotoChangeWatch());

  // 3. The decoded-image budget from the installed memory.
  d.core.total_memory_mb().then((mb) => {
    if (typeof mb === 'number') d.images.setBudgetMb(d.images.budgetFor(mb));
  }, ignore);

  // 4. The album's fonts, once the spreads have settled.
  let fontTimer: ReturnType<typeof setTimeout> | undefined;
  watchAlbum((s, prev) => {
    if (!prev || s.spreads === prev.spreads) return;
    cancel(fontTimer);
    fontTimer = later(FONT_RECHECK_MS, () => {
      d.fonts
        .ensureAlbumFonts()
        .catch(ignore)
        .then(() => d.fonts.recheckHealthFonts())
        .catch(ignore);
    });
  });

  // 5. The page knows while a photo is dragged.
  watchAlbum((s) => d.body.classList.toggle('photo-dragging', s.photoDragging));
  const dragOver = () => {
    const s = d.album.getState();
    s.setPhotoDragging(false);
    s.setDragOverCell(null);
  };
  onWindow('dragend', dragOver);
  onWindow('drop', dragOver);

  // 6. A newer version.
  later(UPDATE_CHECK_MS, () => {
    d.checkAppUpdate().catch(ignore);
  });

  // 7. A finished export's result goes away by itself.
  let resultTimer: ReturnType<typeof setTimeout> | undefined;
  watchAlbum((s, prev) => {
    if (prev && s.exportResult === prev.exportResult) return;
    cancel(resultTimer);
    resultTimer = undefined;
    if (!exportFolderOf(s.exportResult)) return;
    const shown = s.exportResult;
    resultTimer = later(EXPORT_RESULT_MS, () => {
      if (d.album.getState().exportResult === shown) d.album.getState().setExportResult(null);
    });
  });

  // 8. The AI tab once, the first time the application starts. Unlike the
  // other stored values, a key that cannot be read or written does nothing.
  try {
    if (d.storage && d.storage.getItem(STORAGE_KEYS.aiTabSeen) === null) {
      d.storage.setItem(STORAGE_KEYS.aiTabSeen, '1');
      d.ui.openEditorTab('ai');
    }
  } catch {
    // storage unavailable: leave the panel as it is
  }

  // 9. Requests for the AI panel.
  const aiAsked = (s: { open: boolean; close(): void }) => {
    if (!s.open) return;
    d.ui.openEditorTab('ai');
    d.ui.uncollapseEditor();
    s.close();
  };
  aiAsked(d.ai.getState());
  stops.push(d.ai.subscribe((s) => aiAsked(s)));

  // 10. A wizard request left from before.
  d.services.clearWizardRequest();

  // 11, 12. Window events.
  onWindow(NEW_PROJECT_EVENT, () => d.ui.startNewAlbum());
  onWindow('pagemora:ui', () => d.ui.rereadSwapSides());

  // 13. A selection shows the editor panel.
  watchAlbum((s, prev) => {
    if (anythingSelected(s) && (!prev || selectionChanged(s, prev))) d.ui.uncollapseEditor();
  });

  // 14.
  onWindow(EDIT_TAB_EVENT, (e) => {
    d.ui.uncollapseEditor();
    d.ui.openEditorTab((e as CustomEvent).detail === 'layers' ? 'layers' : 'layout');
  });

  // 15. The loading sequence, once the window has drawn its first frame.
  const afterFirstFrame = d.afterFirstFrame ?? ((fn: () => void) => fn());
  afterFirstFrame(() => void (async () => {
    if (stopped) return;
    d.services.loadHubLinks().catch(ignore);
    try {
      await d.services.bootLibraries();
    } catch {
      // the libraries stay empty
    }
    if (stopped) return;
    let file: unknown = null;
    try {
      file = await d.core.startup_file();
    } catch {
      file = null;
    }
    if (stopped) return;
    if (typeof file === 'string' && file !== '') {
      d.services
        .openProjectInTab(file)
        .catch((e) => d.alert(`${d.translate("Couldn't open project:")} ${errText(e)}`));
    }
    let fonts: { loaded: unknown[]; entries: unknown[] };
    try {
      fonts = await d.fonts.loadSystemFonts();
    } catch {
      return;
    }
    if (stopped) return;
    d.fonts.addFonts(fonts.loaded);
    d.fonts.setIndex(fonts.entries);
    await d.fonts.ensureAlbumFonts().catch(ignore);
    await d.fonts.recheckHealthFonts(true).catch(ignore);
  })());

  // 16 to 20.
  stops.push(d.installFileDrop());
  stops.push(d.installWindowGuards());
  stops.push(d.services.startAutosave());
  stops.push(d.installLostReleaseRecovery());
  stops.push(d.installMenuClamping());
  stops.push(d.initHistory());

  // 21.
  onWindow('pagemora:keymap', () => d.ui.reloadKeymap());

  // 22.
  stops.push(d.installCloseProtocol());

  // 23. The recent files first, then the menu's commands.
  d.services.pushRecentMenu().catch(ignore);
  listenFor('menu-cmd', (id) => {
    if (typeof id === 'string') d.onMenuCommand(id);
  });

  // 24, 25.
  stops.push(d.installShortcuts());
  listenFor('zoom-cmd', (id) => {
    if (typeof id === 'string') d.onZoomCommand(id);
  });

  return () => {
    if (stopped) return;
    stopped = true;
    for (const t of timers) clearTimeout(t);
    timers.clear();
    for (const s of stops.reverse()) {
      try {
        s();
      } catch {
        // keep removing the rest
      }
    }
    d.body.classList.remove('photo-dragging');
  };
}

function selectionChanged(s: AlbumView, prev: AlbumView): boolean {
  return (
    s.selectedSlot !== prev.selectedSlot ||
    s.selectedText !== prev.selectedText ||
    s.selectedTypo !== prev.selectedTypo ||
    s.selectedElement !== prev.selectedElement ||
    s.multiSel !== prev.multiSel ||
    s.spreadSelected !== prev.spreadSelected
  );
}
