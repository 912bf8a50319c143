// The settings group "Software resources": the layout, typography and element
// libraries (from the content store, or from pack folders with their
// downloads) and the reset that unlinks the folders.
import type { ReactNode } from 'react';
import { confirm } from '../platform/bridge';
import { translateUi } from '../i18n';
import {
  checkStoreUpdates,
  chooseElementFolder,
  chooseLayoutFolder,
  chooseTypoFolder,
  failureCode,
  khoEnabled,
  khoErrorText,
  unlinkLibraries,
} from '../stores/store';
import { PackDownloadRow, startPackUpdate } from './PackDownload';
import { useElements, useLibrary, useTypos } from '../stores/library/library';
import { folderCounts, runBusy, say, sectionStatus, useResourceSection, type BusyKey, type FolderKind } from './resourceSections';
import { savedElementFolder, savedLayoutLibrary, savedTypoLibrary } from '../stores/library/wrappers';

const tr = translateUi;

interface Block {
  kind: FolderKind;
  num: string;
  heading: string;
  busy: BusyKey | null;
  hint: string;
  saved: () => string | null;
  choose: () => Promise<boolean>;
  loaded: string | null;
  failed: string | null;
}

const BLOCKS: Block[] = [
  {
    kind: 'layout',
    num: '1 · ',
    heading: 'Layout pack (Velmar)',
    busy: 'layout',
    hint: 'Choose the layout pack folder (each subfolder = 1 group: cover-25x35, layout-30x30…)',
    saved: savedLayoutLibrary,
    choose: chooseLayoutFolder,
    loaded: 'Layout pack loaded.',
    failed: 'Load layout pack error:',
  },
  {
    kind: 'typo',
    num: '2 · ',
    heading: 'Typo pack',
    busy: 'typo',
    hint: 'Choose the typo pack folder (subfolder = group: vn, korea, fashion…)',
    saved: savedTypoLibrary,
    choose: chooseTypoFolder,
    loaded: 'Typo pack loaded.',
    failed: 'Load typo pack error:',
  },
  {
    kind: 'element',
    num: '3 · ',
    heading: 'Element pack',
    busy: null,
    hint: 'Choose the element/sticker folder (subfolder = group).',
    saved: savedElementFolder,
    choose: chooseElementFolder,
    loaded: null,
    failed: null,
  },
];

function loadFolder(b: Block): Promise<void> {
  return runBusy(b.busy, async () => {
    try {
      const chosen = await b.choose();
      if (chosen && b.loaded) say(tr(b.loaded));
    } catch (e) {
      say(b.failed ? `${tr(b.failed)} ${failureCode(e)}` : failureCode(e));
    }
  });
}

function PackBlock({ b, items }: { b: Block; items: readonly { category: string }[] }) {
  const busyKey = useResourceSection((s) => s.busyKey);
  const saved = b.saved();
  return (
    <div className="set-block" data-kind={b.kind}>
      <div className="set-head">{b.num + tr(b.heading)}</div>
      <div className="set-row">
        <span className="set-count">{folderCounts(b.kind, items)}</span>
        <button type="button" className="btn" disabled={busyKey !== null} onClick={() => void loadFolder(b)}>
          {b.busy && busyKey === b.busy ? tr('Loading…') : items.length ? tr('Change folder…') : tr('Load pack…')}
        </button>
      </div>
      <div className="set-hint" title={saved ?? undefined}>
        {saved ?? tr(b.hint)}
      </div>
      <PackDownloadRow kind={b.kind} busy={busyKey} onStart={(k) => void startPackUpdate(k, sectionStatus)} />
    </div>
  );
}

function checkStore(): Promise<void> {
  return runBusy('sync-layout', async () => {
    say('');
    try {
      const r = await checkStoreUpdates();
      say(r.changed ? tr('Template library updated.') : tr('The template library is up to date.'));
    } catch (e) {
      say(khoErrorText(failureCode(e)));
    }
  });
}

async function reset(): Promise<void> {
  if (useResourceSection.getState().busyKey) return;
  const yes = await confirm(tr('Unlink all resource folders? Nothing is deleted from disk.'), { kind: 'warning' }).catch(() => false);
  if (!yes) return;
  unlinkLibraries();
  say(tr('Library unlinked. Load your resource folders above.'));
}

/** `children`: blocks the settings screen places between the libraries and the reset (its fonts). */
export function SoftwareResourcesSection({ children }: { children?: ReactNode } = {}) {
  const layouts = useLibrary((s) => s.packLayouts);
  const typos = useTypos((s) => s.typos);
  const elements = useElements((s) => s.elements);
  const busyKey = useResourceSection((s) => s.busyKey);
  const storeMode = khoEnabled();

  return (
    <section className="set-section res-software">
      <div className="set-group">{tr('Software resources')}</div>
      {storeMode ? (
        <div className="set-block">
          <div className="set-head">{'1 · ' + tr('Velmar template library (online)')}</div>
          <div className="set-row">
            <span className="set-count">{tr('{a} layouts · {b} typos · {c} elements', { a: layouts.length, b: typos.length, c: elements.length })}</span>
            <button type="button" className="btn" disabled={busyKey !== null} onClick={() => void checkStore()}>
              {busyKey === 'sync-layout' ? tr('Checking…') : '⟳ ' + tr('Check for new templates')}
            </button>
          </div>
          <div className="set-hint">
            {tr('Previews are kept on this computer; each template downloads the first time you use it and stays (encrypted) for next time.')}
          </div>
        </div>
      ) : (
        BLOCKS.map((b) => <PackBlock key={b.kind} b={b} items={b.kind === 'layout' ? layouts : b.kind === 'typo' ? typos : elements} />)
      )}
      {children}
      <div className="set-block">
        <div className="set-head">{tr('Reset resource library')}</div>
        <div className="set-row">
          <span className="set-hint">
            {tr('Unlink the layout / typo / element folders. Files on disk stay untouched — load a folder again to get everything back.')}
          </span>
          <button type="button" className="btn" disabled={busyKey !== null} onClick={() => void reset()}>
            {tr('Reset…')}
          </button>
        </div>
      </div>
    </section>
  );
}
