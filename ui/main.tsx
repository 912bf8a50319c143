import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { warmTextMeasureStore } from './editor/text';
import { installTextProbe } from './editor/text/probe';
import { AppRoot } from './shell/AppRoot';
import { installErrorHooks } from './shell/bootstrap';
import { ErrorBoundary } from './shell/ErrorBoundary';
import { installStoreView } from './store/libraryView';

installErrorHooks();
// The library panel and its settings read the store through one view,
// fixed before the first render (its hooks are called by the panel).
installStoreView();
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
