// What the libraries use of the export area (design previews, the spread
// thumbnails of the save dialogs, the fonts of a spread, the design
// hand-off), installed once by the window's root.
import type { ImageMeta } from '../document/types';
import { installLibraryServices } from '../library/services';
import { ensureSpreadFonts, renderSpreadImage } from './render';
import { useSpreadThumb } from './thumbs';

export function installExportServices(): void {
  installLibraryServices({
    renderSpreadImage: (spread, o) =>
      renderSpreadImage(spread, {
        // The libraries pass the album's own photo records.
        images: o.images as unknown as readonly ImageMeta[],
        bgColor: o.bgColor,
        pageCm: o.pageCm,
        singlePage: o.singlePage,
        targetW: o.targetW,
        borderPt: o.borderPt ?? 0,
        borderColor: o.borderColor ?? '#ffffff',
      }),
    ensureSpreadFonts: (spread, layout) => ensureSpreadFonts(layout, spread),
    useSpreadThumb: (spread) => useSpreadThumb(spread) ?? null,
    openDesignInPhotoshop: async (path, name) => (await import('./merge')).openDesignInPhotoshop(path, name),
  });
}
