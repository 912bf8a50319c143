// The layout dock: a strip of layout thumbnails over the work area. Hovering
// a thumbnail previews that layout on the canvas, clicking applies it to the
// current spread. Built-in and custom layouts are ranked for the spread's
// photos (dock.ts); the library's layouts are loaded on first hover.
import { useEffect, useMemo, useRef, useState } from 'react';
import { useAlbum } from '../stores/album/albumStore';
import { stageAspectOf } from '../model/document/model';
import type { ImageMeta } from '../model/document/types';
import { translateUi as t } from '../i18n';
import { deleteLayoutItem } from '../stores/library/deleteFlow';
import { useFavorites, useLibrary, type LibraryItem } from '../stores/library/library';
import { convertFileSrc, message, open, save } from '../platform/bridge';
import { core } from '../commands/commands';
import { readStored, STORAGE_KEYS, writeStored } from '../platform/webStorage';
import {
  builtinsOfTab,
  dockColumns,
  dockGroups,
  dockOrder,
  exactMode,
  itemFrames,
  layoutFrames,
  libraryCandidates,
  photoAspectsOf,
  shownBuiltins,
  spotsOf,
  type DockItem,
  type DockTab,
} from './dock';
import { templateHooks } from './hooks';
import { ensureLibraryTemplate } from './libraryLoad';
import { countOf, customsJson, customTemplates, getPreferredSource, importCustomsJson, setPreferredSource } from '../model/templates/model';
import type { Template } from '../model/templates/types';

const TITLE = 'My templates';

/** Exports the user's own layouts to a JSON file chosen by the user; true when written. */
export async function exportCustoms(): Promise<boolean> {
  const path = await save({ defaultPath: 'my-templates.json', filters: [{ name: 'JSON', extensions: ['json'] }] });
  if (!path) return false;
  await core.save_project({ path, content: customsJson() });
  await message(`${t('Exported to:')}\n${path}`, { title: t(TITLE) });
  return true;
}

/** Imports layouts from a JSON file chosen by the user; the number of new ones. */
export async function importCustoms(): Promise<number> {
  const path = await open({ multiple: false, filters: [{ name: 'JSON', extensions: ['json'] }] });
  if (!path) return 0;
  const text = await core.open_project({ path });
  const n = importCustomsJson(text);
  await message(t('Imported {n} templates.', { n }), { title: t(TITLE) });
  return n;
}

const failed = (e: unknown) => void message(e instanceof Error ? e.message : String(e), { kind: 'error' }).catch(() => {});

function BuiltinThumb({ layout, aspect, current }: { layout: Template; aspect: number; current: boolean }) {
  const n = countOf(layout);
  const store = useAlbum.getState;
  return (
    <button
      className={current ? 'dock-thumb on' : 'dock-thumb'}
      data-layout-id={layout.id}
      title={`${layout.name} · ${t('{n} slots', { n })}`}
      onMouseEnter={() => store().setPreviewTemplate(layout.id)}
      onMouseLeave={() => store().setPreviewTemplate(null)}
      onClick={() => store().applyTemplate(layout.id)}
    >
      <span className="dock-box" style={{ aspectRatio: String(aspect > 0 ? aspect : layout.ratioWH || 2) }}>
        {layout.slots.map((s, i) => (
          <span key={i} className="dock-frame" style={{ left: `${s.x * 100}%`, top: `${s.y * 100}%`, width: `${s.w * 100}%`, height: `${s.h * 100}%` }} />
        ))}
        <span className="dock-n">{n}</span>
      </span>
    </button>
  );
}

