// The project health banner above the work area: photos not loaded yet,
// photos missing and fonts not installed, each with its repair.
import { useEffect, useState, type ReactNode } from 'react';
import { drawnFontNames, ensureAlbumFonts, missingAmong, reindexFonts, sampleTextFor, suggestFont, useFontIndex, useFontSearch } from '../stores/fonts';
import { translateUi } from '../i18n';
import { khoNotice } from '../stores/store';
import { useAlbum } from '../stores/album/albumStore';
import { useHealth } from '../stores/album/health';
import { continueLoading, relinkMissingPhotos } from '../stores/album/healthOps';
import { fileNameOf } from '../model/document/photoFolder';

const ignore = () => {};

function listed(items: string[], shown: number): { text: string; all: string } {
  return { text: items.slice(0, shown).join(', ') + (items.length > shown ? '…' : ''), all: items.join('\n') };
}

/** One problem of the banner: its icon, its text with the names it concerns, and its repairs. */
function Row({ ico, text, names, children }: { ico: string; text: string; names?: { text: string; all: string }; children: ReactNode }) {
  return (
    <div className="hb-row">
      <span className="hb-ico">{ico}</span>
      <span className="hb-text">
        {text}
        {names && (
          <span className="hb-list" title={names.all}>
            {names.text}
          </span>
        )}
      </span>
      {children}
    </div>
  );
}

function recomputeMissingFonts(): string[] {
  const index = useFontIndex.getState().index;
  const missing = index.length > 0 ? missingAmong(drawnFontNames(), index) : [];
  useHealth.getState().setMissingFonts(missing);
  return missing;
}

export function HealthBanner() {
  const missingPhotos = useHealth((s) => s.missingPhotos);
  const unloaded = useHealth((s) => s.unloadedPhotos);
  const missingFonts = useHealth((s) => s.missingFonts);
  const relinking = useHealth((s) => s.relinking);
  const index = useFontIndex((s) => s.index);
  // The font search button shows only while its dialog is in the window.
  const fontSearch = useFontSearch((s) => s.mounted);
  const [hidden, setHidden] = useState(false);
  const [busy, setBusy] = useState<null | 'loading' | 'replacing' | 'checking'>(null);
  useEffect(() => {
    if (missingPhotos.length + unloaded.length + missingFonts.length === 0) setBusy(null);
  }, [missingPhotos, unloaded, missingFonts]);

  if (hidden || missingPhotos.length + unloaded.length + missingFonts.length === 0) return null;

  const run = (what: NonNullable<typeof busy>, fn: () => Promise<unknown>) => {
    setBusy(what);
    void fn()
      .catch(ignore)
      .finally(() => setBusy(null));
  };

  const installed = (font: string) => missingAmong([font], index).length === 0;
  const suggestions = missingFonts
    .map((f) => ({ from: f, to: suggestFont(f, installed)?.font }))
    .filter((p): p is { from: string; to: string } => !!p.to);

  const replace = async () => {
    const n = useAlbum.getState().replaceFonts(Object.fromEntries(suggestions.map((p) => [p.from, p.to])));
    await ensureAlbumFonts().catch(ignore);
    const still = recomputeMissingFonts();
    khoNotice(
      still.length > 0
        ? translateUi('Replaced the font on {n} text layer(s). Still missing: {fonts}', { n, fonts: still.slice(0, 3).join(', ') })
        : translateUi('Replaced the font on {n} text layer(s). Ctrl+Z to undo.', { n }),
    );
  };
  const recheck = async () => {
    const before = useHealth.getState().missingFonts;
    await reindexFonts();
    const still = useFontIndex.getState().index.length > 0 ? recomputeMissingFonts() : before;
    khoNotice(
      still.length > 0
        ? translateUi('Still missing {n} font(s): {fonts}. Install the font with exactly this name, then check again.', {
            n: still.length,
            fonts: still.slice(0, 3).join(', '),
          })
        : translateUi('All fonts are installed now.'),
    );
  };

  const photoNames = listed(missingPhotos.map(fileNameOf), 3);
  const fontNames = listed(missingFonts, 4);
  return (
    <div className="health-banner" role="status">
      {unloaded.length > 0 && (
        <Row
          ico="⏳"
          text={translateUi(
            "{n} photos haven't finished loading (loading was cancelled or the drive is slow) — the files are still there.",
            { n: unloaded.length },
          )}
        >
          <button className="hb-btn primary" disabled={busy === 'loading'} onClick={() => run('loading', continueLoading)}>
            {translateUi(busy === 'loading' ? 'Loading…' : 'Continue loading')}
          </button>
        </Row>
      )}
      {missingPhotos.length > 0 && (
        <Row
          ico="⚠"
          text={translateUi('{n} photos are missing (moved, renamed or deleted) — their frames are empty.', { n: missingPhotos.length })}
          names={photoNames}
        >
          <button className="hb-btn primary" disabled={relinking} onClick={() => void relinkMissingPhotos().catch(ignore)}>
            {translateUi(relinking ? 'Relinking…' : 'Find the photos…')}
          </button>
        </Row>
      )}
      {missingFonts.length > 0 && (
        <Row
          ico="⚠"
          text={translateUi("{n} fonts this album uses aren't installed — that text falls back to another font.", { n: missingFonts.length })}
          names={fontNames}
        >
          {suggestions.length > 0 && (
            <button
              className="hb-btn primary"
              title={suggestions.map((p) => `${p.from} → ${p.to}`).join('\n')}
              disabled={busy === 'replacing'}
              onClick={() => run('replacing', replace)}
            >
              {busy === 'replacing' ? translateUi('Replacing…') : translateUi('Use suggested fonts ({n})', { n: suggestions.length })}
            </button>
          )}
          {fontSearch && (
            <button
              className="hb-btn"
              title={translateUi('AI finds this font or the closest free fonts online — install with one click')}
              onClick={() => useFontSearch.getState().show(missingFonts[0]!, sampleTextFor(missingFonts[0]!))}
            >
              {translateUi('Search font: {f}', { f: missingFonts[0] })}
            </button>
          )}
          <button className="hb-btn" disabled={busy === 'checking'} onClick={() => run('checking', recheck)}>
            {translateUi(busy === 'checking' ? 'Checking…' : 'I installed them — recheck')}
          </button>
        </Row>
      )}
      <button className="hb-x" title={translateUi('Hide')} onClick={() => setHidden(true)}>
        ✕
      </button>
    </div>
  );
}
