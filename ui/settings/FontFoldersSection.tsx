// The font block of the libraries tab: how many fonts the index holds, and
// the user's own font folders that are scanned besides the system's.
import { useState } from 'react';
import { addFontFolder, reindexFonts, removeFontFolder, useFontIndex, userFontFolders } from '../stores/fonts';
import { translateUi } from '../i18n';
import { runBusy, say, useResourceSection } from './resourceSections';
import { failureCode as errorCode } from '../stores/store';
import { pickFolder } from '../stores/library/wrappers';

const tr = translateUi;

async function rescan(): Promise<void> {
  try {
    const n = await reindexFonts();
    say(tr('{n} fonts in the library', { n }));
  } catch (e) {
    say(`${tr('Font scan error:')} ${errorCode(e)}`);
  }
}

export function FontFoldersSection() {
  const count = useFontIndex((s) => s.index.length);
  const busyKey = useResourceSection((s) => s.busyKey);
  const [folders, setFolders] = useState(() => userFontFolders());

  const add = () =>
    runBusy('font', async () => {
      const folder = await pickFolder().catch(() => null);
      if (!folder) return;
      // an already listed folder is scanned again all the same
      addFontFolder(folder);
      setFolders(userFontFolders());
      await rescan();
    });
  const remove = (folder: string) =>
    runBusy('font', async () => {
      removeFontFolder(folder);
      setFolders(userFontFolders());
      await rescan();
    });

  return (
    <div className="set-block res-fonts">
      <div className="set-head">{'4 · ' + tr('Fonts')}</div>
      <div className="set-row">
        <span className="set-count">{tr('{n} fonts in the library', { n: count })}</span>
        <button type="button" className="btn" disabled={busyKey !== null} onClick={() => void add()}>
          {busyKey === 'font' ? tr('Scanning…') : tr('＋ Add a font folder…')}
        </button>
      </div>
      <div className="set-hint">
        {tr('Scans the fonts installed on this computer. For fonts kept in a folder (not installed), add that folder here.')}
      </div>
      {folders.map((f) => (
        <div className="set-row font-folder" key={f}>
          <span className="set-path" title={f}>
            {f}
          </span>
          <button type="button" className="btn icon" title={tr('Remove this folder')} disabled={busyKey !== null} onClick={() => void remove(f)}>
            ✕
          </button>
        </div>
      ))}
    </div>
  );
}
