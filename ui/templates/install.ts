// The layouts and templates area joining the window: the built-in catalogues,
// the dock and the Auto Design dialog in the main window, the library
// services it answers (full loading of a library layout, saved page and album
// templates), what it takes of the project files and the content store, and
// the loading of the library layouts that the open album uses, so that a
// reopened album draws its layouts.
import { useAlbum } from '../stores/album/albumStore';
import { useHealth } from '../stores/album/health';
import { clearHistory } from '../stores/album/history';
import { useProject } from '../stores/album/projectStore';
import { addRecent } from '../stores/album/recents';
import { saveNow, setPendingPaths } from '../stores/album/saving';
import { createProjectInTab, parkActive, registerActiveTab } from '../stores/album/tabs';
import { useLibrary } from '../stores/library/library';
import { installLibraryServices } from '../stores/library/services';
import { installRootParts } from '../stores/window/rootParts';
import { installRootServices } from '../stores/window/rootServices';
import { ensureDesignResources, featuredRank, prefetchAlbumTemplates, useKhoDesigns, useKhoFeatured } from '../stores/store';
import { applyAlbumTemplateFile, applyPageTemplateFile, newFromAlbumTemplate } from './albumTemplates';
import { AutoDesignDialog } from './AutoDesignDialog';
import { installBuiltins } from '../model/templates/catalogues';
import { ensureLibraryTemplate, loadTemplateById, templateLoadFailed } from './libraryLoad';
import { installTemplateHooks } from './hooks';
import { LayoutDock } from './LayoutDock';
import { getTemplate } from '../model/templates/model';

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
