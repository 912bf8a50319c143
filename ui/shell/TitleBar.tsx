// The window's own frame, drawn in the page because the window has none: the
// title bar with Home, the File menu and the window buttons, the invisible
// resize edges, and the tooltips every part of the interface shows.
import { useEffect, useRef, useState, type MouseEvent as ReactMouseEvent, type ReactNode } from 'react';
import { useProject } from '../document/projectStore';
import { recentMenuEntries, removeRecent } from '../document/recents';
import { translateUi } from '../i18n';
import {
  isMaximized,
  minimize,
  startDragging,
  startResizeDragging,
  toggleMaximize,
  windowTitle,
  type ResizeDirection,
} from './bridge';

export const RECENT_MENU_SHOWN = 12;
const ignore = () => {};

/** Whether a window title is a test title (test mode). */
export const isTestTitle = (title: string | null | undefined): boolean => !!title && /^\s*\[/.test(title);

// A press on an element marked with this attribute moves the window.
export const DRAG_REGION = 'data-drag-region';

function onDragRegionPress(e: ReactMouseEvent): void {
  if (e.button !== 0) return;
  const region = (e.target as Element).closest?.(`[${DRAG_REGION}]`);
  if (!region || (e.target as Element).closest('button')) return;
  e.preventDefault();
  // The free area of the bar maximises on a double click.
  if (e.detail >= 2) {
    if (region.classList.contains('tb-drag')) toggleMaximize().catch(ignore);
    return;
  }
  startDragging().catch(ignore);
}

// ---------------------------------------------------------------- the File menu

interface MenuEntry {
  label: string;
  hint?: string;
  id: string;
}

const FILE_ENTRIES: (MenuEntry | 'sep' | 'recent')[] = [
  { label: 'New Project…', hint: 'Ctrl+N', id: 'file_new' },
  { label: 'Open Project…', hint: 'Ctrl+O', id: 'file_open' },
  'sep',
  'recent',
  'sep',
  { label: 'Save', hint: 'Ctrl+S', id: 'file_save' },
  { label: 'Save as Copy…', hint: 'Ctrl+Shift+S', id: 'file_save_as' },
  'sep',
  { label: 'Update edited photos', id: 'file_update_photos' },
  { label: 'Package project (gather photos)…', id: 'file_package' },
];

export function AppMenu({ onFile }: { onFile: (id: string) => void }) {
  const [open, setOpen] = useState(false);
  const [flyout, setFlyout] = useState(false);
  const [recents, setRecents] = useState(() => recentMenuEntries().slice(0, RECENT_MENU_SHOWN));
  const box = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const outside = (e: MouseEvent) => {
      if (!box.current?.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', outside, true);
    return () => document.removeEventListener('mousedown', outside, true);
  }, [open]);

  const toggle = () => {
    if (!open) setRecents(recentMenuEntries().slice(0, RECENT_MENU_SHOWN));
    setFlyout(false);
    setOpen(!open);
  };
  const send = (id: string) => {
    setOpen(false);
    setFlyout(false);
    onFile(id);
  };

  return (
    <div className="cmenu" ref={box}>
      <button className="cmenu-btn" data-cmd="app_home" title={translateUi('Back to home')} onClick={() => onFile('app_home')}>
        {translateUi('Home')}
      </button>
      <button className={open ? 'cmenu-btn cmenu-file on' : 'cmenu-btn cmenu-file'} onClick={toggle} aria-haspopup="menu" aria-expanded={open}>
        {translateUi('File')}
      </button>
      {open && (
        <div className="cmenu-drop" role="menu">
          {FILE_ENTRIES.map((e, i) => {
            if (e === 'sep') return <div key={i} className="cmenu-sep" />;
            if (e === 'recent')
              return (
                <div key={i} className="cmenu-item-wrap" onMouseEnter={() => setFlyout(true)}>
                  <button className={flyout ? 'cmenu-item on' : 'cmenu-item'} role="menuitem" aria-haspopup="menu">
                    <span className="cmenu-label">{translateUi('Open Recent')}</span>
                    <span className="cmenu-caret">›</span>
                  </button>
                  {flyout && (
                    <div className="cmenu-fly" role="menu">
                      {recents.length === 0 ? (
                        <div className="cmenu-empty">{translateUi('(Empty)')}</div>
                      ) : (
                        recents.map((r) => (
                          <div
                            key={r.path}
                            className="cmenu-item cmenu-recent"
                            role="menuitem"
                            title={r.path}
                            data-cmd={`recent:${r.path}`}
                            onClick={() => send(`recent:${r.path}`)}
                          >
                            <span className="cmenu-label">{r.label}</span>
                            <button
                              className="cmenu-x"
                              title={translateUi('Remove from list')}
                              onClick={(ev) => {
                                ev.stopPropagation();
                                removeRecent(r.path);
                                setRecents(recentMenuEntries().slice(0, RECENT_MENU_SHOWN));
                              }}
                            >
                              ✕
                            </button>
                          </div>
                        ))
                      )}
                    </div>
                  )}
                </div>
              );
            return (
              <button
                key={e.id}
                className="cmenu-item"
                role="menuitem"
                data-cmd={e.id}
                onMouseEnter={() => setFlyout(false)}
                onClick={() => send(e.id)}
              >
                <span className="cmenu-label">{translateUi(e.label)}</span>
                {e.hint && <span className="cmenu-key">{e.hint}</span>}
              </button>
            );
          })}
        </div>
      )}
    </div>
  );
}

// ---------------------------------------------------------------- the title bar

const Glyph = ({ children }: { children: ReactNode }) => (
  <svg viewBox="0 0 10 10" width={10} height={10} fill="none" stroke="currentColor" strokeWidth={1} aria-hidden="true">
    {children}
  </svg>
);

export interface TitleBarProps {
  onFile: (id: string) => void;
  onZoom: (id: string) => void;
  /** The close button: starts closing the window (the root saves first). */
  onClose: () => void;
}

/** The failed save of the album on screen, where the user looks first. */
function SaveTrouble() {
  const error = useProject((s) => s.saveError);
  const name = useProject((s) => s.name);
  if (!error) return null;
  return (
    <div className="tb-save-error" role="status" title={translateUi("Couldn't save {name}", { name: name || 'album' }) + `: ${error}`} {...{ [DRAG_REGION]: '' }}>
      {`⚠ ${translateUi('Not saved: {reason}', { reason: error })}`}
    </div>
  );
}

export function TitleBar({ onFile, onClose }: TitleBarProps) {
  const [title, setTitle] = useState<string | null>(null);
  const [maximised, setMaximised] = useState(false);

  useEffect(() => {
    let live = true;
    windowTitle().then((t) => live && setTitle(t), ignore);
    const read = () => void isMaximized().then((m) => live && setMaximised(!!m), ignore);
    read();
    window.addEventListener('resize', read);
    return () => {
      live = false;
      window.removeEventListener('resize', read);
    };
  }, []);

  return (
    <div className="titlebar" onMouseDown={onDragRegionPress}>
      <img className="tb-logo" src="/logo.png" alt="Velmar" draggable={false} {...{ [DRAG_REGION]: '' }} />
      <AppMenu onFile={onFile} />
      {isTestTitle(title) && (
        <div className="tb-test" {...{ [DRAG_REGION]: '' }}>
          {title}
        </div>
      )}
      <SaveTrouble />
      <div className="tb-drag" {...{ [DRAG_REGION]: '' }} />
      <div className="tb-controls">
        <button className="tb-ctl" title={translateUi('Minimize')} onClick={() => void minimize().catch(ignore)}>
          <Glyph>
            <path d="M0 5.5h10" />
          </Glyph>
        </button>
        <button
          className="tb-ctl"
          title={translateUi(maximised ? 'Restore' : 'Maximize')}
          onClick={() => void toggleMaximize().catch(ignore)}
        >
          <Glyph>{maximised ? <path d="M2.5.5h7v7M.5 2.5h7v7h-7z" /> : <path d="M.5.5h9v9h-9z" />}</Glyph>
        </button>
        <button className="tb-ctl tb-close" title={translateUi('Close')} onClick={onClose}>
          <Glyph>
            <path d="M.5.5l9 9M9.5.5l-9 9" />
          </Glyph>
        </button>
      </div>
    </div>
  );
}

// ---------------------------------------------------------------- resize edges

const EDGES: [string, ResizeDirection][] = [
  ['n', 'North'],
  ['s', 'South'],
  ['e', 'East'],
  ['w', 'West'],
  ['ne', 'NorthEast'],
  ['nw', 'NorthWest'],
  ['se', 'SouthEast'],
  ['sw', 'SouthWest'],
];

export function ResizeEdges() {
  return (
    <>
      {EDGES.map(([cls, dir]) => (
        <div
          key={cls}
          className={`rzedge ${cls}`}
          onMouseDown={(e) => {
            if (e.button !== 0) return;
            e.preventDefault();
            startResizeDragging(dir).catch(ignore);
          }}
        />
      ))}
    </>
  );
}
