// The stage's context menus (frame, spread, object, group and the pick menu
// of the layers under the pointer), each headed by "Select layer" with the
// layers the right click took, and the outline of the one hovered.
import type { ReactNode } from 'react';
import { useAlbum, type AlbumState } from '../../stores/album/albumStore';
import { isContentLocked } from '../../model/document/geometry';
import { isKind, kindOf, layerId, layerIndex } from '../../model/document/layerKey';
import { selectedKeyOf, spreadHasContent } from '../../model/document/model';
import type { Spread } from '../../model/document/types';
import { translateUi } from '../../i18n';
import { editElementInPhotoshop, editInPhotoshop } from '../../stores/import/externalEdit';
import { useSaveMine } from '../../stores/library/mine';
import { comboLabel, isMacPlatform } from '../../stores/window/keymap';
import { rootServices } from '../../stores/window/rootServices';
import { getTemplate } from '../../model/templates/model';
import { useLayerStyle } from '../layerStyle/LayerStyleDialog';
import { isMergeable } from '../../model/document/effects';
import { BG_EDIT_EVENT } from './Overlays';
import { canvasScene } from './canvasScene';
import { removeSelection } from './keys';
import { selectKey } from './interaction';
import { closeCanvasMenu, useCanvasMenu, type OpenMenu } from './menuState';
import { DuplicateIcon } from './StageOverlays';

const t = (text: string, values?: Record<string, unknown>) => translateUi(text, values);

export interface MenuItem {
  label: string;
  icon?: ReactNode;
  /** A shortcut combination ("ctrl+shift+d"), shown after the text. */
  key?: string;
  /** The shortcut in parentheses after the text rather than as a key label. */
  inline?: boolean;
  danger?: boolean;
  title?: string;
  run(): void;
}

export type MenuEntry = MenuItem | 'sep' | { heading: string };

/** How a shortcut is written in the menus: "⌘⇧D" on macOS, "Ctrl+Shift+D" elsewhere. */
export const shortcutLabel = (combo: string, mac = isMacPlatform()) => comboLabel(combo, mac);

const CLIP_KEY = 'ctrl+alt+g';

const SAVE_MINE_TITLE = () => t('One element → Mine › Element; a typo or several layers → Mine › Typo');

const clipped = (sp: Spread | undefined, key: string) => !!sp?.clip?.includes(key);

function alertError(prefix: string, e: unknown): void {
  window.alert(`${prefix} ${e instanceof Error ? e.message : String(e)}`);
}

/** Merges as the merge key does: a refusal or failure is shown as its text. */
function runMerge(mode: 'down' | 'selected', keys: string[]): void {
  // The window installs the merge, which it loads when used.
  void rootServices().mergeLayers(mode, keys).then(
    (msg) => msg && window.alert(msg),
    (e) => window.alert(e instanceof Error ? e.message : String(e)),
  );
}

const MERGE_KEY = 'ctrl+e';

/** The display name of a layer: its own name, else its kind and number. */
export function layerLabel(sp: Spread | undefined, key: string): string {
  const own = sp?.layerNames?.[key];
  if (own) return own;
  switch (kindOf(key)) {
    case 'frame':
      return t('Photo {n}', { n: layerIndex(key) + 1 });
    case 'layoutText':
    case 'addedText': {
      const content = isKind(key, 'addedText') ? sp?.addedTexts.find((a) => a.id === layerId(key))?.content : (sp?.textEdits[layerIndex(key)]?.content ?? canvasScene()?.texts[layerIndex(key)]?.content);
      const s = String(content ?? '').replace(/\s+/g, ' ').trim();
      return s ? (s.length > 28 ? `${s.slice(0, 27)}…` : s) : t('Text');
    }
    case 'typo':
      return t('Typo');
    case 'element':
      return sp?.elements?.find((e) => e.id === layerId(key))?.vector ? t('Shape') : t('Element');
    default:
      return key;
  }
}

const ROW_ICON: Record<string, string> = { frame: '▣', layoutText: 'T', addedText: 'T', typo: 'Ꞩ', element: '◆' };

