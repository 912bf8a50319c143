// The tab strip above the work area and the recent albums of the start screen.
import { useEffect, useState } from 'react';
import { translateUi } from '../i18n';
import { NEW_PROJECT_EVENT } from '../shell/appStartup';
import { fileMtimeMs } from '../import/importClient';
import { useProject } from './projectStore';
import { loadRecents, removeRecent, type RecentAlbum } from './recents';
import { activateTab, closeTab, tabLabel, useTabs } from './tabs';

export const RECENTS_SHOWN = 6;

export function ProjectTabs() {
  const tabs = useTabs((s) => s.tabs);
  const activeId = useTabs((s) => s.activeId);
  const saveState = useProject((s) => s.saveState);
  const saveError = useProject((s) => s.saveError);
  if (tabs.length === 0) return null;
  return (
    <div className="ptabs" role="tablist">
      {tabs.map((t) => {
        const active = t.id === activeId;
        // Why its last save failed: the album on screen's, or the one a parked tab kept.
        const failed = active ? saveError : t.saveFailed ? (t.saveError ?? translateUi("Couldn't save this album.")) : null;
        return (
          <div
            key={t.id}
            className={active ? 'ptab active' : 'ptab'}
            role="tab"
            aria-selected={active}
            title={failed ? `${t.path}\n${translateUi('Not saved: {reason}', { reason: failed })}` : t.path}
            onClick={() => {
              if (!active) void activateTab(t.id);
            }}
          >
            <span className="ptab-dot" />
            <span className="ptab-name">
              {tabLabel(t)}
              {active && saveState === 'dirty' ? ' •' : ''}
            </span>
            {failed && (
              <span className="ptab-error" title={translateUi('Not saved: {reason}', { reason: failed })}>
                ⚠
              </span>
            )}
            {t.size && <span className="ptab-size">{t.size}</span>}
            <button
              className="ptab-x"
              title={translateUi('Close tab')}
              onClick={(e) => {
                e.stopPropagation();
                void closeTab(t.id);
              }}
            >
              ✕
            </button>
          </div>
        );
      })}
      <button className="ptab-add" title={translateUi('Create a new project')} onClick={() => window.dispatchEvent(new Event(NEW_PROJECT_EVENT))}>
        +
      </button>
    </div>
  );
}

/** The recent albums of the start screen; `onOpen` opens one by its path. */
export function RecentAlbums({ onOpen }: { onOpen: (path: string) => unknown }) {
  const [list, setList] = useState<RecentAlbum[]>(loadRecents);
  const [missing, setMissing] = useState<ReadonlySet<string>>(new Set());

  useEffect(() => {
    let live = true;
    void Promise.all(list.map((r) => fileMtimeMs(r.path).then(() => null, () => r.path))).then((gone) => {
      if (live) setMissing(new Set(gone.filter((p): p is string => p !== null)));
    });
    return () => {
      live = false;
    };
  }, [list]);

  if (list.length === 0) return null;
  const remove = (paths: string[]) => {
    for (const p of paths) removeRecent(p);
    setList(loadRecents());
  };
  const gone = list.filter((r) => missing.has(r.path));
  return (
    <div className="empty-recents">
      <div className="empty-recents-title">
        <span>{translateUi('Recent')}</span>
        {gone.length > 0 && (
          <button className="empty-recents-clean" onClick={() => remove(gone.map((r) => r.path))}>
            {translateUi('⚠ {n} albums missing · Clean up', { n: gone.length })}
          </button>
        )}
      </div>
      {list.slice(0, RECENTS_SHOWN).map((r) => {
        const lost = missing.has(r.path);
        return (
          <button
            key={r.path}
            className={lost ? 'empty-recent missing' : 'empty-recent'}
            title={lost ? translateUi('File no longer on disk — click to remove from the list') : r.path}
            onClick={() => (lost ? remove([r.path]) : void Promise.resolve(onOpen(r.path)).finally(() => setList(loadRecents())))}
          >
            <span className="er-name">
              {lost && <span className="er-warn">⚠</span>}
              {r.name}
            </span>
            <span className="er-size">{lost ? translateUi('Not found') : (r.size ?? '')}</span>
            <span className="er-path">{r.path}</span>
          </button>
        );
      })}
    </div>
  );
}
