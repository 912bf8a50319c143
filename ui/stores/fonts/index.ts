// Fonts in the web UI: the index of the font files on this computer, which
// file serves a font name, loading fonts into the web view, substitutes,
// missing fonts, store fonts and the font picker.
export { useFontIndex, type FontIndexState } from './store';
export type { KhoFontCatalog, KhoFontEntry, LoadedFont, ScannedFont } from '../../model/fonts/types';
export { faceKey, fontFileBase, lettersKey, normFont } from '../../model/fonts/names';
export { addFontFolder, removeFontFolder, systemFontDirs, userFontFolders } from './folders';
export { faceStyleRank, familyOfFont, fileFor, styleLabel, stylesOfFamily, substituteCandidates, type FaceStyle } from './resolve';
export { isSubstituteFont, useKhoFontsVersion } from './registry';
export { useFontImage, useFontSearch, type FontImageState, type FontSearchState } from './dialogs';
export { addTextFonts, albumFontNames, drawnFontNames, sampleTextFor } from './albumNames';
export {
  ensureAlbumFonts,
  ensureFonts,
  ensureTemplateFonts,
  loadSystemFonts,
  missingAmong,
  recheckHealthFonts,
  registerLoadedFont,
  reindexFonts,
  setKhoExactCheck,
  setKhoFontProvider,
  type MissingOptions,
  type SystemFonts,
} from './loading';
export {
  groupByFile,
  initKhoFonts,
  initLocalFonts,
  khoFileFor,
  khoFontNameForFile,
  khoFontNote,
  localFontCatalog,
  registerKhoFont,
  suggestFont,
  type FontSuggestion,
} from './kho';
