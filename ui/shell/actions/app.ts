// The window's own actions, in the order that decides ties: first the
// keyboard map's 23 rebindable actions, then the fixed ⌘ (Ctrl) keys in the
// order they are tried, then the commands only the menus send.
import { kindRow, type LayerKind } from '../../document/layerKey';
import { selectedKeyOf } from '../../document/model';
import type { AlbumState } from '../../document/albumStore';
import { translateUi } from '../../i18n';
import { readStored, STORAGE_KEYS, writeStored } from '../webStorage';
import { register, reserveKeys, type ActionContext, type ActionHost, type LayerSelection, type MergeMode } from './registry';

export const UI_EVENT = 'pagemora:ui';
export const ZOOM100_EVENT = 'pagemora:zoom100';

// ---------------------------------------------------------------- helpers

/** The selected layers of the album store, by kind. */
export function layerSelectionOf(s: AlbumState): LayerSelection {
  const sel: LayerSelection = { several: s.multiSel, current: selectedKeyOf(s) };
  for (const kind of ['frame', 'layoutText', 'addedText', 'typo', 'element'] as const) sel[kind] = kindRow(kind).selected(s);
  return sel;
}

/** The kinds each command takes from the single selection, in this order. */
const PURPOSE_KINDS = {
  style: ['frame', 'layoutText', 'addedText', 'element'],
  group: ['frame', 'layoutText', 'addedText', 'typo', 'element'],
  merge: ['addedText', 'typo', 'element'],
  clip: ['addedText', 'typo', 'element', 'frame', 'layoutText'],
  order: ['frame', 'layoutText', 'addedText', 'typo', 'element'],
} as const satisfies Record<string, readonly LayerKind[]>;

export type LayerPurpose = keyof typeof PURPOSE_KINDS | 'ungroup';

/** Which layers a command works on: the multi-selection, else these of the single selection. */
export function layerKeys(sel: LayerSelection, purpose: LayerPurpose): string[] {
  if (sel.several.length > 0) return [...sel.several];
  const picked = purpose === 'ungroup' ? [sel.current] : PURPOSE_KINDS[purpose].map((k) => sel[k]);
  return picked.filter((k): k is string => typeof k === 'string' && k !== '');
}

export const zoomIn = (z: number) => Math.min(4, z * 1.25);
export const zoomOut = (z: number) => Math.max(1, z / 1.25);

const errText = (e: unknown) => (e instanceof Error ? e.message : String(e));
const notInText = (c: ActionContext) => !c.inText;
/** A key press in a text field belongs to the field (its own undo); a menu's does not. */
const keyOutsideText = (c: ActionContext) => c.source !== 'key' || !c.inText;
const album = (c: ActionContext) => c.host.album();
const hasSpreads = (c: ActionContext) => !c.inText && album(c).spreads.length > 0;
/** Whether there is an album to export: the top bar's button and the shortcut ask the same. */
export const canExport = (s: Pick<AlbumState, 'size'>): boolean => !!s.size;

export interface GoHomeDeps {
  /** The active project tab, if any. */
  activeTab(): string | null;
  closeTab(id: string): unknown;
  /** Saves now; answers whether the album is saved. */
  saveNow(): Promise<boolean>;
  confirm(text: string): Promise<boolean>;
  closeProject(): void;
  resetAlbum(): void;
}

/** Back to the start screen, never losing unsaved work without asking. */
export async function goHome(deps: GoHomeDeps): Promise<void> {
  const tab = deps.activeTab();
  if (tab) {
    await deps.closeTab(tab);
    return;
  }
  let saved = false;
  try {
    saved = await deps.saveNow();
  } catch {
    saved = false;
  }
  if (!saved) {
    const ok = await deps.confirm(translateUi("Couldn't save this album. Close it anyway and lose the unsaved changes?"));
    if (!ok) return;
  }
  deps.closeProject();
  deps.resetAlbum();
}

function merge(host: ActionHost, mode: MergeMode, keys: string[]): void {
  host.mergeLayers(mode, keys).then(
    (msg) => {
      if (msg) host.alert(msg);
    },
    (err) => host.alert(errText(err)),
  );
}

