// A read-only view of the libraries and the store for the end-to-end tests,
// present only while WebDriver drives the page (navigator.webdriver): what
// the library stores hold, and the settings screen's pack download, which
// no screen in the window offers yet.
import { useElements, useLibrary, useTypos } from '../stores/library/library';
import { loadedLibraryTemplates, templatesForSize } from '../model/templates/model';
import { khoEnabled, useKhoDesigns, useKhoNotice } from '../stores/store/client';
import { startPackUpdate } from '../settings/PackDownload';

export interface StoreProbe {
  state(): {
    khoEnabled: boolean;
    layouts: string[];
    typos: string[];
    elements: string[];
    designs: string[];
    notice: string | null;
    /** The layouts the template model offers for a 25×35 album: built in, and from the libraries. */
    builtInLayouts: number;
    libraryTemplates: string[];
  };
  /** Runs a pack download as its settings button does; what the settings window was told. */
  packUpdate(kind: string): Promise<{ busy: Array<string | null>; progress: Array<{ done: number; total: number } | null>; message: string }>;
}

declare global {
  interface Window {
    __VELMAR_STORE__?: StoreProbe;
  }
}

export function installStoreProbe(win: Window): () => void {
  if (win.navigator?.webdriver !== true) return () => {};
  win.__VELMAR_STORE__ = {
    state: () => ({
      khoEnabled: khoEnabled(),
      layouts: useLibrary.getState().packLayouts.map((l) => l.id),
      typos: useTypos.getState().typos.map((t) => t.id),
      elements: useElements.getState().elements.map((e) => e.id),
      designs: useKhoDesigns.getState().items.map((d) => d.id),
      notice: useKhoNotice.getState().text,
      builtInLayouts: templatesForSize('25x35', true).filter((t) => t.source === 'basic').length,
      libraryTemplates: loadedLibraryTemplates().map((t) => t.id),
    }),
    packUpdate: async (kind) => {
      const seen = { busy: [] as Array<string | null>, progress: [] as Array<{ done: number; total: number } | null>, message: '' };
      await startPackUpdate(kind, {
        setBusy: (b) => seen.busy.push(b),
        setProgress: (p) => seen.progress.push(p),
        setMessage: (m) => (seen.message = m),
      });
      return seen;
    },
  };
  return () => {
    delete win.__VELMAR_STORE__;
  };
}
