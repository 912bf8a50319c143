// The question asked when the album's file was changed by another program
// since this window read or wrote it: the save stopped, and the user picks
// whose version goes on.
import { createRoot } from 'react-dom/client';
import { translateUi } from '../i18n';
import type { DiskChangeChoice } from '../stores/album/diskChange';

function Dialog({ name, choose }: { name: string; choose(c: DiskChangeChoice): void }) {
  return (
    <div className="modal-overlay">
      <div className="modal dcd" role="alertdialog" aria-label={translateUi('The album changed on disk')}>
        <div className="modal-head">{translateUi('The album changed on disk')}</div>
        <div className="modal-body">
          <p>
            {translateUi(
              '“{name}” was changed by another program after this window opened or saved it. Nothing was saved. Which version goes on? Keeping yours puts the other version in the backups first.',
              { name },
            )}
          </p>
        </div>
        <div className="modal-foot">
          <button type="button" className="btn" data-choice="reload" onClick={() => choose('reload')}>
            {translateUi('Reload theirs')}
          </button>
          <button type="button" className="btn" data-choice="copy" onClick={() => choose('copy')}>
            {translateUi('Save as a copy')}
          </button>
          <button type="button" className="btn primary" data-choice="mine" onClick={() => choose('mine')}>
            {translateUi('Keep mine')}
          </button>
        </div>
      </div>
    </div>
  );
}

/** Shows the question over the window; answers the user's choice. */
export function askDiskChange(name: string): Promise<DiskChangeChoice> {
  const host = document.createElement('div');
  document.body.appendChild(host);
  const root = createRoot(host);
  return new Promise((resolve) => {
    root.render(
      <Dialog
        name={name}
        choose={(c) => {
          root.unmount();
          host.remove();
          resolve(c);
        }}
      />,
    );
  });
}
