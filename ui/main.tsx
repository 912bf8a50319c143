import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { warmTextMeasureStore } from './editor/text';
import { installTextProbe } from './editor/text/probe';
import { AppRoot } from './shell/AppRoot';
import { installErrorHooks } from './shell/bootstrap';
import { ErrorBoundary } from './shell/ErrorBoundary';

installErrorHooks();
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
