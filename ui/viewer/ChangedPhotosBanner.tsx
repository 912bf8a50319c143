// The banner of the work zone that announces photos changed on disk since
// they were loaded, and what the last update did.
import { useChangedPhotos, ignoreChangedPhotos, linkToOriginals, updateChangedPhotos } from '../stores/import/changedPhotos';
import { translateUi as t } from '../i18n';

export function ChangedPhotosBanner() {
  const { paths, busy, done, copies } = useChangedPhotos();
  if (paths.length === 0 && done === null) return null;
  if (paths.length > 0)
    return (
      <div className="changed-banner" role="status">
        <span>{t('{n} photo(s) in the original folder changed since they were loaded.', { n: paths.length })}</span>
        <button className="btn primary" disabled={busy} onClick={() => void updateChangedPhotos(paths).catch((e: unknown) => window.alert(String(e)))}>
          {busy ? t('Updating…') : t('Update')}
        </button>
        <button className="btn" onClick={() => void ignoreChangedPhotos()}>
          {t('Later')}
        </button>
      </div>
    );
  if (done! > 0)
    return (
      <div className="changed-banner" role="status">
        <span>{t('Updated {n} photo(s). Crops and effects are kept.', { n: done })}</span>
      </div>
    );
  if (copies > 0)
    return (
      <div className="changed-banner" role="status">
        <span>
          {t(
            "No edited photos found. {n} photo(s) in this project are copies the app made when they were dragged in — edits to the originals in another folder don't reach them.",
            { n: copies },
          )}
        </span>
        <button className="btn primary" onClick={() => void linkToOriginals()}>
          {t('Link to original photos folder…')}
        </button>
        <button className="btn" onClick={() => useChangedPhotos.setState({ done: null, copies: 0 })}>
          {t('Later')}
        </button>
      </div>
    );
  return (
    <div className="changed-banner" role="status">
      <span>{t('No edited photos found — every photo matches its file.')}</span>
    </div>
  );
}
