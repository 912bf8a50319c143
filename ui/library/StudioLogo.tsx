// The studio logo card (upload, change, remove each logo), its dialog, and
// the strip at the top of the Mine tab from which a click or a drag puts a
// logo on the page.
import { useEffect, useState } from 'react';
import { useAlbum } from '../stores/album/albumStore';
import { translateUi } from '../i18n';
import { DRAG_STUDIO_LOGO } from '../stores/library/panelRules';
import { LOGO_KINDS, useStudioLogos, type LogoKind } from '../stores/library/studioLogos';

const LABELS: Record<LogoKind, string> = {
  dark: 'Dark logo (for light backgrounds)',
  light: 'Light logo (for dark backgrounds)',
};

function useLoadedLogos() {
  const loaded = useStudioLogos((s) => s.loaded);
  useEffect(() => {
    if (!loaded) void useStudioLogos.getState().load();
  }, [loaded]);
  return useStudioLogos((s) => s.logos);
}

export function StudioLogoCard() {
  const logos = useLoadedLogos();
  const busy = useStudioLogos((s) => s.busy);
  const [error, setError] = useState<string | null>(null);
  const upload = async (kind: LogoKind) => setError(await useStudioLogos.getState().upload(kind));
  return (
    <div className="slogo-card">
      <div className="slogo-head">{translateUi('Studio logo')}</div>
      {LOGO_KINDS.map((kind) => {
        const logo = logos[kind];
        return (
          <div key={kind} className="slogo-row" data-kind={kind}>
            <div className={`slogo-pic ${kind}`}>{logo ? <img src={logo.src} alt="" draggable={false} /> : <span>{translateUi('No logo')}</span>}</div>
            <div className="slogo-label">{translateUi(LABELS[kind])}</div>
            <button type="button" className="btn" disabled={busy} onClick={() => void upload(kind)}>
              {logo ? translateUi('Change') : translateUi('Upload')}
            </button>
            {logo && (
              <button type="button" className="btn" disabled={busy} onClick={() => void useStudioLogos.getState().clear(kind)}>
                {translateUi('Remove')}
              </button>
            )}
          </div>
        );
      })}
      {error && <div className="err-msg">{error}</div>}
      <div className="hint-sm">
        {translateUi('PNG with a transparent background is best. Saved only on this computer; it appears at the top of the Mine tab.')}
      </div>
    </div>
  );
}

export function StudioLogoDialog({ onClose }: { onClose(): void }) {
  return (
    <div className="modal-overlay" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="modal slogo-dialog" role="dialog" aria-label={translateUi('Studio logo')}>
        <div className="modal-body">
          <StudioLogoCard />
        </div>
        <div className="modal-foot">
          <button type="button" className="btn" onClick={onClose}>
            {translateUi('Close')}
          </button>
        </div>
      </div>
    </div>
  );
}

export function StudioLogoStrip() {
  const logos = useLoadedLogos();
  const [dialog, setDialog] = useState(false);
  const shown = LOGO_KINDS.filter((k) => logos[k]);
  const place = (kind: LogoKind) => {
    const logo = logos[kind];
    const s = useAlbum.getState();
    if (!logo || !s.spreads[s.currentIndex]) return;
    s.addPathElement(logo.path, logo.ratioWH, translateUi('Studio logo'));
  };
  return (
    <div className="slogo-strip">
      <div className="slogo-strip-head">
        <span>{translateUi('Studio logo')}</span>
        <button type="button" className="btn" title={translateUi('Upload or change the logo in your studio profile')} onClick={() => setDialog(true)}>
          {shown.length ? translateUi('Change') : '＋ ' + translateUi('Add logo')}
        </button>
      </div>
      {shown.length > 0 && (
        <div className="slogo-cells">
          {shown.map((kind) => (
            <div
              key={kind}
              className={`slogo-cell ${kind}`}
              title={translateUi(LABELS[kind])}
              draggable
              onClick={() => place(kind)}
              onDragStart={(e) => {
                e.dataTransfer.setData(DRAG_STUDIO_LOGO, kind);
                e.dataTransfer.effectAllowed = 'copy';
              }}
            >
              <img src={logos[kind]!.src} alt="" draggable={false} />
            </div>
          ))}
        </div>
      )}
      {dialog && <StudioLogoDialog onClose={() => setDialog(false)} />}
    </div>
  );
}
