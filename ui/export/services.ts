// What other areas use of the export area, installed once by the window's
// root: for the libraries, design previews, the spread thumbnails of the
// save dialogs, the fonts of a spread and the design hand-off. (The page
// picture the AI panel sends is installed by the window.)
import type { ImageMeta } from '../model/document/types';
import { installLibraryServices } from '../stores/library/services';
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
