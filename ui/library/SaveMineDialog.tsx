// "Save to Mine": the current page as a layout, the selected layers as a
// typo, one selected element as an element, or every designed page at once,
// into the Mine folder; afterwards the library panel is asked to show the
// category that received it. The panel opens the quick form for one kind;
// the editor opens the full form.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { translateUi } from '../i18n';
import {
  LAYOUT_SUBS,
  allPagesDefault,
  chooseUserRoot,
  defaultLayoutSub,
  designedPageCount,
  mineChoices,
  mineSubLabel,
  saveAllPagesToMine,
  saveToMine,
  suggestMineName,
  userRoot,
  useSaveMine,
  LIBRARY_TAB_EVENT,
  type MineKind,
  type SaveMineQuick,
  type SaveMineState,
} from '../stores/library/mine';
import { numberedBase } from '../stores/library/names';

export { LIBRARY_TAB_EVENT, useSaveMine, type SaveMineQuick, type SaveMineState };

const errText = (e: unknown) => (e instanceof Error ? e.message : String(e));
const mineWhere = (label: string) => `${translateUi('Mine')} › ${label}`;

function showTab(cat: string): void {
  window.dispatchEvent(new CustomEvent(LIBRARY_TAB_EVENT, { detail: { kind: 'mine', cat } }));
}

