// The start screen and the window it hands over to. The start screen is the
// hub over the window's frame, drawn from the start chunk alone; the main
// window (`load`) comes once that frame is on screen and takes the frame's
// place under the same hub, which keeps its state. Without the hub at start
// the main window is the start screen and loads at once.
import { useEffect, useState, type ComponentType } from 'react';
import { logToCore } from '../commands/bootstrap';
import { windowTitle } from '../platform/bridge';
import { browserStorage, readStored, STORAGE_KEYS } from '../platform/webStorage';
import { HubScreen } from '../store/HubScreen';
import type { AppRootProps } from './AppRoot';
import { afterNextFrame, isStartBenchTitle, markStart, reportStartMarks } from './startMarks';
import type { StartQueue } from './startQueue';

export interface StartScreenProps {
  queue: StartQueue;
  load(): Promise<{ AppRoot: ComponentType<AppRootProps> }>;
  /** Runs `fn` once the frame now being prepared is drawn. */
  afterFrame?(fn: () => void): void;
}

/** The window's frame as index.html draws it, until the main window is there. */
function StartFrame() {
  return (
    <div className="boot">
      <div className="boot-bar" />
      <div className="boot-main">
        <svg viewBox="0 0 3000 3136" aria-hidden="true">
          <rect width="3000" height="3136" rx="420" fill="#1e2430" />
          <path d="M600 700H1050L1500 2200L1950 700H2400L1700 2700H1300Z" fill="#f2a93b" />
          <path d="M600 2850H2400V2950H600Z" fill="#fbe3b8" />
        </svg>
      </div>
    </div>
  );
}

export function StartScreen({ queue, load, afterFrame = afterNextFrame }: StartScreenProps) {
  const [main, setMain] = useState<{ AppRoot: ComponentType<AppRootProps> } | null>(null);
  const [failed, setFailed] = useState<unknown>(null);
  const [hub, setHub] = useState(() => readStored(STORAGE_KEYS.hubAtStart, browserStorage()) !== '0');

  useEffect(() => {
    let gone = false;
    const loadMain = () =>
      void load().then(
        (m) => gone || setMain(m),
        (e) => gone || setFailed(e ?? new Error('the main window did not load')),
      );
    if (hub)
      afterFrame(() => {
        markStart('frame');
        loadMain();
      });
    else loadMain();
    void windowTitle()
      .catch(() => '')
      .then((t) => isStartBenchTitle(t) && reportStartMarks(logToCore));
    return () => {
      gone = true;
    };
    // Once, at start: the hub closed later changes nothing here.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // The error boundary shows what went wrong.
  if (failed) throw failed;
  const App = main?.AppRoot;
  return (
    <>
      {App ? <App hub={hub} onHub={setHub} startQueue={queue} /> : <StartFrame />}
      {hub && (
        <div className="start-hub">
          <HubScreen onClose={() => setHub(false)} />
        </div>
      )}
    </>
  );
}
