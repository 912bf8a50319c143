// The small "Ps" badges of library cells: a layout's or preset's source PSD
// edited and rebuilt, and a saved design handed to the external editor as a
// layered PSD. A click on a badge never reaches the cell underneath.
import { useState } from 'react';
import { translateUi } from '../i18n';
import { useBuilder, watchAndRebuild, type BuildTarget } from './builder';
import { libraryServices } from '../stores/library/services';

const errText = (e: unknown) => (e instanceof Error ? e.message : String(e));

const TITLES = {
  watching: 'Editing in Photoshop — save (Ctrl+S) and the app rebuilds this template',
  building: 'Rebuilding from the PSD…',
  done: 'Updated from the PSD. Save again to rebuild again.',
} as const;

export function BuilderBadge({ target }: { target: BuildTarget | null }) {
  const st = useBuilder((s) => (target ? s.state[target.id] : undefined));
  if (!target) return null;
  const mark = st?.s === 'building' ? '⟳' : st?.s === 'done' ? '✓' : st?.s === 'error' ? '!' : 'Ps';
  const title =
    st?.s === 'error'
      ? `${translateUi('Rebuild failed:')} ${st.msg ?? ''}`
      : st
        ? translateUi(TITLES[st.s])
        : translateUi('Open the source PSD in Photoshop');
  return (
    <span
      className={st ? `item-ps ps-${st.s}` : 'item-ps'}
      title={title}
      role="button"
      onMouseDown={(e) => e.stopPropagation()}
      onClick={(e) => {
        e.stopPropagation();
        watchAndRebuild(target).catch((err) => window.alert(errText(err)));
      }}
    >
      {mark}
    </span>
  );
}

/** Shown only when the export area offers the design hand-off. */
export function DesignPsdBadge({ path, name }: { path: string; name: string }) {
  const [busy, setBusy] = useState(false);
  const open = libraryServices().openDesignInPhotoshop;
  if (!open) return null;
  return (
    <span
      className="item-ps"
      role="button"
      title={busy ? translateUi('Building the PSD…') : translateUi('Open this template in Photoshop — one layer per text, element and photo frame')}
      onMouseDown={(e) => e.stopPropagation()}
      onClick={(e) => {
        e.stopPropagation();
        if (busy) return;
        setBusy(true);
        open(path, name)
          .catch(() => undefined)
          .finally(() => setBusy(false));
      }}
    >
      {busy ? '⟳' : 'Ps'}
    </span>
  );
}