const openFailed = (host: ActionHost) => (e: unknown) => host.alert(`${translateUi("Couldn't open project:")} ${errText(e)}`);

// ---------------------------------------------------------------- the keyboard map

register({ id: 'slideShow', label: 'Slide Show', key: 'q', guard: hasSpreads, perform: (c) => c.host.toggleDialog('slideShow') });
register({ id: 'fullView', label: 'Full screen view', key: 'f', guard: hasSpreads, perform: (c) => c.host.openDialog('fullView') });
register({ id: 'gridView', label: 'Grid view', key: 'g', guard: hasSpreads, perform: (c) => c.host.openDialog('grid') });
register({ id: 'toggleStrip', label: 'Toggle pages strip', key: 'a', guard: notInText, perform: (c) => c.host.togglePanel('stripShown') });
register({ id: 'export', label: 'Export album', key: 'ctrl+alt+shift+w', guard: (c) => canExport(album(c)), perform: (c) => c.host.openDialog('export') });
register({
  id: 'autoDesign',
  label: 'Auto design',
  key: 'ctrl+d',
  perform: (c) => {
    if (!album(c).importing) c.host.openDialog('autoDesign');
  },
});
register({ id: 'redesign', label: 'Redesign spread', key: 'ctrl+shift+d', perform: (c) => album(c).redesignSpread() });
register({
  id: 'bringForward',
  label: 'Bring layer forward',
  key: 'ctrl+]',
  guard: (c) => !c.inText && layerKeys(c.host.selection(), 'order').length > 0,
  // Raising in reverse order keeps the selected layers in their order.
  perform: (c) => {
    for (const k of layerKeys(c.host.selection(), 'order').reverse()) album(c).arrangeZ(k, 'forward');
  },
});
register({
  id: 'sendBackward',
  label: 'Send layer backward',
  key: 'ctrl+[',
  guard: (c) => !c.inText && layerKeys(c.host.selection(), 'order').length > 0,
  perform: (c) => {
    for (const k of layerKeys(c.host.selection(), 'order')) album(c).arrangeZ(k, 'backward');
  },
});
register({
  id: 'undo',
  label: 'Undo',
  key: 'ctrl+z',
  menu: 'app_undo',
  native: ['ctrl+z'],
  guard: keyOutsideText,
  perform: (c) => (c.inText ? c.host.fieldHistory('undo') : c.host.undo()),
});
register({
  id: 'redo',
  label: 'Redo',
  key: 'ctrl+shift+z',
  keys: [{ ctrl: true, key: 'y' }],
  menu: 'app_redo',
  native: ['ctrl+shift+z'],
  guard: keyOutsideText,
  perform: (c) => (c.inText ? c.host.fieldHistory('redo') : c.host.redo()),
});
register({
  id: 'save',
  label: 'Save',
  key: 'ctrl+s',
  menu: 'file_save',
  native: ['ctrl+s'],
  perform: (c) => void c.host.services.saveNow(),
});
register({
  id: 'saveAs',
  label: 'Save as…',
  key: 'ctrl+shift+s',
  menu: 'file_save_as',
  native: ['ctrl+shift+s'],
  perform: (c) =>
    void c.host.services.saveAsCopy().catch((e) => c.host.alert(`${translateUi('Save copy error:')} ${errText(e)}`)),
});
register({
  id: 'swapSides',
  label: 'Swap library & editor panels',
  key: 'ctrl+shift+t',
  perform: ({ host }) => {
    // storage unavailable: the panels stay where they are
    const now = readStored(STORAGE_KEYS.swapSides, host.storage) === '1';
    writeStored(STORAGE_KEYS.swapSides, now ? '0' : '1', host.storage);
    host.events?.dispatchEvent(new Event(UI_EVENT));
  },
});
register({ id: 'toggleLibrary', label: 'Toggle library panel', key: 'ctrl+t', perform: (c) => c.host.togglePanel('leftOpen') });
register({ id: 'toggleProps', label: 'Toggle editor panel', key: 'ctrl+b', perform: (c) => c.host.togglePanel('propsMin') });
register({
  id: 'addSpread',
  label: 'Add spread',
  key: 'ctrl+shift+p',
  guard: (c) => !c.inText && !!album(c).size,
  perform: (c) => album(c).addSpread(),
});
// The canvas's: while it shows a spread (its other keys are in editor/canvas/keys.ts).
const onCanvas = (c: ActionContext) => !c.inText && !c.modal && !!album(c).size && album(c).spreads.length > 0;
register({ id: 'nextLayout', label: 'Next layout', key: 'l', guard: onCanvas, perform: (c) => album(c).shuffleCurrent() });
register({ id: 'prevLayout', label: 'Previous layout', key: 'shift+l', guard: onCanvas, perform: (c) => album(c).shuffleBack() });
register({ id: 'handTool', label: 'Hand tool', key: 'h', guard: onCanvas, perform: (c) => album(c).setTool('hand') });
register({
  id: 'mergeLayers',
  label: 'Merge layers',
  key: 'ctrl+e',
  guard: (c) => !c.inText && !c.modal,
  perform: ({ host }) => {
    const sel = host.selection();
    merge(host, sel.several.length > 1 ? 'selected' : 'down', layerKeys(sel, 'merge'));
  },
});
register({
  id: 'mergeVisible',
  label: 'Merge visible layers',
  key: 'ctrl+shift+e',
  guard: (c) => !c.inText && !c.modal,
  perform: ({ host }) => merge(host, 'visible', layerKeys(host.selection(), 'merge')),
});
register({
  id: 'clipMask',
  label: 'Clipping mask',
  key: 'ctrl+alt+g',
  guard: (c) => !c.inText && !c.modal,
  perform: (c) => {
    const keys = layerKeys(c.host.selection(), 'clip');
    if (keys.length > 0) album(c).toggleClip(keys);
  },
});

