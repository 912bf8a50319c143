// The notice of the photos an import left out: how many, and each file with
// the reason it could not be read.
import { translateUi } from '../i18n';
import { skippedRows, useImportSkipped } from './skipped';

export function SkippedNotice() {
  const files = useImportSkipped((s) => s.files);
  if (files.length === 0) return null;
  const { rows, more } = skippedRows(files);
  return (
    <div className="import-skipped" role="alert">
      <div className="is-head">{translateUi('{n} files were not imported', { n: files.length })}</div>
      <ul className="is-list">
        {rows.map((r) => (
          <li key={r.path} title={r.path}>
            <span className="is-name">{r.name}</span>
            <span className="is-why">{r.error}</span>
          </li>
        ))}
        {more > 0 && <li className="is-more">{translateUi('…and {n} more', { n: more })}</li>}
      </ul>
      <button type="button" className="btn is-close" onClick={() => useImportSkipped.getState().clear()}>
        {translateUi('Close')}
      </button>
    </div>
  );
}
