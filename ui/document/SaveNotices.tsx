// What the user sees of saving: the notice of a failed save with its reason,
// Retry and Save as…, and the question Save / Don't save / Cancel asked
// before an unsaved album is left.
import { translateUi } from '../i18n';
import { useLeaveQuestion } from './leaving';
import { useProject } from './projectStore';

export interface SaveFailedNoticeProps {
  retry(): unknown;
  saveAs(): unknown;
}

/** Shown while the last save of the album on screen failed. */
export function SaveFailedNotice({ retry, saveAs }: SaveFailedNoticeProps) {
  const error = useProject((s) => s.saveError);
  const name = useProject((s) => s.name);
  const saving = useProject((s) => s.saveState === 'saving');
  if (!error) return null;
  return (
    <div className="save-failed" role="alert">
      <div className="sf-head">{translateUi("Couldn't save {name}", { name: name || 'album' })}</div>
      <div className="sf-why">{error}</div>
      <div className="sf-hint">{translateUi('Your changes are kept here and the save is tried again by itself.')}</div>
      <div className="sf-buttons">
        <button type="button" className="btn sf-retry" disabled={saving} onClick={() => void retry()}>
          {translateUi('Retry')}
        </button>
        <button type="button" className="btn sf-save-as" onClick={() => void saveAs()}>
          {translateUi('Save as…')}
        </button>
      </div>
    </div>
  );
}

/** The question before an unsaved album is left. */
export function LeaveQuestion() {
  const albums = useLeaveQuestion((s) => s.albums);
  const answer = useLeaveQuestion((s) => s.answer);
  if (!albums || !answer) return null;
  const names = albums.map((a) => a.name).filter(Boolean);
  const reasons = [...new Set(albums.map((a) => a.reason).filter((r): r is string => !!r))];
  return (
    <div className="modal-overlay leave-overlay">
      <div className="modal leave-question" role="alertdialog" aria-modal="true">
        <div className="modal-body">
          <div className="lq-title">
            {names.length ? translateUi('Save the changes to {names}?', { names: names.join(', ') }) : translateUi('Save your changes?')}
          </div>
          {reasons.map((r) => (
            <div key={r} className="err-msg lq-why">
              {translateUi('The last save failed: {reason}', { reason: r })}
            </div>
          ))}
          <div className="hint-sm">{translateUi("Your changes are lost if you don't save them.")}</div>
        </div>
        <div className="modal-foot">
          <button type="button" className="btn lq-discard" onClick={() => answer('discard')}>
            {translateUi("Don't save")}
          </button>
          <button type="button" className="btn lq-cancel" onClick={() => answer('cancel')}>
            {translateUi('Cancel')}
          </button>
          <button type="button" className="btn primary lq-save" onClick={() => answer('save')}>
            {translateUi('Save')}
          </button>
        </div>
      </div>
    </div>
  );
}
