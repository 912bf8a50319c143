// The New-album wizard's first step: a name, an offered size and the number
// of spreads to start with; creating asks where to save the album file.
// The custom sizes and the decoration step join it with the size picker.
import { useState } from 'react';
import { createProjectInTab } from '../document/tabs';
import { DEFAULT_SETTINGS } from '../document/settings';
import { translateUi } from '../i18n';
import { message } from '../shell/bridge';
import { ALBUM_SIZES, SOCIAL_SIZES, STANDEE_SIZES } from './sizes';

export const WIZARD_DEFAULT_SIZE = '25x35';
export const WIZARD_DEFAULT_SPREADS = 10;

/** The spread count entered: an integer within 1..50, 1 when it is not a number. */
export function spreadCountOf(text: string): number {
  const n = Number.parseInt(text, 10);
  return Number.isFinite(n) ? Math.max(1, Math.min(50, n)) : 1;
}

const GROUPS = [
  { label: 'Print album', sizes: ALBUM_SIZES },
  { label: 'Social media (1 page)', sizes: SOCIAL_SIZES },
  { label: 'Standee (1 page)', sizes: STANDEE_SIZES },
] as const;

export function NewAlbumWizard({ onClose, onCreated }: { onClose(): void; onCreated?(): void }) {
  const [name, setName] = useState('');
  const [size, setSize] = useState(WIZARD_DEFAULT_SIZE);
  const [spreads, setSpreads] = useState(String(WIZARD_DEFAULT_SPREADS));
  const [busy, setBusy] = useState(false);

  const create = async () => {
    if (busy) return;
    setBusy(true);
    try {
      const made = await createProjectInTab(name, size, spreadCountOf(spreads), { settings: { ...DEFAULT_SETTINGS }, bgColor: '#ffffff' });
      if (made) {
        onCreated?.();
        onClose();
      }
    } catch (e) {
      await message(`${translateUi('Could not create project:')} ${e instanceof Error ? e.message : String(e)}`, { kind: 'error' }).catch(() => {});
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="modal-overlay" onMouseDown={(e) => e.target === e.currentTarget && !busy && onClose()}>
      <div className="modal wz" role="dialog" aria-label={translateUi('New album')}>
        <div className="modal-head">
          <span>{translateUi('New album')}</span>
          <span className="hint-sm">{translateUi('Album size')}</span>
        </div>
        <div className="modal-body">
          <label className="wz-field">
            <span>{translateUi('Album name')}</span>
            <input
              type="text"
              autoFocus
              value={name}
              onChange={(e) => setName(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') void create();
              }}
            />
          </label>
          <label className="wz-field">
            <span>{translateUi('Album size')}</span>
            <select value={size} onChange={(e) => setSize(e.target.value)}>
              {GROUPS.map((g) => (
                <optgroup key={g.label} label={translateUi(g.label)}>
                  {g.sizes.map((s) => (
                    <option key={s.id} value={s.id}>
                      {s.ratio ? `${s.ratio} · ${s.name}` : s.name}
                    </option>
                  ))}
                </optgroup>
              ))}
            </select>
          </label>
          <label className="wz-field">
            <span>{translateUi('Initial spreads')}</span>
            <input type="number" min={1} max={50} value={spreads} onChange={(e) => setSpreads(e.target.value)} />
            <span className="hint-sm">{translateUi('= {pages} pages · lab minimum 20 pages', { pages: 2 * spreadCountOf(spreads) })}</span>
          </label>
          <div className="hint-sm">{translateUi('The project is saved as a .album file — auto-saved as you design.')}</div>
        </div>
        <div className="modal-foot">
          <button className="btn" disabled={busy} onClick={onClose}>
            {translateUi('Cancel')}
          </button>
          <button className="btn primary" disabled={busy} onClick={() => void create()}>
            {translateUi(busy ? 'Creating…' : 'Create & choose save location')}
          </button>
        </div>
      </div>
    </div>
  );
}
