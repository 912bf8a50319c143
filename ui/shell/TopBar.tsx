// The bar under the title bar: quick edits on the left, the layout dock and
// the album's counts in the middle, the view and the export on the right.
// Every button runs its action of the registry; a button whose panel or
// dialog is not in the window is not shown.
import { useAlbum } from '../document/albumStore';
import { pagesOf } from '../document/model';
import { useProject } from '../document/projectStore';
import type { Spread } from '../document/types';
import { translateUi } from '../i18n';
import { getTemplate } from '../templates/model';
import { canExport } from './actions/app';
import type { ActionRunner } from './actions/runner';
import { IconExpand, IconGear, IconGrid, IconPlay, IconRedo, IconUndo } from './icons';
import { keyHint } from './keymap';
import { rootParts } from './rootParts';

/** The status line's numbers: spreads, pages, distinct photos placed, photos imported. */
export function albumCounts(spreads: readonly Spread[], size: string | null, photos: number) {
  const pages = size ? spreads.reduce((n, sp) => n + pagesOf(sp, getTemplate(sp.templateId)?.ratioWH, size), 0) : 0;
  const used = new Set(spreads.flatMap((sp) => sp.imageIds.filter(Boolean))).size;
  return { spreads: spreads.length, pages, used, total: photos };
}

export interface TopBarProps {
  runner: ActionRunner;
  stripShown: boolean;
}

export function TopBar({ runner, stripShown }: TopBarProps) {
  const size = useAlbum((s) => s.size);
  const spreads = useAlbum((s) => s.spreads);
  const photos = useAlbum((s) => s.images.length);
  const importing = useAlbum((s) => s.importing || !!s.importProgress);
  const zoom = useAlbum((s) => s.viewZoom);
  const dockOpen = useAlbum((s) => s.layoutDockOpen);
  const projectOpen = useProject((s) => !!s.path) && !!size;
  const exportable = canExport({ size });
  const parts = rootParts();
  const counts = albumCounts(spreads, size, photos);
  const noSpreads = spreads.length === 0;
  const run = (id: string) => () => void runner.perform(id);

  return (
    <header className="topbar">
      <div className="topleft tool-quick">
        <div className="tq">
          <button className="btn" title={translateUi("Clear this spread's layout (blank page)")} disabled={!projectOpen} onClick={run('resetSpread')}>
            {translateUi('Reset')}
          </button>
        </div>
        <div className="tq">
          <div className="tq-btns">
            <button className="btn icon" title={translateUi('Undo ({key})', { key: keyHint('Z') })} onClick={() => runner.onMenuCommand('app_undo')}>
              <IconUndo />
            </button>
            <button className="btn icon" title={translateUi('Redo ({key})', { key: keyHint('⇧Z') })} onClick={() => runner.onMenuCommand('app_redo')}>
              <IconRedo />
            </button>
          </div>
          <span>{translateUi('Undo/Redo')}</span>
        </div>
        {parts.AutoDesignDialog && (
          <div className="tq">
            <button
              className="btn"
              title={
                importing
                  ? translateUi('Importing photos — wait to finish before Auto Design')
                  : translateUi('Auto-build the album ({key})', { key: keyHint('D') })
              }
              disabled={photos === 0 || importing}
              onClick={run('autoDesign')}
            >
              {importing ? translateUi('Importing photos…') : translateUi('Auto Design')}
            </button>
          </div>
        )}
      </div>
      <div className="toolbar">
        {parts.LayoutDock && (
          <button
            className={dockOpen ? 'tbtn active' : 'tbtn'}
            title={translateUi('Layout (click again to close)')}
            disabled={!projectOpen}
            onClick={run('toggleLayoutDock')}
          >
            {translateUi('Layout')}
          </button>
        )}
        <span className="tb-status">
          {translateUi('{n} spreads ({pages} pages)', { n: counts.spreads, pages: counts.pages })}
          {' · '}
          {translateUi('{used}/{total} photos used', { used: counts.used, total: counts.total })}
        </span>
      </div>
      <div className="topright">
        <div className="tvb">
          {parts.Filmstrip && (
            <button
              className={stripShown ? 'btn on' : 'btn'}
              title={`${translateUi(stripShown ? 'Hide the pages strip' : 'Show the pages strip')} (A)`}
              disabled={noSpreads}
              onClick={run('toggleStrip')}
            >
              {translateUi('Pages')}
            </button>
          )}
          {projectOpen && (
            <>
              <button className="btn icon" title={translateUi('Zoom out (Ctrl + scroll)')} onClick={run('zoomOut')}>
                −
              </button>
              <button className="btn tvb-zoom" title={translateUi('Reset zoom (fit)')} onClick={run('zoomFit')}>
                {`${Math.round(zoom * 100)}%`}
              </button>
              <button className="btn icon" title={translateUi('Zoom in (Ctrl + scroll)')} onClick={run('zoomIn')}>
                +
              </button>
            </>
          )}
          {parts.SpreadGrid && (
            <button className="btn icon" title={translateUi('Grid view — all spreads')} disabled={noSpreads} onClick={run('gridView')}>
              <IconGrid />
            </button>
          )}
          {parts.SlideShow && (
            <button className="btn icon" title={translateUi('Full view — this spread fullscreen')} disabled={noSpreads} onClick={run('fullView')}>
              <IconExpand />
            </button>
          )}
        </div>
        {parts.SlideShow && (
          <button className="btn" title={translateUi('Client view — album slide show (Q)')} disabled={noSpreads} onClick={run('slideShow')}>
            <IconPlay />
            {translateUi('Slide Show')}
          </button>
        )}
        {parts.ExportDialog && (
          <button className="btn primary" disabled={!exportable} onClick={run('export')}>
            {translateUi('Export album')}
          </button>
        )}
        {parts.SettingsDialog && (
          <button className="btn icon" title={translateUi('Settings · load font / layout / typo packs')} onClick={run('openSettings')}>
            <IconGear />
          </button>
        )}
      </div>
    </header>
  );
}
