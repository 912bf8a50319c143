// The application root: starts the web UI's services in order, answers the
// native menu and zoom commands, holds the close protocol, imports dropped
// photos and keeps the main window's interface state (panels, tabs, dialogs).
import './style.css';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useAiSuggest } from '../ai';
import { AiPanel } from '../ai/AiPanel';
import { useAlbum } from '../document/albumStore';
import { initHistory, redo, undo } from '../document/history';
import { installPhotoServices } from '../document/photoSeam';
import { SpreadCanvas } from '../editor/canvas';
import { imageBudgetForMemory, setImageBudgetMb } from '../editor/imageCache';
import { EditorSide } from '../editor/panels';
import { LayerStyleDialog } from '../editor/layerStyle/LayerStyleDialog';
import { FontSearchDialog } from '../fonts/FontSearch';
import { AiSampleDock } from '../ai/sample/AiSampleDock';
import { FontImageDialog } from '../fonts/image/FontImageDialog';
import { ensureAlbumFonts, loadSystemFonts, recheckHealthFonts, useFontIndex, type LoadedFont, type ScannedFont } from '../fonts';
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
import { useElements, useTypos, type ElementRecord, type TypoRecord } from '../library/library';
import { LibraryPanel } from '../library/LibraryPanel';
import { SaveAlbumTemplateDialog } from '../library/SaveAlbumTemplateDialog';
import { SaveMineDialog } from '../library/SaveMineDialog';
import { bootLibraries, HubScreen, loadHubLinks, useKhoNotice } from '../store';
import { installStoreProbe } from '../store/probe';
import { registerLibraryTemplate } from '../templates/model';
import type { Template } from '../templates/types';
import { checkAppUpdate, NewsBanner, UpdateOffer } from '../update';
import { ExportDialog } from '../export';
import { installExportServices } from '../export/services';
import { logToCore } from './bootstrap';
import { ask, close as closeWindow, inShell, listen, onCloseRequested } from './bridge';
import { core } from './commands';
import { installCloseProtocol } from './closeProtocol';
import { installFileDrop } from './fileDrop';
import { type EditorTab, startAppRoot } from './appStartup';
import { installAutomationProbe } from './automationProbe';
import { layerSelectionOf } from './actions/app';
import type { ActionHost, Dialog, Keymap } from './actions';
import { createActionRunner, installActionKeys } from './actions/runner';
import { isModalOpen, loadKeymap } from './keymap';
import { installPageDragTracking } from './pageDrag';
import { installRootServices, rootServices } from './rootServices';
import { readUiPrefs, writeUiPref, type UiPrefs } from './uiPrefs';
import { installLostReleaseRecovery, installMenuClamping, installWindowGuards } from './windowGuards';
import { browserStorage, readStored, STORAGE_KEYS } from './webStorage';