function frameItems(s: AlbumState, i: number): MenuEntry[] {
  const sp = s.spreads[s.currentIndex];
  const key = `s${i}`;
  const id = sp?.imageIds[i];
  const photo = id ? s.images.find((m) => m.id === id) : undefined;
  const slots = getTemplate(sp?.templateId ?? '')?.slots?.length ?? 0;
  const out: MenuEntry[] = [];
  if (id) {
    if (photo?.path) out.push({ icon: '✎', label: t('Edit in Photoshop'), run: () => void editInPhotoshop(photo.path).catch((e) => alertError(t("Couldn't open image editor:"), e)) });
    out.push(
      { label: t('Set as background (full-bleed)'), run: () => s.setAsBackground(i) },
      { label: t('Rotate 90°'), run: () => s.rotateSlot(i) },
      { label: t('Flip horizontal'), run: () => s.flipSlot(i, 'h') },
      { label: t('Flip vertical'), run: () => s.flipSlot(i, 'v') },
      'sep',
    );
  }
  out.push(
    { icon: '⬆', label: t('Bring to front'), run: () => s.arrangeZ(key, 'front') },
    { icon: '↑', label: t('Bring layer forward'), run: () => s.arrangeZ(key, 'forward') },
    { icon: '↓', label: t('Send layer backward'), run: () => s.arrangeZ(key, 'backward') },
    { icon: '⬇', label: t('Send to back'), run: () => s.arrangeZ(key, 'back') },
    { label: clipped(sp, key) ? t('Release clipping mask') : t('Create clipping mask'), key: CLIP_KEY, run: () => s.toggleClip([key]) },
    { icon: 'fx', label: t('Layer Style…'), run: () => useLayerStyle.getState().show([key]) },
    'sep',
  );
  if (id)
    out.push(
      { label: t('Fill slot'), run: () => s.setSlotFit(i, 'cover') },
      { label: t('Fit'), run: () => s.setSlotFit(i, 'contain') },
      {
        label: t('Reset frame'),
        run: () => {
          s.setSlotTransform(i, { zoom: 1, panX: 0, panY: 0, fit: 'cover' });
          s.resetSlotRect(i);
        },
      },
      'sep',
      {
        label: t('Copy'),
        key: 'ctrl+c',
        inline: true,
        run: () => {
          s.selectSlot(i);
          useAlbum.getState().copySelection();
        },
      },
    );
  out.push({ label: t('Paste'), key: 'ctrl+v', inline: true, run: () => s.pasteSelection() });
  if (id || i >= slots) out.push('sep');
  if (id) out.push({ label: t('Remove photo'), danger: true, run: () => s.clearSlot(i) });
  if (i >= slots) out.push({ label: t('Delete this frame'), danger: true, run: () => s.removeDrawnSlot(i) });
  return out;
}

export { spreadHasContent };

function spreadItems(s: AlbumState): MenuEntry[] {
  const sp = s.spreads[s.currentIndex];
  const at = s.currentIndex;
  const out: MenuEntry[] = [
    { label: t('Redesign spread'), key: 'ctrl+shift+d', inline: true, run: () => s.redesignSpread() },
    { icon: '+', label: t('Add 1 photo slot'), key: 'n', inline: true, run: () => s.addPhotoFrame() },
    { icon: '−', label: t('Remove 1 photo slot'), run: () => s.changeSlotCount(-1) },
  ];
  if (sp?.bgImageId)
    out.push(
      'sep',
      { icon: '✥', label: t('Adjust background photo (move / zoom)'), run: () => window.dispatchEvent(new CustomEvent(BG_EDIT_EVENT)) },
      { icon: '⤡', label: t('Shrink background photo to frame'), run: () => s.backgroundToSlot() },
      { label: t('Remove background photo'), run: () => s.removeBackground() },
    );
  out.push(
    'sep',
    { label: t('Save to Mine'), run: () => useSaveMine.getState().show() },
    {
      label: t('Copy whole design'),
      key: 'ctrl+c',
      inline: true,
      run: () => {
        s.clearSelection();
        useAlbum.getState().copySelection();
      },
    },
    { label: t('Paste'), key: 'ctrl+v', inline: true, run: () => s.pasteSelection() },
    'sep',
    { label: t('Duplicate spread'), run: () => s.duplicateSpread(at) },
    { label: t('Add new spread after'), run: () => s.addSpreadAfter(at) },
    {
      label: t('Delete spread'),
      danger: true,
      run: () => {
        if (sp && spreadHasContent(sp) && !window.confirm(t('Delete this spread? Its photos stay in the photo tray. (Ctrl+Z to undo)'))) return;
        useAlbum.getState().removeSpread(at);
      },
    },
  );
  return out;
}

