// The layouts and templates area joining the window: the built-in catalogues,
// the dock and the Auto Design dialog in the main window, the library
// services it answers (full loading of a library layout, saved page and album
// templates), what it takes of the project files and the content store, and
// the loading of the library layouts that the open album uses, so that a
// reopened album draws its layouts.
import { useAlbum } from '../document/albumStore';
import { useHealth } from '../document/health';
import { clearHistory } from '../document/history';
import { useProject } from '../document/projectStore';
import { addRecent } from '../document/recents';
import { saveNow, setPendingPaths } from '../document/saving';
import { createProjectInTab, parkActive, registerActiveTab } from '../document/tabs';
import { useLibrary } from '../library/library';
import { installLibraryServices } from '../library/services';
import { installRootParts } from '../shell/rootParts';
import { installRootServices } from '../shell/rootServices';
import { ensureDesignResources, featuredRank, prefetchAlbumTemplates, useKhoDesigns, useKhoFeatured } from '../store';
import { applyAlbumTemplateFile, applyPageTemplateFile, newFromAlbumTemplate } from './albumTemplates';
import { AutoDesignDialog } from './AutoDesignDialog';
import { installBuiltins } from './catalogues';
import { ensureLibraryTemplate, loadTemplateById, templateLoadFailed } from './libraryLoad';
import { installTemplateHooks } from './hooks';
import { LayoutDock } from './LayoutDock';
import { getTemplate } from './model';

/**
 * Loads every library layout a spread of the album uses that is listed but
 * not loaded yet; once loaded the spreads pass the update rule again so that
 * the layout's elements join them. An id whose load failed is not retried
 * here (the dock retries it on hover).
 */
export function watchAlbumLayouts(): () => void {
  const pending = new Set<string>();
  const check = () => {
    const listed = new Set(useLibrary.getState().layouts.map((l) => l.id));
    if (!listed.size) return;
    for (const sp of useAlbum.getState().spreads) {
      const id = sp.templateId;
      if (!id || pending.has(id) || !listed.has(id) || templateLoadFailed(id)) continue;
      const have = getTemplate(id);
      if (have && !have.stub && have.bakedTried) continue;
      pending.add(id);
      void loadTemplateById(id)
        .then((t) => {
          if (t) useAlbum.getState().resyncTemplateElements();
        })
        .finally(() => pending.delete(id));
    }
  };
  const stopAlbum = useAlbum.subscribe((s, prev) => {
    if (s.spreads !== prev.spreads) check();
  });
  const stopLibrary = useLibrary.subscribe((s, prev) => {
    if (s.layouts !== prev.layouts) check();
  });
  check();
  return () => {
    stopAlbum();
    stopLibrary();
  };
}

/** The album in the store becomes the open project at `path`: saved there at once, in its own tab and among the recent files. */
async function adoptProject(path: string, name: string, size: string | null): Promise<void> {
  setPendingPaths([]);
  useHealth.getState().clear();
  clearHistory();
  useProject.getState().openProject(path, name);
  await saveNow();
  addRecent({ path, name, size });
  registerActiveTab();
}

export function installTemplatesArea(): () => void {
  installBuiltins();
  installRootParts({ LayoutDock, AutoDesignDialog });
  installTemplateHooks({ createProject: createProjectInTab, adoptProject, parkActive });
  installRootServices({ newFromAlbumTemplate: () => newFromAlbumTemplate() });
  // What the templates use of the content store: its designs, the presets
  // and elements they need, the featured layouts and the album's store
  // layouts after Auto Design.
  installTemplateHooks({
    designOfPath: (path) => {
      const d = useKhoDesigns.getState().items.find((x) => x.path === path);
      return d ? { id: d.id, category: d.category } : null;
    },
    ensureDesignResources,
    prefetchAlbumTemplates,
    featuredRank: (id) => featuredRank(useKhoFeatured.getState().byKind, 'layout', id),
  });
  installLibraryServices({
    ensureLibraryTemplate,
    applyPageTemplateFile: (path, withoutPhotos) => applyPageTemplateFile(path, withoutPhotos),
    applyAlbumTemplateFile: (path) => applyAlbumTemplateFile(path),
    newFromAlbumTemplate: (path) => newFromAlbumTemplate(path),
    createProjectInTab: (name, size, pages) => createProjectInTab(name, size, pages),
  });
  return watchAlbumLayouts();
}
