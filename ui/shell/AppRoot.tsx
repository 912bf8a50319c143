// The application root: starts the web UI's services in order, answers the
// native menu and zoom commands, holds the close protocol, imports dropped
// photos and draws the main window: the title bar, the top bar, the project
// tabs, the work area with its side panels, the dialogs and the toasts.
import './style.css';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useAiSuggest } from '../ai';
import { useAlbum } from '../stores/album/albumStore';
import { useHealth } from '../stores/album/health';
import { HealthBanner } from './HealthBanner';
import { packageProject, projectPhotoCopies, relinkToOriginals } from '../stores/album/healthOps';
import { initHistory, redo, undo } from '../stores/album/history';
import { installPhotoServices } from '../stores/album/photoSeam';
import { openProject, saveAsCopy } from '../stores/album/projectFiles';
import { useProject } from '../stores/album/projectStore';
import { ProjectTabs, RecentAlbums } from './ProjectTabs';
import { pushRecentMenu, removeRecent } from '../stores/album/recents';
import { saveNow, startAutosave } from '../stores/album/saving';
import { watchDiskChanges } from '../stores/album/diskChange';
import { closeTab, openProjectInTab, parkActive, registerActiveTab, saveAllAlbums, unparkActive, useTabs } from '../stores/album/tabs';
import { askLeave } from '../stores/album/leaving';
import { LeaveQuestion, SaveFailedNotice } from './SaveNotices';
import { askDiskChange } from './DiskChangeDialog';
import { SpreadCanvas } from '../editor/canvas';
import { imageBudgetForMemory, setImageBudgetMb } from '../model/text/imageCache';
import { installAiFill, LayersPanel, PropertiesPanel } from '../editor/panels';
import { ensureAlbumFonts, loadSystemFonts, recheckHealthFonts, useFontIndex, type LoadedFont, type ScannedFont } from '../stores/fonts';
import { translateUi } from '../i18n';
import { installChangedPhotosDeps, installPhotoChangeWatch, updateEditedPhotos } from '../stores/import/changedPhotos';
import {
  importDropIntoAlbum,
  importDropPathsIntoAlbum,
  importFolderIntoAlbum,
  type AlbumImportSink,
} from '../stores/import/albumImport';
import { editInPhotoshop } from '../stores/import/externalEdit';
import { useImportSkipped } from '../stores/import/skipped';
import { SkippedNotice } from './SkippedNotice';
import { cancelImport, invalidateDisplayImage, reloadImage } from '../stores/import/importClient';
import { checkAppUpdate, NewsBanner, UpdateOffer } from '../update';
import { useElements, useTypos, type ElementRecord, type TypoRecord } from '../stores/library/library';
import { LibraryPanel } from '../library/LibraryPanel';
import { bootLibraries, loadHubLinks } from '../stores/store';
import { HubScreen } from '../store/HubScreen';
import { installStoreProbe } from './probe';
import { registerLibraryTemplate } from '../model/templates/model';
import type { Template } from '../model/templates/types';
import { spreadPreviewJpeg } from '../export/thumbs';
import { installAiServices } from '../ai/services';
import { installExportServices } from '../export/services';
import { logToCore } from '../commands/bootstrap';
import { ask, close as closeWindow, destroy as destroyWindow, inShell, listen, onCloseRequested, windowTitle } from '../platform/bridge';
import { CanvasTools } from './CanvasTools';
import { core } from '../commands/commands';
import { installCloseProtocol } from './closeProtocol';
import { installFileDrop } from '../platform/fileDrop';
import { type EditorTab, startAppRoot } from './appStartup';
import { installAutomationProbe } from './automationProbe';
import { layerSelectionOf } from './actions/app';
import type { ActionHost, Dialog, Keymap } from './actions';
import { createActionRunner, installActionKeys } from './actions/runner';
import { isModalOpen, loadKeymap } from '../stores/window/keymap';
import { installPageDragTracking } from '../platform/pageDrag';
import { installRootParts, rootParts } from '../stores/window/rootParts';
import { installRootServices, rootServices } from '../stores/window/rootServices';
import { isTestTitle, ResizeEdges, TitleBar } from './TitleBar';
import { Toasts } from './Toasts';
import { TooltipLayer } from './TooltipLayer';
import { TopBar } from './TopBar';
import { readUiPrefs, writeUiPref, type UiPrefs } from './uiPrefs';
import { installLostReleaseRecovery, installMenuClamping, installWindowGuards } from './windowGuards';
import { browserStorage, readStored, STORAGE_KEYS } from '../platform/webStorage';
import { EditorColumn, LibraryColumn } from './WorkColumns';
import { afterNextFrame, markStart } from './startMarks';
import type { StartQueue } from './startQueue';
import { lazyPart, preloadLazyParts } from './lazyPart';