function objectItems(s: AlbumState, key: string): MenuEntry[] {
  const sp = s.spreads[s.currentIndex];
  const styleKeys = s.multiSel.includes(key) ? s.multiSel : [key];
  const out: MenuEntry[] = [];
  const el = isKind(key, 'element') ? sp?.elements?.find((e) => e.id === layerId(key)) : undefined;
  if (el && !el.vector && !isContentLocked(sp, key))
    out.push(
      {
        icon: '✎',
        label: t('Edit in Photoshop'),
        run: () =>
          void editElementInPhotoshop(el.id).then(
            (msg) => msg && window.alert(msg),
            (e) => alertError(t("Couldn't open image editor:"), e),
          ),
      },
      'sep',
    );
  out.push({ label: t('Copy'), key: 'ctrl+c', inline: true, run: () => useAlbum.getState().copySelection() });
  if (isKind(key, 'layoutText')) out.push({ label: t('Copy as image (keeps the exact look)'), run: () => void s.copyTemplateTextSnapshot(layerIndex(key)) });
  out.push(
    { label: t('Paste'), key: 'ctrl+v', inline: true, run: () => s.pasteSelection() },
    { icon: '★', label: t('Save to Mine'), title: SAVE_MINE_TITLE(), run: () => useSaveMine.getState().show() },
    'sep',
    { icon: 'fx', label: t('Layer Style…'), run: () => useLayerStyle.getState().show(styleKeys) },
  );
  if (isMergeable(key)) out.push({ label: t('Merge down'), key: MERGE_KEY, run: () => runMerge('down', [key]) });
  if (!isKind(key, 'layoutText')) out.push({ label: clipped(sp, key) ? t('Release clipping mask') : t('Create clipping mask'), key: CLIP_KEY, run: () => s.toggleClip([key]) });
  out.push(
    { icon: '⬆', label: t('Bring to front'), run: () => s.arrangeZ(key, 'front') },
    { icon: '⬇', label: t('Send to back'), run: () => s.arrangeZ(key, 'back') },
    'sep',
    {
      label: t('Delete'),
      danger: true,
      run: () => {
        const st = useAlbum.getState();
        if (isKind(key, 'layoutText')) st.deleteTplText(layerIndex(key));
        else if (isKind(key, 'addedText')) st.removeAddedText(layerId(key));
        else if (isKind(key, 'typo')) st.removeTypo(layerId(key));
        else if (isKind(key, 'element')) st.removeElement(layerId(key));
      },
    },
  );
  return out;
}

function groupItems(s: AlbumState, keys: string[]): MenuEntry[] {
  const sp = s.spreads[s.currentIndex];
  const z = (k: string) => canvasScene()?.picker.zIndex(k) ?? 0;
  const inZ = [...keys].sort((a, b) => z(a) - z(b));
  const styleable = keys.filter((k) => !!kindOf(k));
  const clippable = keys.filter((k) => !isKind(k, 'layoutText') && !isKind(k, 'frame'));
  const out: MenuEntry[] = [
    { heading: t('{n} selected', { n: keys.length }) },
    { label: t('Copy'), key: 'ctrl+c', inline: true, run: () => useAlbum.getState().copySelection() },
    { label: t('Paste'), key: 'ctrl+v', inline: true, run: () => s.pasteSelection() },
    { icon: '★', label: t('Save to Mine'), title: SAVE_MINE_TITLE(), run: () => useSaveMine.getState().show() },
    'sep',
    { label: t('Group'), key: 'ctrl+g', run: () => s.groupLayers(keys) },
  ];
  if (keys.filter(isMergeable).length >= 2) out.push({ label: t('Merge'), key: MERGE_KEY, run: () => runMerge('selected', keys) });
  if (styleable.length) out.push({ icon: 'fx', label: t('Layer Style…'), run: () => useLayerStyle.getState().show(styleable) });
  if (clippable.length) {
    const released = inZ.slice(1).every((k) => clipped(sp, k));
    out.push({ label: released ? t('Release clipping mask') : t('Create clipping mask'), key: CLIP_KEY, run: () => s.toggleClip(keys) });
  }
  out.push(
    { icon: <DuplicateIcon />, label: t('Duplicate layer'), run: () => keys.forEach((k) => useAlbum.getState().duplicateLayer(k)) },
    { icon: '⬆', label: t('Bring to front'), run: () => inZ.forEach((k) => useAlbum.getState().arrangeZ(k, 'front')) },
    { icon: '⬇', label: t('Send to back'), run: () => [...inZ].reverse().forEach((k) => useAlbum.getState().arrangeZ(k, 'back')) },
    'sep',
    { label: t('Delete {n} selected layers', { n: keys.length }), danger: true, run: () => removeSelection(useAlbum.getState()) },
  );
  return out;
}

