// The application root: starts the web UI's services in order, answers the
// native menu and zoom commands, holds the close protocol, imports dropped
// photos and keeps the main window's interface state (panels, tabs, dialogs).
import './style.css';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useAiSuggest } from '../ai';
import { useAlbum } from '../document/albumStore';
import { initHistory, redo, undo } from '../document/history';
import { selectedKeyOf } from '../document/model';
import { installPhotoServices } from '../document/photoSeam';
import { imageBudgetForMemory, setImageBudgetMb } from '../editor/imageCache';
import { ensureAlbumFonts, loadSystemFonts, recheckHealthFonts, useFontIndex, type FontFileEntry } from '../fonts';
import { translateUi } from '../i18n';
import { pushRecentMenu } from '../document/recents';
import { installPhotoChangeWatch, updateEditedPhotos } from '../editor/changedPhotos';
import {
  importDropIntoAlbum,
  importDropPathsIntoAlbum,
  importFolderIntoAlbum,
  type AlbumImportSink,
} from '../import/albumImport';
import { editInPhotoshop } from '../import/externalEdit';
import { cancelImport, invalidateDisplayImage, reloadImage } from '../import/importClient';
import { checkAppUpdate } from '../update';
import { logToCore } from './bootstrap';
import { ask, close as closeWindow, invoke, listen, onCloseRequested } from './bridge';
import { installCloseProtocol } from './closeProtocol';
import { installFileDrop } from './fileDrop';
import { type EditorTab, startAppRoot } from './appStartup';
import { installAutomationProbe } from './automationProbe';
import { isTextField, loadKeymap, type Keymap } from './keymap';
import { createMenuCommandHandler, goHome, onZoomCommand } from './rootCommands';
import { installPageDragTracking } from './pageDrag';
import { installRootServices, rootServices } from './rootServices';
import { SWAP_SIDES_KEY, installShortcuts, pageDefaults, type ShortcutHost } from './shortcuts';
import { readUiPrefs, writeUiPref, type UiPrefs } from './uiPrefs';
import { installLostReleaseRecovery, installMenuClamping, installWindowGuards } from './windowGuards';

const HUB_AT_START_KEY = 'pagemora2.hub.showOnStartup';

type Dialog = 'export' | 'autoDesign' | 'settings' | 'slideShow' | 'fullView' | 'grid' | 'wizard' | 'hub';
type Dialogs = Record<Dialog, boolean>;

function browserStorage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

function readKey(storage: Storage | null, key: string): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

const errText = (e: unknown) => (e instanceof Error ? e.message : String(e));
const showAlert = (text: string) => window.alert(text);

/** The album store as the import flows see it. */
const albumSink: AlbumImportSink = {
  setImportProgress: (p) => useAlbum.getState().setImportProgress(p),
  addPhoto: (p) => useAlbum.getState().addImages([p]),
  alert: showAlert,
  setImporting: (v) => useAlbum.getState().setImporting(v),
};

/** The close-request registration of the shell, as the close protocol wants it. */
function closeRequests(handler: (ev: { preventDefault(): void }) => void): () => void {
  let stop: (() => void) | null = null;
  let gone = false;
  onCloseRequested(handler).then(
    (s) => (gone ? s() : (stop = s)),
    () => {},
  );
  return () => {
    gone = true;
    stop?.();
  };
}

