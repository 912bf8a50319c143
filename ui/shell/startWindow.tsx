// The window as it starts: the start screen first, the main window after.
// This chunk holds only what the start screen takes (React, the hub, the
// style sheets), so that it is on screen as soon as the page can draw it;
// the main window's chunk (the editor, the canvas, the libraries and their
// services) follows. Key presses and menu commands that come before it
// wait for it.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './style.css';
import { installErrorHooks } from '../commands/bootstrap';
import { listen } from '../platform/bridge';
import { ErrorBoundary } from './ErrorBoundary';
import { StartScreen } from './StartScreen';
import { markStart } from './startMarks';
import { installStartQueue } from './startQueue';

markStart('script');
installErrorHooks();
const queue = installStartQueue({ win: window, listen: (event, handler) => listen(event, (e) => handler(e.payload)) });

const root = document.getElementById('root');
if (root)
  createRoot(root).render(
    <StrictMode>
      <ErrorBoundary>
        <StartScreen queue={queue} load={() => import('./mainWindow')} />
      </ErrorBoundary>
    </StrictMode>,
  );