function SaveMineForm({ quick }: { quick: SaveMineQuick | null }) {
  const close = useSaveMine((s) => s.close);
  const [init] = useState(() => {
    const c = mineChoices();
    const kind = quick?.kind ?? c.kind;
    const sub = quick?.sub ?? defaultLayoutSub();
    return {
      choices: c,
      kind,
      sub,
      name: quick ? suggestMineName(quick.kind, quick.kind === 'layout' ? sub : undefined) : c.name,
      target: quick?.kind === 'layout' && quick.sub ? quick.sub : allPagesDefault(),
    };
  });
  const { canTypo, canElement } = init.choices;
  const [kind, setKind] = useState<MineKind>(init.kind);
  const [sub, setSub] = useState(init.sub);
  const [name, setName] = useState(init.name);
  const [edited, setEdited] = useState(false);
  const [folder, setFolder] = useState(userRoot);
  const [mode, setMode] = useState<'page' | 'all'>('page');
  const [target, setTarget] = useState(init.target);
  const [saving, setSaving] = useState(false);
  const [progress, setProgress] = useState('');
  const [error, setError] = useState('');
  const pages = designedPageCount();
  const first = useRef(true);

  // The suggested name follows the choices until the user types one.
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    if (edited || quick) return;
    if (kind === 'element' && canElement) setName(init.choices.name);
    else if (kind === 'layout' && mode === 'all') setName(suggestMineName('layout', target === 'auto' ? defaultLayoutSub() : target));
    else setName(suggestMineName(kind, kind === 'layout' ? sub : undefined));
  }, [kind, sub, mode, target, edited, quick, canElement, init.choices.name]);

  const noSelection = quick?.kind === 'typo' ? !canTypo : quick?.kind === 'element' ? !canElement : false;
  const selectionError =
    quick?.kind === 'typo' && !canTypo
      ? translateUi('Select one or more layers first.')
      : quick?.kind === 'element' && !canElement
        ? translateUi('Select exactly one element on the page first')
        : '';

  const save = async () => {
    if (saving || noSelection) return;
    setSaving(true);
    setError('');
    try {
      if (kind === 'layout' && mode === 'all') {
        const n = await saveAllPagesToMine(
          name.trim() || 'Layout',
          (done, total) => setProgress(`${done}/${total}`),
          target === 'auto' ? undefined : target,
        );
        if (n > 0) {
          close();
          showTab(target === 'auto' ? defaultLayoutSub() : target);
        }
      } else {
        const where = await saveToMine(kind, name.trim() || suggestMineName(kind, kind === 'layout' ? sub : undefined), kind === 'layout' ? sub : undefined);
        if (where !== null) {
          close();
          showTab(kind === 'layout' ? sub : kind);
        }
      }
    } catch (e) {
      setError(errText(e));
    } finally {
      setSaving(false);
      setProgress('');
    }
  };

  const subOptions = LAYOUT_SUBS.map((s) => (
    <option key={s} value={s}>
      {mineWhere(mineSubLabel(s))}
    </option>
  ));
  const allBase = numberedBase(name) || 'Layout';
  const layoutOptions = kind === 'layout' && (
    <>
      <div className="sdd-seg" role="group">
        <button type="button" className={mode === 'page' ? 'on' : ''} onClick={() => setMode('page')}>
          {translateUi('This page')}
        </button>
        <button type="button" className={mode === 'all' ? 'on' : ''} onClick={() => setMode('all')} disabled={pages === 0}>
          {translateUi('All pages ({n})', { n: pages })}
        </button>
      </div>
      {mode === 'all' && (
        <>
          <label className="sdd-label">
            {translateUi('Save into')}
            <select value={target} onChange={(e) => setTarget(e.target.value)}>
              <option value="auto">{translateUi('Split by page type')}</option>
              {subOptions}
            </select>
          </label>
          <div className="hint-sm">
            {target === 'auto'
              ? translateUi('Each page becomes its own template: the cover goes to Cover, other pages to Layout of the album size. Blank pages are skipped.')
              : translateUi('Each page becomes its own template in {where}, named {name}. Blank pages are skipped.', {
                  where: mineWhere(mineSubLabel(target)),
                  name: `“${allBase} 01, 02…”`,
                })}
          </div>
        </>
      )}
    </>
  );
  const nameField = (
    <label className="sdd-label">
      {translateUi('Name')}
      <input
        autoFocus
        value={name}
        onFocus={(e) => e.currentTarget.select()}
        onChange={(e) => {
          setName(e.target.value);
          setEdited(true);
        }}
        onKeyDown={(e) => e.key === 'Enter' && void save()}
      />
    </label>
  );
  const savingText = saving ? (progress ? translateUi('Saving… {p}', { p: progress }) : translateUi('Saving…')) : null;

  let body: ReactNode;
  let title: string;
  let saveLabel: string;
  if (quick) {
    const label =
      quick.kind === 'typo'
        ? 'Typo'
        : quick.kind === 'element'
          ? 'Element'
          : mineSubLabel(mode === 'all' && target !== 'auto' ? target : sub);
    title = translateUi('Save to {where}', { where: mineWhere(label) });
    saveLabel = savingText ?? translateUi('Save');
    body = (
      <>
        {selectionError && <div className="err-msg">{selectionError}</div>}
        {layoutOptions}
        {nameField}
      </>
    );
  } else {
    title = translateUi('Save to Mine');
    saveLabel = savingText ?? translateUi('Save template');
    body = (
      <>
        <div className="sdd-kinds">
          <button type="button" className={kind === 'layout' ? 'on' : ''} onClick={() => setKind('layout')}>
            <b>{translateUi('This page → Layout')}</b>
            <span className="hint-sm">{translateUi("The whole page design, without the client's photos")}</span>
          </button>
          <button type="button" className={kind === 'typo' ? 'on' : ''} onClick={() => setKind('typo')} disabled={!canTypo}>
            <b>{translateUi('Selected layers → Typo')}</b>
            <span className="hint-sm">{translateUi('Select one or more layers on the page first')}</span>
          </button>
          <button type="button" className={kind === 'element' ? 'on' : ''} onClick={() => setKind('element')} disabled={!canElement}>
            <b>{translateUi('Selected element → Element')}</b>
            <span className="hint-sm">{translateUi('Select exactly one element on the page first')}</span>
          </button>
        </div>
        {layoutOptions}
        {kind === 'layout' && mode === 'page' && (
          <label className="sdd-label">
            {translateUi('Save into')}
            <select value={sub} onChange={(e) => setSub(e.target.value)}>
              {subOptions}
            </select>
          </label>
        )}
        {nameField}
        <div className="sdd-folder">
          <span className="sdd-folder-path" title={folder ?? ''}>
            {folder ?? translateUi("No library folder yet — you'll pick one when saving.")}
          </span>
          <button type="button" className="btn" disabled={saving} onClick={() => void chooseUserRoot().then((ok) => ok && setFolder(userRoot()))}>
            {folder ? translateUi('Change folder…') : translateUi('Choose folder…')}
          </button>
        </div>
        <div className="hint-sm">{translateUi('To save the whole album as a set, use the TEMPLATES tab.')}</div>
      </>
    );
  }

  return (
    <div className="modal-overlay" onMouseDown={(e) => e.target === e.currentTarget && !saving && close()}>
      <div className="modal sdd" role="dialog" aria-label={title}>
        <div className="modal-head">{title}</div>
        <div className="modal-body">
          {body}
          {error && <div className="err-msg">{error}</div>}
        </div>
        <div className="modal-foot">
          <button type="button" className="btn" onClick={close} disabled={saving}>
            {translateUi('Cancel')}
          </button>
          <button type="button" className="btn primary" onClick={() => void save()} disabled={saving || noSelection}>
            {saveLabel}
          </button>
        </div>
      </div>
    </div>
  );
}

/** The dialog, shown while `useSaveMine` is open; each opening starts afresh. */
export function SaveMineDialog() {
  const open = useSaveMine((s) => s.open);
  const quick = useSaveMine((s) => s.quick);
  return open ? <SaveMineForm quick={quick} /> : null;
}