// What the first frame does not show loads in chunks of its own.
const AiPanel = lazyPart(() => import('../ai/AiPanel').then((m) => m.AiPanel));
const LayerStyleDialog = lazyPart(() => import('../editor/layerStyle/LayerStyleDialog').then((m) => m.LayerStyleDialog));
const FontSearchDialog = lazyPart(() => import('../ai/FontSearch').then((m) => m.FontSearchDialog));
const FontImageDialog = lazyPart(() => import('../ai/fontImage/FontImageDialog').then((m) => m.FontImageDialog));
const NewAlbumWizard = lazyPart(() => import('../templates/NewAlbumWizard').then((m) => m.NewAlbumWizard));
const SaveAlbumTemplateDialog = lazyPart(() => import('../library/SaveAlbumTemplateDialog').then((m) => m.SaveAlbumTemplateDialog));
const SaveMineDialog = lazyPart(() => import('../library/SaveMineDialog').then((m) => m.SaveMineDialog));
const SettingsDialog = lazyPart(() => import('../settings/SettingsDialog').then((m) => m.SettingsDialog));
const ExportDialog = lazyPart(() => import('../export/ExportDialog').then((m) => m.ExportDialog));

/**
 * The backup interval the end-to-end tests set (a stored value honoured
 * only in test mode, told by the window's test title); null otherwise.
 */
async function testBackupMs(): Promise<number | null> {
  const title = await windowTitle().catch(() => '');
  if (!isTestTitle(title)) return null;
  const ms = Number(readStored(STORAGE_KEYS.testBackupMs));
  return Number.isFinite(ms) && ms > 0 ? ms : null;
}

// The areas that have joined the window: their columns, dialogs and the buttons that open them show.
installRootParts({ LibraryPanel, ExportDialog, FontImageDialog, FontSearchDialog, SettingsDialog, LayersPanel, LayoutPanel: PropertiesPanel, AiPanel });
// The text panels' "Suggest content (AI)" opens the AI panel in Edit text.
installAiFill(() => useAiSuggest.getState().show('fill'));

type Dialogs = Record<Dialog, boolean>;

const errText = (e: unknown) => (e instanceof Error ? e.message : String(e));
const showAlert = (text: string) => window.alert(text);