export function AppRoot() {
  const storage = useMemo(browserStorage, []);
  const [prefs, setPrefs] = useState<UiPrefs>(() => readUiPrefs(storage));
  const [editorTab, setEditorTab] = useState<EditorTab>('layers');
  const [dialogs, setDialogs] = useState<Dialogs>(() => ({
    export: false,
    autoDesign: false,
    settings: false,
    slideShow: false,
    fullView: false,
    grid: false,
    wizard: false,
    hub: readKey(storage, HUB_AT_START_KEY) !== '0',
  }));
  const [dropOverlay, setDropOverlay] = useState(false);
  const keymap = useRef<Keymap>(loadKeymap(storage));
  const prefsNow = useRef(prefs);
  prefsNow.current = prefs;

  const size = useAlbum((s) => s.size);
  const importProgress = useAlbum((s) => s.importProgress);

  const setPref = useCallback(
    <K extends keyof UiPrefs>(key: K, value: UiPrefs[K]) => {
      setPrefs((p) => (p[key] === value ? p : { ...p, [key]: value }));
      writeUiPref(storage, key, value);
    },
    [storage],
  );
  const setDialog = useCallback((d: Dialog, open: boolean) => setDialogs((s) => ({ ...s, [d]: open })), []);

  const startNewAlbum = useCallback(() => {
    rootServices()
      .parkActive()
      .catch(() => {})
      .then(() => setDialog('wizard', true));
  }, [setDialog]);

  // One handler for the life of the page: its repeat filter remembers times.
  const onMenuCommand = useMemo(
    () =>
      createMenuCommandHandler({
        now: () => Date.now(),
        inTextField: () => isTextField(document.activeElement),
        fieldHistory: (kind) => void document.execCommand(kind),
        undo: () => void undo(),
        redo: () => void redo(),
        goHome: () =>
          goHome({
            activeTab: () => rootServices().activeTab(),
            closeTab: (id) => rootServices().closeTab(id),
            saveNow: () => rootServices().saveNow(),
            confirm: (text) => ask(text, { kind: 'warning' }),
            closeProject: () => rootServices().closeProject(),
            resetAlbum: () => useAlbum.getState().resetAlbum(),
          }),
        updateEditedPhotos: () => rootServices().updateEditedPhotos(),
        packageProject: () => rootServices().packageProject(),
        saveNow: () => rootServices().saveNow(),
        saveAsCopy: () => rootServices().saveAsCopy(),
        newAlbum: startNewAlbum,
        openProjectInTab: (path) => rootServices().openProjectInTab(path),
        alert: showAlert,
      }),
    [startNewAlbum],
  );

  useEffect(() => {
    // The strip's state is written once at start as well as on every change.
    writeUiPref(storage, 'stripShown', readUiPrefs(storage).stripShown);
  }, [storage]);

  useEffect(() => {
    const zoomDeps = {
      zoom: () => useAlbum.getState().viewZoom,
      setZoom: (z: number) => useAlbum.getState().setViewZoom(z),
      events: window,
    };
    const host = shortcutHost({
      keymap: () => keymap.current,
      menuCommand: onMenuCommand,
      openDialog: (d) => setDialog(d, true),
      toggleDialog: (d) => setDialogs((s) => ({ ...s, [d]: !s[d] })),
      togglePref: (key) => setPref(key, !prefsNow.current[key]),
      zoom: zoomDeps,
    });
    // The album re-reads a changed photo and forgets its display image
    // through the import client.
    installPhotoServices({ reloadImage, invalidateDisplayImage });
    // The recent albums go to the menu's Open Recent; photos edited
    // elsewhere are looked for when the window comes back.
    installRootServices({
      pushRecentMenu,
      installPhotoChangeWatch: () => installPhotoChangeWatch(),
      updateEditedPhotos: () => updateEditedPhotos(showAlert),
    });
    const stopProbe = installAutomationProbe(window, useAlbum, {
      importFolder: (path) => importFolderIntoAlbum(path, albumSink),
      editPhoto: editInPhotoshop,
    });
    const stop = startAppRoot({
      services: rootServices(),
      album: useAlbum,
      ai: useAiSuggest,
      invoke: (cmd, args) => invoke(cmd, args),
      listen: (event, handler) => listen(event, (e) => handler(e.payload)),
      storage,
      win: window,
      body: document.body,
      images: { budgetFor: imageBudgetForMemory, setBudgetMb: setImageBudgetMb },
      fonts: {
        loadSystemFonts,
        ensureAlbumFonts,
        recheckHealthFonts,
        addFonts: (families) => useFontIndex.getState().addFonts(families),
        setIndex: (entries) => useFontIndex.getState().setIndex(entries as FontFileEntry[]),
      },
      checkAppUpdate,
      ui: {
        openEditorTab: setEditorTab,
        uncollapseEditor: () => setPref('propsMin', false),
        rereadSwapSides: () => setPrefs((p) => ({ ...p, swapSides: readKey(storage, SWAP_SIDES_KEY) === '1' })),
        startNewAlbum,
        reloadKeymap: () => (keymap.current = loadKeymap(storage)),
      },
      onMenuCommand,
      onZoomCommand: (id) => onZoomCommand(id, zoomDeps),
      alert: showAlert,
      translate: (t) => translateUi(t),
      installFileDrop: () => {
        const stopTracking = installPageDragTracking(window);
        const stopDrop = installFileDrop({
          setOverlay: setDropOverlay,
          importDrop: (files) => void importDropIntoAlbum(files, albumSink),
          importDropPaths: () => void importDropPathsIntoAlbum(albumSink),
        });
        return () => {
          stopDrop();
          stopTracking();
        };
      },
      installWindowGuards: () => installWindowGuards(window),
      installLostReleaseRecovery: () => installLostReleaseRecovery(window),
      installMenuClamping: () => installMenuClamping(document, window),
      initHistory,
      installCloseProtocol: () =>
        installCloseProtocol({
          onCloseRequested: closeRequests,
          saveNow: () => rootServices().saveNow(),
          closeWindow: () => closeWindow(),
          log: logToCore,
        }),
      installShortcuts: () => installShortcuts(host, window),
    });
    return () => {
      stop();
      stopProbe();
    };
  }, [storage, onMenuCommand, setDialog, setPref, startNewAlbum]);

  const openAlbum = () => {
    rootServices()
      .openProject()
      .catch((e) => showAlert(translateUi("Couldn't open this album: {err}", { err: errText(e) })));
  };
  const fromTemplate = () => {
    rootServices()
      .newFromAlbumTemplate()
      .catch(() => {});
  };
  const stopImport = () => {
    cancelImport();
    const s = useAlbum.getState();
    s.setImportProgress(null);
    s.setImporting(false);
  };

  return (
    <div className="app" data-editor-tab={editorTab} data-dialogs={openDialogs(dialogs)}>
      <div className={prefs.swapSides ? 'main swap' : 'main'}>
        <div className="center">
          <div className="workzone">
            {size ? null : (
              <div className="empty-canvas">
                <img src="/logo.png" alt="" draggable={false} />
                <div>{translateUi('Create an album to start designing.')}</div>
                <div className="empty-actions">
                  <button className="btn primary" onClick={startNewAlbum}>
                    {'＋ ' + translateUi('New album')}
                  </button>
                  <button className="btn" onClick={openAlbum}>
                    {translateUi('Open album')}
                  </button>
                  <button className="btn" onClick={fromTemplate}>
                    {translateUi('From a template')}
                  </button>
                </div>
              </div>
            )}
          </div>
        </div>
      </div>
      {dropOverlay && (
        <div className="drop-overlay">
          <div className="drop-box">{'＋ ' + translateUi('Drop photos here to add')}</div>
        </div>
      )}
      {importProgress && (
        <div className="import-toast">
          <div className="import-spin" />
          <div>
            {(importProgress.phase === 'stage' ? translateUi('Staging photos…') : translateUi('Importing photos…')) +
              ` ${importProgress.done}/${importProgress.total}`}
          </div>
          <button
            className="btn"
            title={translateUi('Stop importing — photos already added stay in the tray')}
            onClick={stopImport}
          >
            {translateUi('Cancel')}
          </button>
          <div className="bar">
            <div
              className="fill"
              style={{ width: `${Math.round((importProgress.done / Math.max(1, importProgress.total)) * 100)}%` }}
            />
          </div>
        </div>
      )}
    </div>
  );
}