// ---------------------------------------------------------------- fixed keys, in the order they are tried

register({
  id: 'copyLayerStyle',
  keys: [{ ctrl: true, alt: true, key: 'c', code: 'KeyC' }],
  perform: (c) => {
    const keys = layerKeys(c.host.selection(), 'style');
    if (keys.length > 0) album(c).copyLayerStyle(keys[0]!);
  },
});
register({
  id: 'pasteLayerStyle',
  label: 'Paste attributes onto the selected layers',
  keys: [{ ctrl: true, alt: true, key: 'v', code: 'KeyV' }],
  perform: (c) => {
    const keys = layerKeys(c.host.selection(), 'style');
    if (keys.length > 0) album(c).pasteLayerStyle(keys);
  },
});
// ⌘⌥G is the clipping mask's, in the keyboard map; the ⌘G keys never take it.
reserveKeys('clipMaskKeys', [{ ctrl: true, alt: true, key: 'g', code: 'KeyG' }], 'pass');
register({ id: 'copy', label: 'Copy', keys: [{ ctrl: true, key: 'c' }], guard: notInText, perform: (c) => album(c).copySelection() });
register({ id: 'paste', label: 'Paste', keys: [{ ctrl: true, key: 'v' }], guard: notInText, perform: (c) => album(c).pasteSelection() });
register({ id: 'selectAll', keys: [{ ctrl: true, shift: false, key: 'a' }], guard: notInText, perform: (c) => album(c).selectAllLayers() });
register({
  id: 'ungroup',
  keys: [{ ctrl: true, shift: true, key: 'g' }],
  perform: (c) => {
    const keys = layerKeys(c.host.selection(), 'ungroup');
    if (keys.length > 0) album(c).ungroupKeys(keys);
  },
});
register({
  id: 'group',
  keys: [{ ctrl: true, key: 'g' }],
  perform: (c) => {
    const keys = layerKeys(c.host.selection(), 'group');
    if (keys.length > 0) album(c).groupLayers(keys);
  },
});
register({ id: 'toggleBleed', keys: [{ ctrl: true, key: 'h' }], perform: (c) => album(c).toggleBleed() });
register({ id: 'toggleRulers', keys: [{ ctrl: true, key: 'r' }], perform: (c) => album(c).toggleRuler() });
// The browser's print has no place in the window.
reserveKeys('noPrint', [{ ctrl: true, key: 'p' }], 'swallow');
register({
  id: 'newAlbum',
  label: 'New Project…',
  keys: [{ ctrl: true, key: 'n' }],
  menu: 'file_new',
  native: ['ctrl+n'],
  // The open project waits in its tab while the wizard starts another.
  perform: ({ host }) =>
    void host.services
      .parkActive()
      .catch(() => {})
      .then(() => host.openDialog('wizard')),
});
register({
  id: 'openProject',
  label: 'Open Project…',
  keys: [{ ctrl: true, key: 'o' }],
  menu: 'file_open',
  native: ['ctrl+o'],
  perform: ({ host }) => void host.services.openProjectInTab().catch(openFailed(host)),
});
register({
  id: 'zoomIn',
  label: 'Zoom in (+)',
  keys: [{ ctrl: true, key: ['=', '+'], code: ['Equal', 'NumpadAdd'] }],
  menu: 'zoom_in',
  native: ['ctrl+='],
  perform: (c) => album(c).setViewZoom(zoomIn(album(c).viewZoom)),
});
register({
  id: 'zoomOut',
  label: 'Zoom out (−)',
  keys: [{ ctrl: true, key: '-', code: ['Minus', 'NumpadSubtract'] }],
  menu: 'zoom_out',
  native: ['ctrl+-'],
  perform: (c) => album(c).setViewZoom(zoomOut(album(c).viewZoom)),
});
register({
  id: 'zoomFit',
  label: 'Zoom to Fit',
  keys: [{ ctrl: true, key: '0', code: ['Digit0', 'Numpad0'] }],
  menu: 'zoom_fit',
  native: ['ctrl+0'],
  perform: (c) => album(c).setViewZoom(1),
});
register({
  id: 'zoom100',
  label: 'Zoom to 100%',
  keys: [{ ctrl: true, key: '1', code: ['Digit1', 'Numpad1'] }],
  menu: 'zoom_100',
  native: ['ctrl+1'],
  // The canvas shows the actual print size; the zoom value stays.
  perform: (c) => c.host.events?.dispatchEvent(new Event(ZOOM100_EVENT)),
});