/** The album store as the import flows see it. */
const albumSink: AlbumImportSink = {
  setImportProgress: (p) => useAlbum.getState().setImportProgress(p),
  addPhoto: (p) => useAlbum.getState().addImages([p]),
  alert: showAlert,
  setImporting: (v) => useAlbum.getState().setImporting(v),
  skipped: (files) => useImportSkipped.getState().show(files),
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

export interface AppRootProps {
  /**
   * The hub when the start window draws it above the window (its own
   * state, changed through `onHub`); otherwise the root draws it.
   */
  hub?: boolean;
  onHub?(open: boolean): void;
  /** What the user did before the window was there, for its action runner. */
  startQueue?: StartQueue;
}

export function AppRoot({ hub, onHub, startQueue }: AppRootProps = {}) {
  const storage = useMemo(browserStorage, []);
  const [prefs, setPrefs] = useState<UiPrefs>(() => readUiPrefs(storage));
  const [editorTab, setEditorTab] = useState<EditorTab>('layers');
  const [ownDialogs, setOwnDialogs] = useState<Dialogs>(() => ({
    export: false,
    autoDesign: false,
    settings: false,
    slideShow: false,
    fullView: false,
    grid: false,
    wizard: false,
    hub: hub ?? readStored(STORAGE_KEYS.hubAtStart, storage) !== '0',
  }));
  const hubOutside = useRef({ hub, onHub });
  hubOutside.current = { hub, onHub };
  const dialogs = useMemo(() => (hub === undefined ? ownDialogs : { ...ownDialogs, hub }), [ownDialogs, hub]);
  // The hub drawn by the start window opens and closes there; every other dialog here.
  const setDialogs = useCallback((change: (d: Dialogs) => Dialogs) => {
    const outside = hubOutside.current;
    if (!outside.onHub || outside.hub === undefined) return setOwnDialogs(change);
    const shown = outside.hub;
    setOwnDialogs((s) => ({ ...change({ ...s, hub: shown }), hub: s.hub }));
    const next = change({ ...ownNow.current, hub: shown }).hub;
    if (next !== shown) outside.onHub(next);
  }, []);
  const ownNow = useRef(ownDialogs);
  ownNow.current = ownDialogs;
  const [dropOverlay, setDropOverlay] = useState(false);
  const keymap = useRef<Keymap>(loadKeymap(storage));
  const prefsNow = useRef(prefs);
  prefsNow.current = prefs;

  const size = useAlbum((s) => s.size);
  const dockOpen = useAlbum((s) => s.layoutDockOpen);
  const projectPath = useProject((s) => s.path);

  const setPref = useCallback(
    <K extends keyof UiPrefs>(key: K, value: UiPrefs[K]) => {
      setPrefs((p) => (p[key] === value ? p : { ...p, [key]: value }));
      writeUiPref(storage, key, value);
    },
    [storage],
  );
  const setDialog = useCallback((d: Dialog, open: boolean) => setDialogs((s) => ({ ...s, [d]: open })), [setDialogs]);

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
    [setDialog, setDialogs, setPref],
  );
  const startNewAlbum = useCallback(() => void runner.perform('newAlbum'), [runner]);

  useEffect(() => {
    afterNextFrame(() => {
      markStart('frame');
      preloadLazyParts();
    });
  }, []);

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
    // The page picture the AI panel sends.
    installAiServices({ spreadPreviewJpeg });
    // Project files, tabs, autosave, recents and packaging; photos edited
    // elsewhere are looked for when the window comes back.
    installRootServices({
      registerActiveTab: () => registerActiveTab(),
      activeTab: () => useTabs.getState().activeId,
      closeTab,
      parkActive,
      openProjectInTab,
      openProject,
      project: () => {
        const { path, name } = useProject.getState();
        return { path, name };
      },
      closeProject: () => useProject.getState().closeProject(),
      clearWizardRequest: () => useProject.getState().requestWizard(false),
      saveNow,
      saveAsCopy,
      startAutosave: () => {
        const stopSaving = startAutosave({ backupEveryMs: testBackupMs() });
        const stopWatching = watchDiskChanges(askDiskChange);
        return () => {
          stopSaving();
          stopWatching();
        };
      },
      loadHubLinks,
      bootLibraries,
      pushRecentMenu,
      packageProject,
      installPhotoChangeWatch: () =>
        installPhotoChangeWatch({
          onProjectPathChange: (listener) => useProject.subscribe((s, prev) => s.path !== prev.path && listener()),
        }),
      updateEditedPhotos: () => updateEditedPhotos(showAlert),
      // Loaded when used, as the merge key's action does: the merge pulls in the export renderer.
      mergeLayers: async (mode, keys) => (await import('../export/merge')).mergeLayers(mode, keys),
    });
    installChangedPhotosDeps({
      projectPhotoCopies: async () => projectPhotoCopies().length,
      relinkToOriginals: () => relinkToOriginals(),
    });
    const stopProbe = installAutomationProbe(
      window,
      useAlbum,
      {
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
      },
      {
        project: () => {
          const { path, name, saveState } = useProject.getState();
          return { path, name, saveState };
        },
        tabs: () => {
          const { tabs, activeId } = useTabs.getState();
          return tabs.map((t) => ({ path: t.path, name: t.name, active: t.id === activeId, parked: t.parked !== null }));
        },
        health: () => {
          const { missingPhotos, unloadedPhotos } = useHealth.getState();
          return { missingPhotos, unloadedPhotos };
        },
      },
    );
    const stopStoreProbe = installStoreProbe(window);
    const stop = startAppRoot({
      services: rootServices(),
      album: useAlbum,
      project: useProject,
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
          // The active album and any parked one whose save failed.
          saveAll: saveAllAlbums,
          ask: askLeave,
          destroyWindow: () => destroyWindow(),
          // The core's watchdog asks the page this before it ends a held close.
          setHeld: (held) => void ((window as { __VELMAR_CLOSE_HELD__?: boolean }).__VELMAR_CLOSE_HELD__ = held),
          log: logToCore,
        }),
      installShortcuts: () => installActionKeys(runner, window),
      afterFirstFrame: afterNextFrame,
    });
    markStart('interactive');
    startQueue?.handOver(runner);
    return () => {
      stop();
      stopProbe();
      stopStoreProbe();
    };
  }, [storage, runner, startNewAlbum, setPref, startQueue]);

  const openAlbum = (path?: string) =>
    rootServices()
      .openProject(path)
      .catch((e) => {
        showAlert(translateUi("Couldn't open this album: {err}", { err: errText(e) }));
        if (path) removeRecent(path);
      });
  const stopImport = () => {
    cancelImport();
    const s = useAlbum.getState();
    s.setImportProgress(null);
    s.setImporting(false);
  };
  const closeDialog = (d: Dialog) => () => setDialog(d, false);
  // The wizard was opened after the album on screen was parked: closed
  // without a new album, that album is its tab's again.
  const wizardCreated = useRef(false);
  const closeWizard = () => {
    if (!wizardCreated.current) unparkActive();
    wizardCreated.current = false;
    setDialog('wizard', false);
  };
  // The title bar's close is a close request like the window manager's and
  // Ctrl+Q: the close protocol saves, and asks while an album stays unsaved.
  const requestClose = () => void closeWindow().catch(() => {});
  const parts = rootParts();
  const P = parts;
  // An album with a size is always one of an open project, except when the
  // end-to-end tests show a generated album without a file.
  const withAlbum = !!size;

  return (
    <div className="app" data-editor-tab={editorTab} data-dialogs={openDialogs(dialogs)}>
      <TitleBar onFile={runner.onMenuCommand} onZoom={runner.onZoomCommand} onClose={requestClose} />
      <TopBar runner={runner} stripShown={prefs.stripShown} />
      <ProjectTabs />
      <div className={prefs.swapSides ? 'main swap' : 'main'}>
        <LibraryColumn prefs={prefs} setPref={setPref} runner={runner} />
        <div className="center">
          {withAlbum && dockOpen && P.LayoutDock && <P.LayoutDock />}
          <div className="workzone">
            {withAlbum && <HealthBanner key={projectPath} />}
            {withAlbum && P.ChangedPhotosBanner && <P.ChangedPhotosBanner />}
            {P.FontSearchDialog && <P.FontSearchDialog />}
            {P.FontImageDialog && <P.FontImageDialog />}
            {withAlbum ? (
              <>
                <CanvasTools />
                <SpreadCanvas />
              </>
            ) : (
              <div className="empty-canvas">
                <img src="/logo.png" alt="" draggable={false} />
                <div>{translateUi('Create an album to start designing.')}</div>
                <div className="empty-actions">
                  <button className="btn primary" onClick={startNewAlbum}>
                    {'＋ ' + translateUi('New album')}
                  </button>
                  <button className="btn" onClick={() => void openAlbum()}>
                    {translateUi('Open album')}
                  </button>
                  {rootServices().newFromAlbumTemplate && (
                    <button className="btn" onClick={() => void rootServices().newFromAlbumTemplate?.().catch(() => {})}>
                      {translateUi('From a template')}
                    </button>
                  )}
                </div>
                <RecentAlbums onOpen={openAlbum} />
              </div>
            )}
          </div>
          {withAlbum && !dockOpen && prefs.stripShown && P.Filmstrip && <P.Filmstrip />}
        </div>
        <EditorColumn prefs={prefs} setPref={setPref} runner={runner} tab={editorTab} setTab={setEditorTab} />
      </div>

      {dialogs.export && P.ExportDialog && <P.ExportDialog onClose={closeDialog('export')} />}
      {dialogs.autoDesign && P.AutoDesignDialog && <P.AutoDesignDialog onClose={closeDialog('autoDesign')} />}
      {dialogs.wizard && <NewAlbumWizard onClose={closeWizard} onCreated={() => (wizardCreated.current = true)} />}
      {dialogs.settings && P.SettingsDialog && <P.SettingsDialog onClose={closeDialog('settings')} />}
      {dialogs.slideShow && P.SlideShow && <P.SlideShow onClose={closeDialog('slideShow')} />}
      {dialogs.fullView && P.SlideShow && <P.SlideShow flat onClose={closeDialog('fullView')} />}
      {dialogs.grid && P.SpreadGrid && (
        <P.SpreadGrid
          onClose={closeDialog('grid')}
          onFullView={() => setDialogs((d) => ({ ...d, grid: false, fullView: true }))}
        />
      )}
      {dialogs.hub && !onHub && <HubScreen onClose={closeDialog('hub')} />}
      <UpdateOffer />
      <SaveAlbumTemplateDialog />
      <SaveMineDialog />

      <LayerStyleDialog />
      {dropOverlay && (
        <div className="drop-overlay">
          <div className="drop-box">{'＋ ' + translateUi('Drop photos here to add')}</div>
        </div>
      )}
      <Toasts onStopImport={stopImport} />
      <SkippedNotice />
      <SaveFailedNotice
        retry={() => saveNow()}
        saveAs={() => saveAsCopy().catch((e) => showAlert(`${translateUi("Couldn't save:")} ${errText(e)}`))}
      />
      <LeaveQuestion />
      <NewsBanner openLibrary={P.LibraryPanel ? () => setPref('leftOpen', true) : undefined} />
      <ResizeEdges />
      <TooltipLayer />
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