function LibraryThumb({ item, current }: { item: LibraryItem; current: boolean }) {
  const [busy, setBusy] = useState(false);
  const hovering = useRef(false);
  const frames = itemFrames({ t: 'library', v: item });
  const store = useAlbum.getState;
  const load = async () => {
    setBusy(true);
    try {
      return await ensureLibraryTemplate(item);
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className={current ? 'dock-thumb lib on' : 'dock-thumb lib'}>
      <button
        className="dock-lib"
        data-layout-id={item.id}
        title={[item.name, item.category, t('{n} slots', { n: frames })].join(' · ')}
        onMouseEnter={() => {
          hovering.current = true;
          void load().then((tpl) => {
            if (tpl && hovering.current) store().setPreviewTemplate(tpl.id);
          });
        }}
        onMouseLeave={() => {
          hovering.current = false;
          store().setPreviewTemplate(null);
        }}
        onClick={() =>
          void load().then((tpl) => {
            if (tpl) store().applyTemplate(tpl.id);
          })
        }
      >
        {item.thumbPath ? <img src={convertFileSrc(item.thumbPath)} loading="lazy" alt="" draggable={false} /> : <span className="dock-box" style={{ aspectRatio: '2' }} />}
        {busy && <span className="dock-busy" />}
        {frames > 0 && <span className="dock-n">{frames}</span>}
      </button>
      <button className="dock-del" title={t('Delete this layout')} onClick={() => void deleteLayoutItem(item).catch(failed)}>
        ✕
      </button>
    </div>
  );
}

export function LayoutDock() {
  const size = useAlbum((s) => s.size);
  const spread = useAlbum((s) => s.spreads[s.currentIndex]);
  const images = useAlbum((s) => s.images);
  const library = useLibrary((s) => s.layouts);
  const favourites = useFavorites((s) => s.ids);
  const [anyCount, setAnyCountState] = useState(() => readStored(STORAGE_KEYS.layoutAnyCount) === '1');
  const [tab, setTabState] = useState<DockTab>(() => getPreferredSource() as DockTab);
  const [, setImported] = useState(0);
  const rowRef = useRef<HTMLDivElement>(null);

  const byId = useMemo(() => new Map<string, ImageMeta>(images.map((im) => [im.id, im])), [images]);
  const frames = spread ? layoutFrames(spread, library) : 0;
  const spots = spread ? spotsOf(spread, frames) : 0;
  const aspects = spread ? photoAspectsOf(spread, frames, byId) : [];
  const input = spread ? { size, spread, spots, anyCount, aspects } : null;
  const builtinsShown = input ? shownBuiltins(input) : [];
  const libItems = input ? libraryCandidates(library, input) : [];
  const exact = input ? exactMode(input) : false;
  const coverAspect = spread?.isCover ? stageAspectOf(spread, size) : 0;

  const tabs: Array<[DockTab, string, number]> = [
    ['all', t('All'), builtinsShown.length + libItems.length],
    ['basic', t('Basic'), builtinsOfTab(builtinsShown, 'basic').length],
  ];
  if (customTemplates().length > 0) tabs.push(['custom', t(TITLE), builtinsOfTab(builtinsShown, 'custom').length]);
  if (libItems.length) tabs.push(['velmar', `${t('Velmar')} (${libItems.length})`, libItems.length]);
  const active: DockTab = tabs.some(([id]) => id === tab) ? tab : 'all';
  const setTab = (id: DockTab) => {
    setTabState(id);
    setPreferredSource(id);
  };

  const builtins = builtinsOfTab(builtinsShown, active);
  const libShown = active === 'all' || active === 'velmar' ? libItems : [];
  const items: DockItem[] = dockOrder(builtins, libShown, favourites, (id) => templateHooks().featuredRank(id));
  const groups = dockGroups(items, exact);
  const currentId = spread?.templateId ?? '';

  const setAnyCount = (v: boolean) => {
    setAnyCountState(v);
    writeStored(STORAGE_KEYS.layoutAnyCount, v ? '1' : '0');
  };
  const close = () => {
    const s = useAlbum.getState();
    s.setPreviewTemplate(null);
    s.setLayoutDock(false);
  };

  // Closing the dock (its button, or Escape through the canvas keys) drops a
  // preview that is still showing.
  useEffect(() => () => useAlbum.getState().setPreviewTemplate(null), []);
  useEffect(() => {
    const el = rowRef.current?.querySelector('.dock-thumb.on');
    el?.scrollIntoView?.({ block: 'nearest', inline: 'center' });
  }, [currentId, active]);

  const runImport = () =>
    void importCustoms()
      .then((n) => {
        setImported((k) => k + 1);
        if (n > 0) setTab('custom');
      })
      .catch(failed);

  const empty = () => {
    if (active === 'custom')
      return (
        <>
          {t('No templates yet')}
          {spots > 0 && t(' ({n} slots)', { n: spots })}
          {t('. Arrange a layout you like, then right-click the spread background →')} <b>{t('“Save layout as template”')}</b>
          {'.'}
        </>
      );
    if (active === 'all' && !library.length) return t('No layout pack loaded — ⚙ Settings.');
    return (
      <>
        {t('No templates in this group')} {spots > 0 ? t('({n} slots)', { n: spots }) : ''}
        {'.'}
      </>
    );
  };

  return (
    <div className="layout-dock" onMouseLeave={() => useAlbum.getState().setPreviewTemplate(null)}>
      <div className="dock-bar">
        <span className="dock-title">{exact ? t('Layout · {n} slots', { n: spots }) : t('All layouts')}</span>
        <button className="btn" title={t('Blank page — clear the layout and design it yourself')} onClick={() => useAlbum.getState().clearTemplate()}>
          {'▢ ' + t('Blank page')}
        </button>
        <button
          className={anyCount ? 'btn on' : 'btn'}
          title={t('Show layouts with any number of slots — missing slots stay empty, extra photos go back to the tray')}
          onClick={() => setAnyCount(!anyCount)}
        >
          {(anyCount ? '☑ ' : '☐ ') + t('Any slot count')}
        </button>
        <div className="dock-tabs" role="tablist">
          {tabs.map(([id, label, n]) => (
            <button key={id} role="tab" aria-selected={id === active} className={id === active ? 'btn on' : 'btn'} onClick={() => setTab(id)}>
              {label} <span className="hint-sm">{n}</span>
            </button>
          ))}
        </div>
        {active === 'custom' && (
          <>
            <button className="btn" title={t('Export My templates to a file')} onClick={() => void exportCustoms().catch(failed)}>
              {'⤓ ' + t('Export')}
            </button>
            <button className="btn" title={t('Import My templates from a file')} onClick={runImport}>
              {'⤒ ' + t('Import')}
            </button>
          </>
        )}
        <span className="hint-sm dock-hint">{t('hover = preview · click = apply')}</span>
        <button className="btn icon" title={t('Close (Esc)')} aria-label={t('Close (Esc)')} onClick={close}>
          ✕
        </button>
      </div>
      <div className="dock-row" ref={rowRef}>
        {items.length === 0 ? (
          <div className="dock-empty">{empty()}</div>
        ) : (
          groups.map((g) => (
            <div key={g.n ?? 'all'} className="dock-group">
              {g.n !== null && <div className="dock-gh">{t('{n} slots', { n: g.n })}</div>}
              <div className="dock-grid" style={{ gridTemplateColumns: `repeat(${dockColumns(items.length)}, minmax(0, 140px))` }}>
                {g.items.map((d) =>
                  d.t === 'builtin' ? (
                    <BuiltinThumb key={d.v.id} layout={d.v} aspect={coverAspect} current={d.v.id === currentId} />
                  ) : (
                    <LibraryThumb key={d.v.id} item={d.v} current={d.v.id === currentId} />
                  ),
                )}
              </div>
            </div>
          ))
        )}
      </div>
    </div>
  );
}
