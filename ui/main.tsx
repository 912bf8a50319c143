import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { warmTextMeasureStore } from './model/text';
import { installTextProbe } from './model/text/probe';
import { AppRoot } from './shell/AppRoot';
import { installErrorHooks } from './commands/bootstrap';
import { ErrorBoundary } from './shell/ErrorBoundary';
import { installTemplatesArea } from './templates/install';
import { installRootParts } from './stores/window/rootParts';
import { ensureSpreadFonts, renderSpreadImage, useSpreadThumb } from './export';
import { installSpreadRenders } from './filmstrip/renders';
import { Filmstrip } from './filmstrip/Filmstrip';
import { SlideShow } from './filmstrip/SlideShow';
import { SpreadGrid } from './filmstrip/SpreadGrid';
import { PhotoTray } from './tray/PhotoTray';
import { ChangedPhotosBanner } from './viewer/ChangedPhotosBanner';
import { PhotoCompare } from './viewer/PhotoCompare';
import { PhotoViewer } from './viewer/PhotoViewer';
import { markStart } from './shell/startMarks';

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
