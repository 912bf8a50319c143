// The update dialog: the offer with its release notes, then, on this
// platform, the installer download with progress, time left and cancel,
// and the hand-over to the desktop's installer. On a Mac it only opens the
// download page.
import { useEffect, useRef, useState } from 'react';
import { translateUi } from '../i18n';
import { Channel, close as closeWindow, openUrl } from '../platform/bridge';
import { core, type LatestInfo, type UpdProgress } from '../commands/commands';
import {
  dismissAppUpdate,
  downloadUrl,
  formatMb,
  formatReleaseNotes,
  hideAppUpdate,
  isMacPlatform,
  marketingVersion,
  percentOf,
  secondsLeft,
  useKhoNews,
} from '../stores/store/offer';

type Stage = 'offer' | 'downloading' | 'ready' | 'error';

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export interface UpdateDialogProps {
  info: LatestInfo;
}

export function UpdateDialog({ info }: UpdateDialogProps) {
  const mac = isMacPlatform();
  const label = marketingVersion(info.version);
  const notes = formatReleaseNotes(info.notes, label);
  const [stage, setStage] = useState<Stage>('offer');
  const [progress, setProgress] = useState<UpdProgress>({ done: 0, total: info.size });
  const [error, setError] = useState('');
  const [installer, setInstaller] = useState('');
  const startedAt = useRef(0);

  // Whichever way the dialog goes away, a running download stops.
  useEffect(() => () => void core.update_cancel().catch(() => {}), []);

  const openPage = () => {
    openUrl(downloadUrl()).then(hideAppUpdate, () => {});
  };

  const download = async () => {
    setStage('downloading');
    setError('');
    setProgress({ done: 0, total: info.size });
    startedAt.current = Date.now();
    const onEvent = new Channel<UpdProgress>((p) => setProgress(p));
    try {
      setInstaller(await core.update_download({ info, onEvent }));
      setStage('ready');
    } catch (e) {
      const text = errorText(e).replace(/^Error:\s*/, '');
      if (text === 'CANCELLED') {
        setStage('offer');
      } else {
        setError(text);
        setStage('error');
      }
    } finally {
      onEvent.close();
    }
  };

  const install = async () => {
    try {
      await core.update_install({ path: installer });
      if (mac) hideAppUpdate();
      else await closeWindow();
    } catch (e) {
      setError(errorText(e));
      setStage('error');
    }
  };

  const pct = percentOf(progress.done, progress.total);
  const left = stage === 'downloading' ? secondsLeft(progress.done, progress.total, (Date.now() - startedAt.current) / 1000) : null;

  return (
    <div className="modal-overlay upd-overlay">
      <div className="upd" role="dialog" aria-modal="true" aria-label={translateUi('Update available')} data-stage={stage}>
        <div className="upd-banner" style={{ backgroundImage: 'url("/hub/update-1.2.jpg")' }} />
        <div className="upd-content">
          <div className="upd-kicker">{`${translateUi('NEW VERSION')}  ·  V${label}`}</div>
          <div className="upd-title">{`${translateUi('UPDATE AVAILABLE')} “${label}”`}</div>
          {notes.lead && <p className="upd-lead">{notes.lead}</p>}
          {notes.bullets.length > 0 && (
            <ul className="upd-bullets">
              {notes.bullets.map((b, i) => (
                <li key={i}>{b}</li>
              ))}
            </ul>
          )}
          {info.size > 0 && (
            <div className="upd-size">
              {translateUi('Size ≈ {mb} MB  ·  installs over the current version in about a minute', { mb: formatMb(info.size) })}
            </div>
          )}
          {stage === 'offer' && (
            <>
              <div className="upd-actions">
                <button className="btn primary upd-cta" onClick={() => (mac ? openPage() : void download())}>
                  {translateUi('UPDATE NOW')}
                </button>
                <button className="btn upd-later" onClick={dismissAppUpdate}>
                  {translateUi('LATER')}
                </button>
              </div>
              <div className="upd-note">{translateUi("The album you're working on stays as it is.")}</div>
            </>
          )}
          {stage === 'downloading' && (
            <>
              <div className="upd-progress-head">
                <span>{translateUi('Downloading version {v}…', { v: label })}</span>
                <span className="upd-pct">{`${pct}%`}</span>
              </div>
              <div className="upd-bar">
                <div className="upd-fill" style={{ width: `${pct}%` }} />
              </div>
              <div className="upd-bytes">
                {`${formatMb(progress.done)} / ${formatMb(progress.total)} MB` +
                  (left !== null ? `  ·  ${translateUi('about {s} seconds left', { s: left })}` : '')}
              </div>
              <div className="upd-actions">
                <button className="btn upd-later" onClick={() => void core.update_cancel().catch(() => {})}>
                  {translateUi('CANCEL DOWNLOAD')}
                </button>
              </div>
              <div className="upd-note">{translateUi('You can keep working while it downloads.')}</div>
            </>
          )}
          {stage === 'ready' && (
            <>
              <div className="upd-ready">{translateUi('Version {v} has been downloaded.', { v: label })}</div>
              <div className="upd-actions">
                <button className="btn primary upd-cta" onClick={() => void install()}>
                  {mac ? translateUi('OPEN INSTALLER') : translateUi('RESTART')}
                </button>
                <button className="btn upd-later" onClick={hideAppUpdate}>
                  {translateUi('LATER')}
                </button>
              </div>
              <div className="upd-note">
                {mac
                  ? translateUi('Drag Velmar Design Album into Applications, then open it again.')
                  : translateUi('Your albums and your own library stay as they are after installing.')}
              </div>
            </>
          )}
          {stage === 'error' && (
            <>
              <div className="upd-error">{error}</div>
              <div className="upd-actions">
                <button className="btn primary upd-cta" onClick={() => void download()}>
                  {translateUi('TRY AGAIN')}
                </button>
                <button className="btn upd-later" onClick={openPage}>
                  {translateUi('DOWNLOAD FROM WEBSITE')}
                </button>
              </div>
            </>
          )}
        </div>
      </div>
    </div>
  );
}

/** The dialog while the news store holds an offer. */
export function UpdateOffer() {
  const info = useKhoNews((s) => s.update);
  return info ? <UpdateDialog key={info.version} info={info} /> : null;
}
