// The settings group "My resources": the saved-template library (its count,
// saving the album as a template, its folder) and the folder of Mine.
import { useState } from 'react';
import { useAlbum } from '../stores/album/albumStore';
import { translateUi } from '../i18n';
import { importDesignLibrary, useDesigns, useSaveAlbumTemplate } from '../stores/library/designs';
import { chooseUserRoot } from '../stores/library/mine';
import { useResourceSection } from './resourceSections';
import { savedDesignLibrary, userRoot } from '../stores/library/wrappers';

const tr = translateUi;

interface FolderRowProps {
  folder: string | null;
  shown: string;
  busy: boolean;
  /** Asks for the folder; true when one was chosen. */
  choose(): Promise<boolean>;
  chosen(): void;
}

/** A kept folder with its button: "Change folder…" once there is one, else "Choose folder…". */
function FolderRow({ folder, shown, busy, choose, chosen }: FolderRowProps) {
  return (
    <div className="set-row">
      <span className="set-path" title={folder ?? undefined}>
        {shown}
      </span>
      <button
        type="button"
        className="btn"
        disabled={busy}
        onClick={() => void (async () => {
          if (await choose().catch(() => false)) chosen();
        })()}
      >
        {folder ? tr('Change folder…') : tr('Choose folder…')}
      </button>
    </div>
  );
}

/** `onClose` closes the settings screen, which gives way to the save-template dialog. */
export function MyResourcesSection({ onClose }: { onClose(): void }) {
  const busy = useResourceSection((s) => s.busyKey !== null);
  const templates = useDesigns((s) => s.designs.length);
  const spreads = useAlbum((s) => s.spreads.length);
  const [designFolder, setDesignFolder] = useState(savedDesignLibrary);
  const [mineRoot, setMineRoot] = useState(userRoot);

  const counts = templates
    ? tr('{n} templates in the library', { n: templates })
    : spreads
      ? tr('{n} spreads — save the design to reuse for other clients', { n: spreads })
      : tr('No album yet');

  return (
    <section className="set-section res-mine">
      <div className="set-group">{tr('My resources')}</div>
      <div className="set-block">
        <div className="set-head">{tr('Template library')}</div>
        <div className="set-row">
          <span className="set-count">{counts}</span>
          <button
            type="button"
            className="btn primary"
            disabled={busy || !spreads}
            onClick={() => {
              onClose();
              useSaveAlbumTemplate.getState().open();
            }}
          >
            {tr('Save as template…')}
          </button>
        </div>
        <FolderRow
          folder={designFolder}
          shown={designFolder ?? tr("No library folder yet — you'll pick one when saving.")}
          busy={busy}
          choose={importDesignLibrary}
          chosen={() => setDesignFolder(savedDesignLibrary())}
        />
        <div className="set-hint">
          {tr('Saved templates appear in the TEMPLATES tab (Albums / Pages). Keep the folder on a drive you back up — a software problem never loses them.')}
        </div>
      </div>
      <div className="set-block">
        <FolderRow
          folder={mineRoot}
          shown={mineRoot ? `${tr('Mine')}: ${mineRoot}` : tr('No folder yet')}
          busy={busy}
          choose={chooseUserRoot}
          chosen={() => setMineRoot(userRoot())}
        />
        <div className="set-hint">
          {tr('Your own typos, layouts, covers and elements (tab MINE) live in this folder — separate from the Velmar packs, never overwritten by a pack update.')}
        </div>
      </div>
    </section>
  );
}
