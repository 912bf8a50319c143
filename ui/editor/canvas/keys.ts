// The canvas's keys in the window's action registry: tools, frames, layout
// changes, removing and nudging the selection, paging through spreads and
// Escape. They apply while the canvas is shown and the key is not typing
// into a field; letters only without ⌘/Ctrl. Space also needs its release,
// which SpreadCanvas reports through `spaceReleased`.
import type { AlbumState } from '../../stores/album/albumStore';
import { isKind, layerId, layerIndex } from '../../model/document/layerKey';
import { selectedKeyOf } from '../../model/document/model';
import { FRAME_SHAPES } from '../../model/document/geometry';
import { register, type ActionContext, type KeyPattern } from '../../stores/window/registry';
import { keyConsumedBy } from '../../platform/typingTarget';
import { getTemplate } from '../../model/templates/model';
import { addTextAtDefault } from './addText';
import { inlineEditingActive, textEditStarting } from './textEdit';
import { nextShape, nudgeStep, type Guides } from './view';

/** What the canvas tells its keys (and the snapping of its handles) about the stage on screen. */
export const canvasView: { W: number; H: number; paddingPx: number; mounted: boolean; guides: Guides } = {
  W: 0,
  H: 0,
  paddingPx: 0,
  mounted: false,
  guides: { v: [], h: [] },
};

const album = (c: ActionContext) => c.host.album();
const layoutMode = (s: AlbumState) => s.spreadSelected;

/** The canvas shows a spread and the key is the canvas's. */
function onCanvas(c: ActionContext, key: string): boolean {
  const s = album(c);
  return canvasView.mounted && !!s.size && s.spreads.length > 0 && !c.inText && !c.modal && !keyConsumedBy(c.host.focused(), key);
}

const letter = (k: string | readonly string[], extra: Omit<KeyPattern, 'key'> = {}): KeyPattern => ({ key: k, ctrl: false, ...extra });

function canvasKey(id: string, keys: KeyPattern[], eventKey: string, perform: (s: AlbumState, c: ActionContext) => void): void {
  register({ id, keys, guard: (c) => onCanvas(c, eventKey), perform: (c) => perform(album(c), c) });
}

const framePhoto = (s: AlbumState) => {
  const i = s.selectedSlot;
  const sp = s.spreads[s.currentIndex];
  return i !== null && sp && sp.imageIds[i] ? i : null;
};

function go(s: AlbumState, d: -1 | 1): void {
  const to = Math.max(0, Math.min(s.spreads.length - 1, s.currentIndex + d));
  if (to !== s.currentIndex) s.setCurrent(to);
}

/** Removes the selection: several layers (frames last, highest index first), or the one selected. */
export function removeSelection(s: AlbumState): void {
  const sp = s.spreads[s.currentIndex];
  if (!sp) return;
  const own = getTemplate(sp.templateId)?.slots.length ?? 0;
  const removeFrame = (i: number) => (i >= own ? s.removeDrawnSlot(i) : s.removeSlot(i));
  const removeKey = (k: string) => {
    const id = layerId(k);
    if (isKind(k, 'element')) s.removeElement(id);
    else if (isKind(k, 'typo')) s.removeTypo(id);
    else if (isKind(k, 'addedText')) s.removeAddedText(id);
    else if (isKind(k, 'layoutText')) s.deleteTplText(layerIndex(k));
  };
  if (s.multiSel.length > 1) {
    const keys = [...s.multiSel];
    keys.filter((k) => !isKind(k, 'frame')).forEach(removeKey);
    keys
      .filter((k) => isKind(k, 'frame'))
      .map(layerIndex)
      .sort((a, b) => b - a)
      .forEach(removeFrame);
    s.clearSelection();
    return;
  }
  const key = selectedKeyOf(s);
  if (!key) return;
  if (isKind(key, 'frame')) removeFrame(layerIndex(key));
  else removeKey(key);
}

const hasSelection = (s: AlbumState) => !!selectedKeyOf(s) || s.multiSel.length > 0;

// ---------------------------------------------------------------- space: change layout, or pan while held

let spaceHeld = false;
let toolBeforeSpace: string | null = null;

/** Space went up (or the window lost focus): the tool Space lent comes back. */
export function spaceReleased(s: AlbumState): void {
  spaceHeld = false;
  if (toolBeforeSpace !== null && s.tool === 'hand') s.setTool(toolBeforeSpace);
  toolBeforeSpace = null;
}

