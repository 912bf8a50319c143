// The window: the services installed in order, then the application root drawn into the page.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { warmTextMeasureStore } from '../model/text';
import { installTextProbe } from '../model/text/probe';
import { AppRoot } from './AppRoot';
import { installErrorHooks } from '../commands/bootstrap';
import { ErrorBoundary } from './ErrorBoundary';
import { installTemplatesArea } from '../templates/install';
import { installRootParts } from '../stores/window/rootParts';
import { ensureSpreadFonts, renderSpreadImage } from '../export/render';
import { useSpreadThumb } from '../export/thumbs';
import { installSpreadRenders } from '../filmstrip/renders';
import { Filmstrip } from '../filmstrip/Filmstrip';
import { PhotoTray } from '../tray/PhotoTray';
import { ChangedPhotosBanner } from '../viewer/ChangedPhotosBanner';
import { markStart } from './startMarks';
import { lazyPart } from './lazyPart';

// The slide show, the spread grid and the photo viewer load when first opened.
const SlideShow = lazyPart(() => import('../filmstrip/SlideShow').then((m) => m.SlideShow));
const SpreadGrid = lazyPart(() => import('../filmstrip/SpreadGrid').then((m) => m.SpreadGrid));
const PhotoViewer = lazyPart(() => import('../viewer/PhotoViewer').then((m) => m.PhotoViewer));
const PhotoCompare = lazyPart(() => import('../viewer/PhotoCompare').then((m) => m.PhotoCompare));

markStart('script');
installErrorHooks();
// The layouts and templates join the window before it first draws.
installTemplatesArea();
installRootParts({ PhotoTray, PhotoViewer, PhotoCompare, Filmstrip, SpreadGrid, SlideShow, ChangedPhotosBanner });
// The filmstrip, grid and slide show draw spreads with the export's renderer.
installSpreadRenders({ useSpreadThumb, renderSpreadImage, ensureSpreadFonts });
// Stored ink bounds load in the background; layout never waits for them.
installTextProbe(window, warmTextMeasureStore());
const root = document.getElementById('root');
if (root)
  createRoot(root).render(
    <StrictMode>
      <ErrorBoundary>
        <AppRoot />
      </ErrorBoundary>
    </StrictMode>,
  );
