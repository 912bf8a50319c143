// The progress and result toasts at the bottom of the window: photo import,
// store downloads, export and the store's notice (the store's news has its
// own banner). Toasts shown together stack 72 px apart.
import { useAlbum } from '../stores/album/albumStore';
import { translateUi } from '../i18n';
import { useKhoNotice } from '../stores/store';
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

export interface ToastsProps {
  onStopImport(): void;
}

export function Toasts({ onStopImport }: ToastsProps) {
  const importProgress = useAlbum((s) => s.importProgress);
  const packSync = useAlbum((s) => s.packSync);
  const exportRunning = counts(useAlbum((s) => s.exportProgress));
  const exportResult = useAlbum((s) => s.exportResult);
  const notice = useKhoNotice((s) => s.text);

  const result = !exportRunning && exportResult && typeof exportResult === 'object' ? (exportResult as { warn?: unknown }) : null;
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
        <div className="import-toast export-toast" style={{ bottom: BASE + STEP * (imp + pack) }}>
          <div className="import-spin" />
          <div>{`${translateUi('Exporting album…')} ${exportRunning.done}/${exportRunning.total}`}</div>
          <span />
          <Bar done={exportRunning.done} total={exportRunning.total} />
        </div>
      )}
      {result && (
        <div className="import-toast-click export-result" style={{ bottom: BASE + STEP * (imp + pack) }} onClick={() => useAlbum.getState().setExportResult(null)}>
          <div>{`${folder ? translateUi('✓ Export finished') : translateUi('Export failed')} · ${translateUi('click to dismiss')}`}</div>
          {folder && <div className="export-result-folder">{folder}</div>}
          {typeof result.warn === 'string' && result.warn !== '' && <div className="export-result-warn">{result.warn}</div>}
        </div>
      )}
    </>
  );
}