/** The items of a menu (without its "Select layer" section). */
export function menuItems(s: AlbumState, m: OpenMenu): MenuEntry[] {
  switch (m.kind) {
    case 'slot':
      return frameItems(s, m.slot);
    case 'spread':
      return spreadItems(s);
    case 'object':
      return m.key ? objectItems(s, m.key) : [];
    case 'group':
      return groupItems(s, m.keys ?? s.multiSel);
    case 'pick':
      return [];
  }
}

function LayerEntries({ keys }: { keys: string[] }) {
  const spreads = useAlbum((s) => s.spreads);
  const current = useAlbum((s) => s.currentIndex);
  const selected = useAlbum((s) => selectedKeyOf(s));
  const multi = useAlbum((s) => s.multiSel);
  const sp = spreads[current];
  return (
    <div className="ctx-layers" onMouseLeave={() => useCanvasMenu.setState({ hover: null })}>
      {keys.map((k) => (
        <button
          key={k}
          type="button"
          className={`ctx-item ctx-layer${k === selected || multi.includes(k) ? ' on' : ''}`}
          onMouseEnter={() => useCanvasMenu.setState({ hover: k })}
          onClick={() => {
            useCanvasMenu.setState({ lastClick: Date.now() });
            selectKey(useAlbum.getState(), k, false);
            closeCanvasMenu();
          }}
        >
          <span className="ctx-ico">{ROW_ICON[kindOf(k) ?? ''] ?? '•'}</span>
          {layerLabel(sp, k)}
        </button>
      ))}
    </div>
  );
}

export function CanvasMenu() {
  const m = useCanvasMenu((s) => s.menu);
  const taken = useCanvasMenu((s) => s.taken);
  useAlbum((s) => s.spreads);
  if (!m) return null;
  const s = useAlbum.getState();
  const items = menuItems(s, m);
  const mac = isMacPlatform();
  const body: ReactNode[] = items.map((it, i) => {
    if (it === 'sep') return <div key={i} className="ctx-sep" />;
    if ('heading' in it) return <div key={i} className="ctx-label">{it.heading}</div>;
    const keyText = it.key ? shortcutLabel(it.key, mac) : '';
    return (
      <button
        key={i}
        type="button"
        className={`ctx-item${it.danger ? ' danger' : ''}`}
        title={it.title}
        onClick={() => {
          useCanvasMenu.setState({ lastClick: Date.now() });
          closeCanvasMenu();
          it.run();
        }}
      >
        {it.icon && <span className="ctx-ico">{it.icon}</span>}
        {it.label}
        {keyText && (it.inline ? ` (${keyText})` : <span className="ctx-key">{keyText}</span>)}
      </button>
    );
  });
  return (
    <div className={m.kind === 'pick' ? 'ctx-menu ctx-pick' : 'ctx-menu'} style={{ position: 'fixed', left: m.x, top: m.y }} onContextMenu={(e) => e.preventDefault()} onMouseDown={(e) => e.stopPropagation()}>
      {m.kind === 'pick' ? (
        <>
          <div className="ctx-label">{t('Layers here')}</div>
          {taken.length ? <LayerEntries keys={taken} /> : <div className="ctx-empty">{t('No layer here')}</div>}
        </>
      ) : (
        <>
          {taken.length > 0 && (
            <>
              <div className="ctx-label">{t('Select layer')}</div>
              <LayerEntries keys={taken} />
              <div className="ctx-sep" />
            </>
          )}
          {body}
        </>
      )}
    </div>
  );
}

