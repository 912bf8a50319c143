// The pack download of the resource settings, in folder mode: one button
// under each pack section that fetches only what is new or changed, shows
// its progress in the settings window and the window's progress toast, and
// reports how many files came, went and stayed.
import { useAlbum } from '../stores/album/albumStore';
import { translateUi } from '../i18n';
import { downloadPack } from '../stores/store/boot';
import { failureCode, khoEnabled } from '../stores/store/client';

export type PackKind = 'layout' | 'typo' | 'element';

/** What the settings window shows below its tab: one busy marker, one progress, one message. */
export interface SettingsStatus {
  setBusy(marker: string | null): void;
  setProgress(progress: { done: number; total: number } | null): void;
  setMessage(text: string): void;
}

const packKind = (kind: string): PackKind => (kind === 'layout' || kind === 'typo' ? kind : 'element');

/** The settings window's busy marker while a kind's pack downloads. */
export const packBusyMarker = (kind: string) => `sync-${packKind(kind)}`;

const LABELS: Record<PackKind, string> = {
  layout: 'Downloading layout pack',
  typo: 'Downloading typo pack',
  element: 'Downloading element pack',
};

/** The message line for a failed download: codes as they are, the rate limit in words. */
export function packErrorMessage(e: unknown): string {
  const text = failureCode(e);
  const shown = text === 'RATE_LIMIT' ? translateUi('Too many attempts. Wait a minute and try again.') : text;
  return `${translateUi('Update error:')} ${shown}`;
}

/** The handler of a pack download button. */
export async function startPackUpdate(kind: string, ui: SettingsStatus): Promise<void> {
  const k = packKind(kind);
  const label = translateUi(LABELS[k]);
  const album = useAlbum.getState();
  ui.setBusy(packBusyMarker(k));
  ui.setMessage('');
  ui.setProgress({ done: 0, total: 0 });
  album.setPackSync({ label, done: 0, total: 0 });
  try {
    const r = await downloadPack(kind, (done, total) => {
      ui.setProgress({ done, total });
      album.setPackSync({ label, done, total });
    });
    ui.setMessage(
      r.downloaded === 0 && r.removed === 0
        ? translateUi('Pack is up to date ({n} files).', { n: r.kept })
        : translateUi('Pack updated: {down} new, {removed} removed, {kept} kept.', { down: r.downloaded, removed: r.removed, kept: r.kept }),
    );
  } catch (e) {
    ui.setMessage(packErrorMessage(e));
  } finally {
    ui.setBusy(null);
    ui.setProgress(null);
    album.setPackSync(null);
  }
}

export interface PackDownloadRowProps {
  kind: PackKind;
  /** The settings window's busy marker (null when idle). */
  busy: string | null;
  onStart(kind: PackKind): void;
}

/** The download row under a pack section; shown in folder mode only. */
export function PackDownloadRow({ kind, busy, onStart }: PackDownloadRowProps) {
  if (khoEnabled()) return null;
  return (
    <div className="prop-row pack-row">
      <button
        className="btn"
        title={translateUi('Downloads only new/changed items — not the whole pack')}
        disabled={busy !== null}
        onClick={() => onStart(kind)}
      >
        {busy === packBusyMarker(kind) ? translateUi('Downloading…') : `⟳ ${translateUi('Download / update from the Velmar library')}`}
      </button>
    </div>
  );
}