register({
  id: 'canvasSpaceBack',
  keys: [{ key: ' ', code: 'Space', ctrl: true }],
  guard: (c) => onCanvas(c, ' '),
  perform: (c) => album(c).shuffleBack(),
});
register({
  id: 'canvasSpace',
  keys: [{ key: ' ', code: 'Space' }],
  guard: (c) => onCanvas(c, ' '),
  perform: (c) => {
    const s = album(c);
    const held = spaceHeld;
    spaceHeld = true;
    if (!layoutMode(s)) {
      if (!held) s.shuffleCurrent();
    } else if (!held && s.tool !== 'hand') {
      toolBeforeSpace = s.tool;
      s.setTool('hand');
    }
  },
});

// ---------------------------------------------------------------- letters

canvasKey('canvasRotatePhoto', [letter('r', { shift: true })], 'R', (s) => {
  if (s.selectedSlot !== null) s.rotateSlot(s.selectedSlot);
});
canvasKey('canvasSelectTool', [letter('v', { shift: false, alt: false })], 'v', (s) => s.setTool('select'));
for (const out of [false, true])
  canvasKey(out ? 'canvasZoomOutTool' : 'canvasZoomTool', [letter('z', { alt: false, shift: out })], 'z', (s) => {
    s.setTool('zoom');
    s.setZoomOut(out);
  });
canvasKey('canvasLoupe', [letter('p', { shift: false, alt: false })], 'p', (s) => s.setTool('loupe'));
canvasKey('canvasAddFrame', [letter('n', { shift: false, alt: false })], 'n', (s) => s.addPhotoFrame());
for (const next of [false, true])
  canvasKey(next ? 'canvasNextShape' : 'canvasShapeTool', [letter('u', { alt: false, shift: next })], 'u', (s) => {
    if (next)
      s.setShapeKind(
        nextShape(
          s.shapeKind,
          FRAME_SHAPES.map((f) => f.id),
        ),
      );
    s.setTool('drawShape');
  });
canvasKey('canvasCrop', [letter('c', { shift: false, alt: false })], 'c', (s) => {
  const i = framePhoto(s);
  if (i !== null) s.setCropSlot(s.cropSlot === i ? null : i);
});
canvasKey('canvasShufflePhotos', [letter('r', { shift: false })], 'r', (s) => s.shuffleImages());
canvasKey('canvasAddText', [letter('t')], 't', (_s, c) => addTextAtDefault(() => c.host.album()));
canvasKey('canvasSwap', [letter('s')], 's', (s) => {
  const i = framePhoto(s);
  if (i !== null) s.beginSwap(i);
});
// While a text is being edited its keys are the text's, even when its editor does not hold the focus.
register({ id: 'canvasDelete', keys: [letter(['delete', 'backspace'])], guard: (c) => onCanvas(c, 'Delete') && !inlineEditingActive() && !textEditStarting(), perform: (c) => removeSelection(album(c)) });

// ---------------------------------------------------------------- arrows and paging

for (const [name, dir] of [
  ['ArrowLeft', -1],
  ['ArrowRight', 1],
  ['ArrowUp', 0],
  ['ArrowDown', 0],
] as const)
  for (const shift of [false, true])
    canvasKey(`canvas${name}${shift ? '10' : ''}`, [{ key: name.toLowerCase(), ctrl: false, shift }], name, (s) => {
      if (hasSelection(s)) {
        const n = nudgeStep(name, shift, canvasView.W, canvasView.H, canvasView.paddingPx);
        if (n) s.nudgeSelection(n);
      } else if (dir) go(s, dir);
    });
canvasKey('canvasNextSpread', [{ key: ['pagedown', '.', '>'], ctrl: false }], 'PageDown', (s) => go(s, 1));
canvasKey('canvasPrevSpread', [{ key: ['pageup', ',', '<'], ctrl: false }], 'PageUp', (s) => go(s, -1));

// Escape closes the layout dock when it is open, else it ends what the canvas is doing.
register({
  id: 'canvasEscape',
  keys: [{ key: 'escape' }],
  keepDefault: true,
  guard: (c) => !c.inText && (album(c).layoutDockOpen || onCanvas(c, 'Escape')),
  perform: (c) => {
    const s = album(c);
    if (s.layoutDockOpen) {
      s.setLayoutDock(false);
      return;
    }
    s.cancelSwap();
    s.clearSelection();
    s.setCropSlot(null);
    s.setTool('select');
  },
});
