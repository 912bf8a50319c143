// The main window's chunk: the areas and services it needs installed in
// order, then the application root, which the start window draws in place
// of its start frame once this chunk is there.
import { warmTextMeasureStore } from '../model/text';
import { installTextProbe } from '../model/text/probe';
import { installTemplatesArea } from '../templates/install';
import { installRootParts } from '../stores/window/rootParts';
import { ensureSpreadFonts, renderSpreadImage } from '../export/render';
import { useSpreadThumb } from '../export/thumbs';
import { installSpreadRenders } from '../filmstrip/renders';
import { Filmstrip } from '../filmstrip/Filmstrip';
import { PhotoTray } from '../tray/PhotoTray';
import { ChangedPhotosBanner } from '../viewer/ChangedPhotosBanner';
import { lazyPart } from './lazyPart';

// The slide show, the spread grid and the photo viewer load when first opened.
const SlideShow = lazyPart(() => import('../filmstrip/SlideShow').then((m) => m.SlideShow));
const SpreadGrid = lazyPart(() => import('../filmstrip/SpreadGrid').then((m) => m.SpreadGrid));
const PhotoViewer = lazyPart(() => import('../viewer/PhotoViewer').then((m) => m.PhotoViewer));
const PhotoCompare = lazyPart(() => import('../viewer/PhotoCompare').then((m) => m.PhotoCompare));

// The layouts and templates join the window before it first draws.
installTemplatesArea();
installRootParts({ PhotoTray, PhotoViewer, PhotoCompare, Filmstrip, SpreadGrid, SlideShow, ChangedPhotosBanner });
// The filmstrip, grid and slide show draw spreads with the export's renderer.
installSpreadRenders({ useSpreadThumb, renderSpreadImage, ensureSpreadFonts });
// Stored ink bounds load in the background; layout never waits for them.
installTextProbe(window, warmTextMeasureStore());
export { AppRoot } from './AppRoot';
