// The side columns of the work area: the library on one side and the editor
// panel on the other, each with an edge that is dragged to change its width.
// A column whose panels are not in the window is not shown.
import { useEffect, useRef, useState, type ComponentType, type MouseEvent as ReactMouseEvent } from 'react';
import { translateUi } from '../i18n';
import type { ActionRunner } from './actions/runner';
import type { EditorTab } from './appStartup';
import { keyHint } from '../stores/window/keymap';
import { rootParts } from '../stores/window/rootParts';
import { dragWidth, EDITOR_WIDTH, LIBRARY_WIDTH, type UiPrefs } from './uiPrefs';

type SetPref = <K extends keyof UiPrefs>(key: K, value: UiPrefs[K]) => void;

interface ColumnProps {
  prefs: UiPrefs;
  setPref: SetPref;
  runner: ActionRunner;
}

/** A press on a panel edge: the width follows the pointer until the button is released. */
function useEdgeDrag(prefs: UiPrefs, setPref: SetPref, key: 'leftW' | 'propsW') {
  const [dragging, setDragging] = useState(false);
  const now = useRef(prefs);
  now.current = prefs;
  const limits = key === 'leftW' ? LIBRARY_WIDTH : EDITOR_WIDTH;
  const grows = key === 'leftW' ? 'right' : 'left';
  const onMouseDown = (e: ReactMouseEvent) => {
    if (e.button !== 0) return;
    e.preventDefault();
    const x0 = e.clientX;
    const w0 = now.current[key];
    setDragging(true);
    const move = (ev: MouseEvent) => setPref(key, dragWidth(w0, ev.clientX - x0, limits, grows, now.current.swapSides));
    const up = () => {
      setDragging(false);
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
  };
  return { dragging, onMouseDown };
}

export function LibraryColumn({ prefs, setPref, runner }: ColumnProps) {
  const Library = rootParts().LibraryPanel;
  // Created the first time it is open, then only hidden.
  const [made, setMade] = useState(prefs.leftOpen);
  useEffect(() => {
    if (prefs.leftOpen) setMade(true);
  }, [prefs.leftOpen]);
  const edge = useEdgeDrag(prefs, setPref, 'leftW');
  if (!Library) return null;
  return (
    <>
      {made && (
        <div className={prefs.leftOpen ? 'left-host' : 'left-host off'} style={{ width: prefs.leftW }}>
          <div className={edge.dragging ? 'rz rz-v-left dragging' : 'rz rz-v-left'} onMouseDown={edge.onMouseDown} />
          <button className="btn icon col-collapse" title={translateUi('Collapse library ({key})', { key: keyHint('T') })} onClick={() => runner.perform('toggleLibrary')}>
            ‹
          </button>
          <Library />
        </div>
      )}
      {!prefs.leftOpen && (
        <button className="left-open" title={translateUi('Open library ({key})', { key: keyHint('T') })} onClick={() => runner.perform('toggleLibrary')}>
          {`${translateUi('Library')} ›`}
        </button>
      )}
    </>
  );
}

const TABS: { id: EditorTab; label: string; tip?: string; part: 'PhotoTray' | 'LayersPanel' | 'LayoutPanel' | 'AiPanel' }[] = [
  { id: 'photos', label: 'PHOTOS', part: 'PhotoTray' },
  { id: 'layers', label: 'LAYERS', part: 'LayersPanel' },
  { id: 'layout', label: 'LAYOUT', part: 'LayoutPanel' },
  { id: 'ai', label: 'AI', tip: 'AI assistant', part: 'AiPanel' },
];

export function EditorColumn({ prefs, setPref, runner, tab, setTab }: ColumnProps & { tab: EditorTab; setTab(t: EditorTab): void }) {
  const parts = rootParts();
  const pages = TABS.flatMap((t) => {
    const Page = parts[t.part] as ComponentType | undefined;
    return Page ? [{ ...t, Page }] : [];
  });
  const edge = useEdgeDrag(prefs, setPref, 'propsW');
  if (pages.length === 0) return null;
  if (prefs.propsMin)
    return (
      <button className="props-open" title={translateUi('Open editor panel ({key})', { key: keyHint('B') })} onClick={() => runner.perform('toggleProps')}>
        {`‹ ${translateUi('Editor')}`}
      </button>
    );
  const shown = pages.some((p) => p.id === tab) ? tab : pages[0]!.id;
  return (
    <div className="props-host" style={{ width: prefs.propsW }}>
      <div className={edge.dragging ? 'rz rz-v dragging' : 'rz rz-v'} onMouseDown={edge.onMouseDown} />
      <div className="props-tabs" role="tablist">
        <button className="btn icon col-collapse" title={translateUi('Collapse editor panel ({key})', { key: keyHint('B') })} onClick={() => runner.perform('toggleProps')}>
          ›
        </button>
        {pages.map((p) => (
          <button
            key={p.id}
            role="tab"
            data-tab={p.id}
            aria-selected={p.id === shown}
            className={p.id === shown ? 'props-tab on' : 'props-tab'}
            title={p.tip ? translateUi(p.tip) : undefined}
            onClick={() => setTab(p.id)}
          >
            {translateUi(p.label)}
          </button>
        ))}
      </div>
      {pages.map(({ id, Page }) => (
        <div key={id} className={id === shown ? 'props-page on' : 'props-page'}>
          <Page />
        </div>
      ))}
    </div>
  );
}