function openDialogs(d: Dialogs): string {
  return (Object.keys(d) as Dialog[]).filter((k) => d[k]).join(' ');
}

interface HostParts {
  keymap(): Keymap;
  menuCommand(id: string): void;
  openDialog(d: Dialog): void;
  toggleDialog(d: Dialog): void;
  togglePref(key: 'stripShown' | 'leftOpen' | 'propsMin'): void;
  zoom: { zoom(): number; setZoom(z: number): void };
}

// The shortcut host: the album store's actions, the root's dialogs and
// panels; merging layers needs the layer renderer, which is not in the window
// yet, so it answers nothing.
function shortcutHost(p: HostParts): ShortcutHost {
  const album = () => useAlbum.getState();
  return {
    ...pageDefaults(),
    keymap: p.keymap,
    spreadCount: () => album().spreads.length,
    hasSize: () => !!album().size,
    importing: () => album().importing,
    selection: () => {
      const s = album();
      const text = s.selectedText;
      return {
        several: s.multiSel,
        frame: s.selectedSlot === null ? null : `s${s.selectedSlot}`,
        text: text?.kind === 'tpl' ? `t${text.index}` : null,
        added: text?.kind === 'added' ? `a${text.id}` : null,
        typo: s.selectedTypo === null ? null : `y${s.selectedTypo}`,
        element: s.selectedElement === null ? null : `e${s.selectedElement}`,
        current: selectedKeyOf(s),
      };
    },
    layoutDockOpen: () => album().layoutDockOpen,
    closeLayoutDock: () => album().setLayoutDock(false),
    menuCommand: p.menuCommand,
    toggleSlideShow: () => p.toggleDialog('slideShow'),
    openFullView: () => p.openDialog('fullView'),
    openGrid: () => p.openDialog('grid'),
    toggleStrip: () => p.togglePref('stripShown'),
    openExport: () => p.openDialog('export'),
    openAutoDesign: () => p.openDialog('autoDesign'),
    redesign: () => album().redesignSpread(),
    moveLayer: (key, dir) => album().arrangeZ(key, dir),
    toggleLibrary: () => p.togglePref('leftOpen'),
    toggleProps: () => p.togglePref('propsMin'),
    addSpread: () => album().addSpread(),
    mergeLayers: () => Promise.resolve(),
    toggleClip: (keys) => album().toggleClip(keys),
    copyLayerStyle: (key) => album().copyLayerStyle(key),
    pasteLayerStyle: (keys) => album().pasteLayerStyle(keys),
    copySelection: () => album().copySelection(),
    pasteSelection: () => album().pasteSelection(),
    selectAllLayers: () => album().selectAllLayers(),
    group: (keys) => {
      if (keys.length > 0) album().groupLayers(keys, (t) => translateUi(t));
    },
    ungroup: (keys) => {
      if (keys.length > 0) album().ungroupKeys(keys);
    },
    toggleBleed: () => album().toggleBleed(),
    toggleRulers: () => album().toggleRuler(),
    zoom: p.zoom.zoom,
    setZoom: p.zoom.setZoom,
    alert: showAlert,
  };
}
