// The cache tab: what the previews and thumbnails take on disk, and the
// clean-up that also empties the web UI's own memory caches.
import { useCallback, useEffect, useRef, useState } from 'react';
import { clearTextMeasureCache } from '../model/text/canvasMetrics';
import { translateUi } from '../i18n';
import { clearDisplayCache } from '../stores/import/importClient';
import { loadDesignLibrary } from '../stores/library/designs';
import { clearElementImages } from '../stores/library/library';
import { loadUserLibrary } from '../stores/library/mine';
import { core } from '../commands/commands';
import { cleanUp, measured, sizeText } from './cacheText';

const tr = translateUi;
const errText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function CacheSection() {
  const [sizeLine, setSizeLine] = useState<string | null>(null);
  const [freed, setFreed] = useState('');
  const [cleaning, setCleaning] = useState(false);
  const live = useRef(true);

  const measure = useCallback(async () => {
    const info = await measured(() => core.cache_info());
    if (live.current) setSizeLine(tr('{size} of cached previews and images', { size: sizeText(info.bytes) }));
  }, []);

  useEffect(() => {
    live.current = true;
    void measure();
    return () => {
      live.current = false;
    };
  }, [measure]);

  const clean = async () => {
    setCleaning(true);
    try {
      const info = await cleanUp({
        memory: [clearDisplayCache, clearElementImages, clearTextMeasureCache],
        releaseExportCache: () => core.release_export_cache(),
        clearCache: () => core.clear_cache(),
        reloadLibraries: [loadDesignLibrary, loadUserLibrary],
      });
      if (!live.current) return;
      setFreed(tr('Freed {size}.', { size: sizeText(info.bytes) }));
      await measure();
    } catch (e) {
      if (live.current) setSizeLine(errText(e));
    } finally {
      if (live.current) setCleaning(false);
    }
  };

  return (
    <section className="set-section res-cache">
      <div className="set-block">
        <div className="set-head">{tr('Cache')}</div>
        <div className="set-row">
          <span className="set-count">{sizeLine ?? tr('Measuring…')}</span>
          <button type="button" className="btn" disabled={cleaning} onClick={() => void clean()}>
            {cleaning ? tr('Cleaning…') : tr('Clean up')}
          </button>
        </div>
        {freed && <div className="ok-msg">{freed}</div>}
        <div className="set-hint">
          {tr('Use it when the app feels slow or the disk fills up. Projects, photos, libraries and settings are not touched; previews rebuild by themselves.')}
        </div>
      </div>
    </section>
  );
}
