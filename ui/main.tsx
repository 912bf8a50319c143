import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { warmTextMeasureStore } from './editor/text';
import { installTextProbe } from './editor/text/probe';
import { AppRoot } from './shell/AppRoot';
import { installErrorHooks } from './shell/bootstrap';
import { ErrorBoundary } from './shell/ErrorBoundary';
import { installRootParts } from './shell/rootParts';
import { Filmstrip } from './filmstrip/Filmstrip';
import { SlideShow } from './filmstrip/SlideShow';
import { SpreadGrid } from './filmstrip/SpreadGrid';
import { PhotoTray } from './tray/PhotoTray';
import { ChangedPhotosBanner } from './viewer/ChangedPhotosBanner';

installErrorHooks();
installRootParts({ PhotoTray, Filmstrip, SpreadGrid, SlideShow, ChangedPhotosBanner });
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