type Dialogs = Record<Dialog, boolean>;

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
    hub: readStored(STORAGE_KEYS.hubAtStart, storage) !== '0',
  }));
  const [dropOverlay, setDropOverlay] = useState(false);
  const keymap = useRef<Keymap>(loadKeymap(storage));
  const prefsNow = useRef(prefs);
  prefsNow.current = prefs;

  const size = useAlbum((s) => s.size);
  const importProgress = useAlbum((s) => s.importProgress);
  const packSync = useAlbum((s) => s.packSync);
  const exportProgress = useAlbum((s) => s.exportProgress as { done: number; total: number } | null);
  const exportResult = useAlbum((s) => s.exportResult as { folder: string; warn?: string } | null);
  const notice = useKhoNotice((s) => s.text);

  const setPref = useCallback(
    <K extends keyof UiPrefs>(key: K, value: UiPrefs[K]) => {
      setPrefs((p) => (p[key] === value ? p : { ...p, [key]: value }));
      writeUiPref(storage, key, value);
    },
    [storage],
  );
  const setDialog = useCallback((d: Dialog, open: boolean) => setDialogs((s) => ({ ...s, [d]: open })), []);

  // One runner for the life of the page: its repeat filter remembers times.
  const runner = useMemo(
    () =>
      createActionRunner(
        actionHost({
          keymap: () => keymap.current,
          openDialog: (d) => setDialog(d, true),
          toggleDialog: (d) => setDialogs((s) => ({ ...s, [d]: !s[d] })),
          togglePanel: (key) => setPref(key, !prefsNow.current[key]),
        }),
      ),
    [setDialog, setPref],
  );
  const startNewAlbum = useCallback(() => void runner.perform('newAlbum'), [runner]);

  useEffect(() => {
    // The strip's state is written once at start as well as on every change.
    writeUiPref(storage, 'stripShown', readUiPrefs(storage).stripShown);
  }, [storage]);

  useEffect(() => {
    // The album re-reads a changed photo and forgets its display image
    // through the import client.
    installPhotoServices({ reloadImage, invalidateDisplayImage });
    // Design previews, spread thumbnails and the design hand-off of the libraries.
    installExportServices();
    // The recent albums go to the menu's Open Recent; photos edited
    // elsewhere are looked for when the window comes back.
    installRootServices({
      loadHubLinks,
      bootLibraries,
      pushRecentMenu,
      installPhotoChangeWatch: () => installPhotoChangeWatch(),
      updateEditedPhotos: () => updateEditedPhotos(showAlert),
    });
    const stopProbe = installAutomationProbe(window, useAlbum, {
      importFolder: (path) => importFolderIntoAlbum(path, albumSink),
      editPhoto: editInPhotoshop,
      showAlbum: (project, extras) => {
        for (const l of extras.layouts ?? []) registerLibraryTemplate(l as Template);
        if (extras.typos) useTypos.setState({ typos: extras.typos as TypoRecord[] });
        if (extras.elements) useElements.setState({ elements: extras.elements as ElementRecord[] });
        const file = extras.projectPath;
        if (file) installRootServices({ project: () => ({ path: file, name: file.slice(file.lastIndexOf('/') + 1).replace(/\.album$/, '') }) });
        useAlbum.getState().applyProject(project);
      },
    });
    const stopStoreProbe = installStoreProbe(window);
    const stop = startAppRoot({
      services: rootServices(),
      album: useAlbum,
      ai: useAiSuggest,
      core,
      listen: (event, handler) => listen(event, (e) => handler(e.payload)),
      storage,
      win: window,
      body: document.body,
      images: { budgetFor: imageBudgetForMemory, setBudgetMb: setImageBudgetMb },
      fonts: {
        loadSystemFonts,
        ensureAlbumFonts,
        recheckHealthFonts,
        addFonts: (fonts) => useFontIndex.getState().addFonts(fonts as LoadedFont[]),
        setIndex: (entries) => useFontIndex.getState().setIndex(entries as ScannedFont[]),
      },
      checkAppUpdate,
      ui: {
        openEditorTab: setEditorTab,
        uncollapseEditor: () => setPref('propsMin', false),
        rereadSwapSides: () => setPrefs((p) => ({ ...p, swapSides: readStored(STORAGE_KEYS.swapSides, storage) === '1' })),
        startNewAlbum,
        reloadKeymap: () => (keymap.current = loadKeymap(storage)),
      },
      onMenuCommand: runner.onMenuCommand,
      onZoomCommand: runner.onZoomCommand,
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
      installShortcuts: () => installActionKeys(runner, window),
    });
    return () => {
      stop();
      stopProbe();
      stopStoreProbe();
    };
  }, [storage, runner, startNewAlbum]);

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
  const aiPage = useMemo(() => <AiPanel />, []);
  const stopImport = () => {
    cancelImport();
    const s = useAlbum.getState();
    s.setImportProgress(null);
    s.setImporting(false);
  };

  return (
    <div className="app" data-editor-tab={editorTab} data-dialogs={openDialogs(dialogs)}>
      <div className={prefs.swapSides ? 'main swap' : 'main'}>
        {prefs.leftOpen && (
          <div className="left-host" style={{ width: prefs.leftW }}>
            <LibraryPanel />
          </div>
        )}
        <div className="center">
          <div className="workzone">
            {size ? (
              <SpreadCanvas />
            ) : (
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
        {size && <EditorSide tab={editorTab} setTab={setEditorTab} collapsed={prefs.propsMin} setCollapsed={(v) => setPref('propsMin', v)} ai={aiPage} />}
      </div>
      {dialogs.export && <ExportDialog onClose={() => setDialog('export', false)} />}
      <LayerStyleDialog />
      <AiSampleDock />
      <FontImageDialog />
      <SaveMineDialog />
      <SaveAlbumTemplateDialog />
      <FontSearchDialog />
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
      {packSync && (
        <div className="import-toast" style={{ bottom: importProgress ? 84 : 12 }}>
          <div className="import-spin" />
          <div>{`${packSync.label}…${packSync.total > 0 ? ` ${packSync.done}/${packSync.total}` : ''}`}</div>
          <span />
          <div className="bar">
            <div className="fill" style={{ width: `${Math.round((packSync.done / Math.max(1, packSync.total)) * 100)}%` }} />
          </div>
        </div>
      )}
      {exportProgress && (
        <div className="import-toast export-toast" style={{ bottom: 12 + 72 * ((importProgress ? 1 : 0) + (packSync ? 1 : 0)) }}>
          <div className="import-spin" />
          <div>{`${translateUi('Exporting album…')} ${exportProgress.done}/${exportProgress.total}`}</div>
          <span />
          <div className="bar">
            <div className="fill" style={{ width: `${Math.round((exportProgress.done / Math.max(1, exportProgress.total)) * 100)}%` }} />
          </div>
        </div>
      )}
      {!exportProgress && exportResult && (
        <div
          className="import-toast-click export-result"
          style={{ bottom: 12 + 72 * ((importProgress ? 1 : 0) + (packSync ? 1 : 0)) }}
          onClick={() => useAlbum.getState().setExportResult(null)}
        >
          <div>{`${exportResult.folder ? translateUi('✓ Export finished') : translateUi('Export failed')} · ${translateUi('click to dismiss')}`}</div>
          {exportResult.folder && <div className="export-result-folder">{exportResult.folder}</div>}
          {exportResult.warn && <div className="export-result-warn">{exportResult.warn}</div>}
        </div>
      )}
      {notice && (
        <div
          className="import-toast-click"
          style={{ bottom: 12 + 72 * ((importProgress ? 1 : 0) + (packSync ? 1 : 0) + (exportProgress ? 1 : 0)) }}
          onClick={() => useKhoNotice.getState().set(null)}
        >
          {notice}
        </div>
      )}
      <NewsBanner />
      {dialogs.hub && <HubScreen onClose={() => setDialog('hub', false)} />}
      <UpdateOffer />
    </div>
  );
}

function openDialogs(d: Dialogs): string {
  return (Object.keys(d) as Dialog[]).filter((k) => d[k]).join(' ');
}

// The action host: the album store, the root's dialogs and panels, the root
// services and the page; merging layers loads its module on first use.
function actionHost(p: Pick<ActionHost, 'keymap' | 'openDialog' | 'toggleDialog' | 'togglePanel'>): ActionHost {
  return {
    ...p,
    album: () => useAlbum.getState(),
    selection: () => layerSelectionOf(useAlbum.getState()),
    focused: () => document.activeElement,
    modalOpen: () => isModalOpen(),
    now: () => Date.now(),
    nativeMenu: inShell(),
    get services() {
      return rootServices();
    },
    undo: () => void undo(),
    redo: () => void redo(),
    fieldHistory: (kind) => void document.execCommand(kind),
    mergeLayers: async (mode, keys) => (await (await import('../export/merge')).mergeLayers(mode, keys)) ?? undefined,
    alert: showAlert,
    confirm: (text) => ask(text, { kind: 'warning' }),
    storage: browserStorage(),
    events: window,
  };
}
