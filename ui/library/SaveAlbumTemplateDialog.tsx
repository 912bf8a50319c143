// "Save album template": the whole album as a reusable design, with the
// spread that stands for it in the library and, if asked, the client's
// photos copied next to it.
import { useState } from 'react';
import { useAlbum } from '../stores/album/albumStore';
import { spreadLabel } from '../model/document/model';
import type { Spread } from '../model/document/types';
import { translateUi } from '../i18n';
import { rootServices } from '../stores/window/rootServices';
import { defaultCoverIndex, importDesignLibrary, saveDesign, useSaveAlbumTemplate } from '../stores/library/designs';
import { baseNameOf } from '../stores/library/names';
import { libraryServices } from '../stores/library/services';
import { savedDesignLibrary } from '../stores/library/wrappers';

const errText = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** The open project's file name without ".album". */
function projectName(): string {
  const name = rootServices().project().name ?? '';
  return baseNameOf(name).replace(/\.album$/i, '');
}

function CoverChoice({ spread, index, spreads, on, pick }: { spread: Spread; index: number; spreads: Spread[]; on: boolean; pick(): void }) {
  const thumb = libraryServices().useSpreadThumb(spread, index);
  return (
    <button type="button" className={on ? 'sdd-cover on' : 'sdd-cover'} onClick={pick} aria-pressed={on}>
      {thumb ? <img src={thumb} alt="" draggable={false} /> : <span className="sdd-cover-blank" />}
      <span className="sdd-cover-label">{spreadLabel(spreads, index, translateUi)}</span>
    </button>
  );
}

function SaveAlbumTemplateForm() {
  const close = useSaveAlbumTemplate((s) => s.close);
  const spreads = useAlbum((s) => s.spreads);
  const [name, setName] = useState(projectName);
  const [cover, setCover] = useState(() => defaultCoverIndex(spreads, useAlbum.getState().currentIndex));
  const [withPhotos, setWithPhotos] = useState(false);
  const [folder, setFolder] = useState(savedDesignLibrary);
  const [error, setError] = useState('');
  const [saving, setSaving] = useState(false);
  if (!spreads.length) return null;

  const save = async () => {
    if (saving) return;
    setError('');
    setSaving(true);
    try {
      const path = await saveDesign({ name: name.trim() || translateUi('My album'), scope: 'album', withPhotos, coverIndex: cover });
      if (path) close();
      else setFolder(savedDesignLibrary());
    } catch (e) {
      setError(errText(e));
    } finally {
      setSaving(false);
    }
  };
  const chooseFolder = async () => {
    if (await importDesignLibrary()) setFolder(savedDesignLibrary());
  };

  return (
    <div className="modal-overlay" onMouseDown={(e) => e.target === e.currentTarget && !saving && close()}>
      <div className="modal sdd" role="dialog" aria-label={translateUi('Save album template')}>
        <div className="modal-head">{translateUi('Save album template')}</div>
        <div className="modal-body">
          <div className="hint-sm">{translateUi('Whole album · {n} spreads', { n: spreads.length })}</div>
          <label className="sdd-label">
            {translateUi('Template name')}
            <input
              autoFocus
              value={name}
              placeholder={translateUi('My album')}
              onChange={(e) => setName(e.target.value)}
              onKeyDown={(e) => e.key === 'Enter' && void save()}
            />
          </label>
          <div className="sdd-label">{translateUi('Cover image in the library — click a page')}</div>
          <div className="sdd-covers">
            {spreads.map((sp, i) => (
              <CoverChoice key={sp.id} spread={sp} index={i} spreads={spreads} on={i === cover} pick={() => setCover(i)} />
            ))}
          </div>
          <label className="sdd-check">
            <input type="checkbox" checked={withPhotos} onChange={(e) => setWithPhotos(e.target.checked)} />
            {translateUi("Keep the client's photos in the template")}
          </label>
          <div className="sdd-folder">
            <span className="sdd-folder-path" title={folder ?? ''}>
              {folder ?? translateUi("No library folder yet — you'll pick one when saving.")}
            </span>
            <button type="button" className="btn" onClick={() => void chooseFolder()} disabled={saving}>
              {folder ? translateUi('Change folder…') : translateUi('Choose folder…')}
            </button>
          </div>
          <div className="hint-sm">
            {translateUi('Templates are saved as .vrmau files — a Velmar-only format. Keep the folder on a drive you back up.')}
          </div>
          {error && <div className="err-msg">{error}</div>}
        </div>
        <div className="modal-foot">
          <button type="button" className="btn" onClick={close} disabled={saving}>
            {translateUi('Cancel')}
          </button>
          <button type="button" className="btn primary" onClick={() => void save()} disabled={saving}>
            {saving ? translateUi('Saving…') : translateUi('Save template')}
          </button>
        </div>
      </div>
    </div>
  );
}

/** The dialog, shown while `useSaveAlbumTemplate` is open; each opening starts afresh. */
export function SaveAlbumTemplateDialog() {
  const isOpen = useSaveAlbumTemplate((s) => s.isOpen);
  return isOpen ? <SaveAlbumTemplateForm /> : null;
}