// ---------------------------------------------------------------- menu commands

register({
  id: 'home',
  label: 'Home',
  menu: 'app_home',
  perform: ({ host }) =>
    void goHome({
      activeTab: () => host.services.activeTab(),
      closeTab: (id) => host.services.closeTab(id),
      saveNow: () => host.services.saveNow(),
      confirm: (text) => host.confirm(text),
      closeProject: () => host.services.closeProject(),
      resetAlbum: () => host.album().resetAlbum(),
    }),
});
register({
  id: 'updateEditedPhotos',
  label: 'Update edited photos',
  menu: 'file_update_photos',
  perform: (c) => void c.host.services.updateEditedPhotos(),
});
register({
  id: 'packageProject',
  label: 'Package project',
  menu: 'file_package',
  perform: ({ host }) => void host.services.packageProject().catch((e) => host.alert(errText(e))),
});
register({
  id: 'openRecent',
  label: 'Open Recent',
  menu: 'recent:',
  perform: ({ host, arg }) => void host.services.openProjectInTab(arg).catch(openFailed(host)),
});

// ---------------------------------------------------------------- buttons of the window

/** An album with a size is open in a project. */
const projectWithSize = (c: ActionContext) => !!album(c).size && !!c.host.services.project().path;

register({
  id: 'resetSpread',
  label: 'Reset',
  guard: projectWithSize,
  perform: (c) => album(c).clearTemplate(),
});
register({
  id: 'toggleLayoutDock',
  label: 'Layout (click again to close)',
  guard: projectWithSize,
  perform: (c) => album(c).setLayoutDock(!album(c).layoutDockOpen),
});
register({ id: 'openSettings', label: 'Settings · load font / layout / typo packs', perform: (c) => c.host.openDialog('settings') });
