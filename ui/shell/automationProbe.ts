// A read-only view of the album for the end-to-end tests, present only while
// the page is driven by WebDriver (navigator.webdriver), never in ordinary
// use: what the album store holds, every import progress it showed, and the
// folder import the photo tray runs; and, for the canvas's tests, a way to
// show a generated album with its layouts and library items.
import type { AlbumState } from '../stores/album/albumStore';
import type { StoreLike } from './appStartup';
import { selectedKeyOf } from '../model/document/model';
import { parseProject, type ParsedProject } from '../stores/album/project';
import { translateUi } from '../i18n';
import { stageSettled } from '../editor/canvas/canvasScene';
import { useStageFault } from '../editor/canvas/StageBoundary';

type ProbeAlbum = Pick<
  AlbumState,
  'size' | 'images' | 'importProgress' | 'importing' | 'viewZoom' | 'imageVersions' | 'spreads' | 'currentIndex' | 'selectedSlot' | 'selectedText' | 'selectedTypo' | 'selectedElement' | 'multiSel' | 'spreadSelected'
>;

/** What the probe shows of the project files, the tabs and the health lists. */
export interface ProbeViews {
  project(): { path: string | null; name: string; saveState: string };
  tabs(): { path: string; name: string; active: boolean; parked: boolean }[];
  health(): { missingPhotos: string[]; unloadedPhotos: string[] };
}

export interface AutomationProbe extends Partial<ProbeViews> {
  album(): {
    size: string | null;
    images: { id: string; name: string; path: string; width: number; height: number; stamp: string; version: number }[];
    importing: boolean;
    importProgress: ProbeAlbum['importProgress'];
    viewZoom: number;
    /** The current spread's layout and its layers. */
    current: { index: number; templateId: string | null; elements: Array<{ elementId: string; x: number; y: number }>; typos: string[] } | null;
    spreadCount: number;
    /** Every spread as the album holds it. */
    spreads: ProbeAlbum['spreads'];
  };
  /**
   * Every import progress the album showed, in order (none as null), with
   * the number of photos the album held at that moment.
   */
  progress: Array<{ progress: ProbeAlbum['importProgress']; photos: number }>;
  /**
   * The current spread as the album store holds it (a copy), and what is
   * selected on it: the selected layer key, the multi-selection, and each
   * selection field of the store under `selection`.
   */
  spread(): { index: number; spread: unknown; selected: string | null; multiSel: string[]; spreadSelected: boolean; selection: Record<string, unknown> };
  importFolder(path: string): Promise<void>;
  /** Opens a photo in the external editor, as the photo frame's context menu does. */
  editPhoto(path: string): Promise<void>;
  /** The project reader the page opens albums with. */
  parseProject(text: string): ParsedProject;
  /** Shows an album (a project file's text) after registering its layouts and library items. */
  showAlbum(projectText: string, extras?: ProbeExtras): void;
  /** The interface's text for an English source text (native boxes are found by their titles). */
  translate(text: string): string;
  /**
   * The canvas's stage: the spread it shows, whether that is the current
   * spread with all its pictures loaded, and how many canvases it has.
   */
  stage(): { spreadId: string | null; settled: boolean; canvases: number };
  /** Makes the stage's scene throw this message on its next render. */
  failStage(message: string): void;
}

/** Layouts and library items a generated album needs. */
export interface ProbeExtras {
  layouts?: unknown[];
  typos?: unknown[];
  elements?: unknown[];
  /** The album's project file, for work that writes beside it, while the window has no project files of its own. */
  projectPath?: string;
}

declare global {
  interface Window {
    __VELMAR_PROBE__?: AutomationProbe;
  }
}

export function installAutomationProbe(
  win: Window,
  album: StoreLike<ProbeAlbum>,
  actions: Pick<AutomationProbe, 'importFolder' | 'editPhoto'> & { showAlbum?: (project: ParsedProject, extras: ProbeExtras) => void },
  views: Partial<ProbeViews> = {},
): () => void {
  if (win.navigator?.webdriver !== true) return () => {};
  const progress: AutomationProbe['progress'] = [];
  const stop = album.subscribe((s, prev) => {
    if (s.importProgress !== prev.importProgress) progress.push({ progress: s.importProgress, photos: s.images.length });
  });
  win.__VELMAR_PROBE__ = {
    album: () => {
      const s = album.getState();
      return {
        size: s.size,
        images: s.images.map(({ id, name, path, width, height, stamp }) => ({
          id,
          name,
          path,
          width,
          height,
          stamp: stamp ?? '',
          version: s.imageVersions[path] ?? 0,
        })),
        importing: s.importing,
        importProgress: s.importProgress,
        viewZoom: s.viewZoom,
        current: ((sp) =>
          sp
            ? {
                index: s.currentIndex,
                templateId: sp.templateId || null,
                elements: (sp.elements ?? []).map((e) => ({ elementId: e.elementId, x: e.x, y: e.y })),
                typos: (sp.typos ?? []).map((t) => t.typoId),
              }
            : null)(s.spreads[s.currentIndex]),
        spreadCount: s.spreads.length,
        spreads: s.spreads,
      };
    },
    progress,
    spread: () => {
      const s = album.getState();
      return {
        index: s.currentIndex,
        spread: JSON.parse(JSON.stringify(s.spreads[s.currentIndex] ?? null)),
        selected: selectedKeyOf(s),
        multiSel: [...s.multiSel],
        spreadSelected: s.spreadSelected,
        selection: {
          multiSel: [...s.multiSel],
          selectedSlot: s.selectedSlot ?? null,
          selectedText: s.selectedText ?? null,
          selectedTypo: s.selectedTypo ?? null,
          selectedElement: s.selectedElement ?? null,
          spreadSelected: !!s.spreadSelected,
        },
      };
    },
    importFolder: actions.importFolder,
    editPhoto: actions.editPhoto,
    ...views,
    parseProject,
    showAlbum: (text, extras = {}) => actions.showAlbum?.(parseProject(text), extras),
    translate: (text) => translateUi(text),
    stage: () => ({ ...stageSettled(), canvases: win.document.querySelectorAll('.cv-stage canvas').length }),
    failStage: (message) => useStageFault.setState({ message }),
  };
  return () => {
    stop();
    delete win.__VELMAR_PROBE__;
  };
}
