// The layouts and templates area joining the window: the built-in catalogues,
// the library services it answers (full loading of a library layout, saved
// page and album templates), and the loading of the library layouts that the
// open album uses, so that a reopened album draws its layouts.
import { useAlbum } from '../document/albumStore';
import { useLibrary } from '../library/library';
import { installLibraryServices } from '../library/services';
import { ensureDesignResources, featuredRank, prefetchAlbumTemplates, useKhoDesigns, useKhoFeatured } from '../store';
import { applyAlbumTemplateFile, applyPageTemplateFile, canStartFromTemplate, newFromAlbumTemplate } from './albumTemplates';
import { installBuiltins } from './catalogues';
import { ensureLibraryTemplate, loadTemplateById, templateLoadFailed } from './libraryLoad';
import { installTemplateHooks } from './hooks';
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

export function installTemplatesArea(): () => void {
  installBuiltins();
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
    newFromAlbumTemplate: canStartFromTemplate() ? (path) => newFromAlbumTemplate(path) : null,
  });
  return watchAlbumLayouts();
}
