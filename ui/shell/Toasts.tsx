// The progress and result toasts at the bottom of the window: photo import,
// store downloads, export, the store's notice and its news. Toasts shown
// together stack 72 px apart.
import { useAlbum } from '../document/albumStore';
import { translateUi } from '../i18n';
import { useKhoNotice } from '../store';
import { dismissKhoNews, useKhoNews, type KhoNews } from '../update';
import { exportFolderOf } from './appStartup';

const STEP = 72;
const BASE = 12;

const pct = (done: number, total: number) => `${Math.round((done / Math.max(1, total)) * 100)}%`;

function counts(v: unknown): { done: number; total: number } | null {
  if (!v || typeof v !== 'object') return null;
  const { done, total } = v as { done?: unknown; total?: unknown };
  return typeof done === 'number' && typeof total === 'number' ? { done, total } : null;
}

const Bar = ({ done, total }: { done: number; total: number }) => (
  <div className="bar">
    <div className="fill" style={{ width: pct(done, total) }} />
  </div>
);

const NEWS_KINDS: [keyof KhoNews, string][] = [
  ['layout', '{n} layouts'],
  ['typo', '{n} typo'],
  ['element', '{n} elements'],
  ['design', '{n} design templates'],
  ['font', '{n} fonts'],
];

/** The news text's list: the non-zero counts joined by " · ". */
export function newsList(news: KhoNews): string {
  return NEWS_KINDS.filter(([k]) => typeof news[k] === 'number' && (news[k] as number) > 0)
    .map(([k, text]) => translateUi(text, { n: news[k] }))
    .join(' · ');
}

export interface ToastsProps {
  onStopImport(): void;
  /** "View" of the news: the library opens on the news's tab. */
  onViewNews(tab: string): void;
  /** The library is in the window, so the news can be viewed there. */
  canViewNews: boolean;
}

export function Toasts({ onStopImport, onViewNews, canViewNews }: ToastsProps) {
  const importProgress = useAlbum((s) => s.importProgress);
  const packSync = useAlbum((s) => s.packSync);
  const exportRunning = counts(useAlbum((s) => s.exportProgress));
  const exportResult = useAlbum((s) => s.exportResult);
  const notice = useKhoNotice((s) => s.text);
  const news = useKhoNews((s) => s.news);

  const result = !exportRunning && exportResult && typeof exportResult === 'object' ? (exportResult as { warning?: unknown }) : null;
  const folder = exportFolderOf(exportResult);
  const imp = importProgress ? 1 : 0;
  const pack = packSync ? 1 : 0;
  const exp = exportRunning ? 1 : 0;

  return (
    <>
      {importProgress && (
        <div className="import-toast">
          <div className="import-spin" />
          <div>
            {(importProgress.phase === 'stage' ? translateUi('Staging photos…') : translateUi('Importing photos…')) +
              ` ${importProgress.done}/${importProgress.total}`}
          </div>
          <button className="btn" title={translateUi('Stop importing — photos already added stay in the tray')} onClick={onStopImport}>
            {translateUi('Cancel')}
          </button>
          <Bar done={importProgress.done} total={importProgress.total} />
        </div>
      )}
      {notice && (
        <div className="import-toast-click" style={{ bottom: BASE + STEP * (imp + pack + exp) }} onClick={() => useKhoNotice.getState().clear()}>
          {notice}
        </div>
      )}
      {packSync && (
        <div className="import-toast" style={{ bottom: imp ? BASE + STEP : BASE }}>
          <div className="import-spin" />
          <div>{`${packSync.label}…${packSync.total > 0 ? ` ${packSync.done}/${packSync.total}` : ''}`}</div>
          <span />
          <Bar done={packSync.done} total={packSync.total} />
        </div>
      )}
      {exportRunning && (
        <div className="import-toast" style={{ bottom: BASE + STEP * (imp + pack) }}>
          <div className="import-spin" />
          <div>{`${translateUi('Exporting album…')} ${exportRunning.done}/${exportRunning.total}`}</div>
          <span />
          <Bar done={exportRunning.done} total={exportRunning.total} />
        </div>
      )}
      {result && (
        <div className="import-toast-click" onClick={() => useAlbum.getState().setExportResult(null)}>
          <div>{`${folder ? translateUi('✓ Export finished') : translateUi('Export failed')} · ${translateUi('click to dismiss')}`}</div>
          {folder && <div className="import-folder">{folder}</div>}
          {typeof result.warning === 'string' && result.warning !== '' && <div className="import-warn">{result.warning}</div>}
        </div>
      )}
      {news && newsList(news) !== '' && (
        <div className="news-toast">
          <div>{translateUi('The Velmar library just added {list}.', { list: newsList(news) })}</div>
          <div className="news-actions">
            {news.tab && canViewNews && (
              <button className="btn primary" onClick={() => onViewNews(news.tab!)}>
                {translateUi('View')}
              </button>
            )}
            <button className="btn" onClick={() => dismissKhoNews()}>
              {translateUi('Close')}
            </button>
          </div>
        </div>
      )}
    </>
  );
}
