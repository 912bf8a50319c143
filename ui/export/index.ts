// Export in the web UI: the off-screen spread renderer, the export pipeline
// with its PDF, the export dialog, spread thumbnails and preview JPEGs.
// Merging layers and the design hand-off (./merge) are loaded on first use.
export { ExportDialog } from './ExportDialog';
export { exportAlbum, renderSpreadForExport, splitSpreadImage, type ExportOptions } from './pipeline';
export { ensureSpreadFonts, ExportLayerError, renderSpread, renderSpreadImage, resolveHiresBg, TEMPLATE, type RenderResult } from './render';
export { getExportImage, releaseExportCache } from './exportImage';
export { clearSpreadThumbs, spreadPreviewJpeg, useSpreadThumb } from './thumbs';
