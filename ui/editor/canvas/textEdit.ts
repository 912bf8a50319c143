// Editing a text in place: the small stores the editors share with the
// canvas and the text panel, the request the canvas builds when editing
// starts, the commit rule, and turning a preset's text part into an editable
// text. The editors themselves are in TextEditors.tsx (the inline editor:
// the canvas draws the text, a hidden text area takes the keys; the plain
// editor: a visible text area, for vertical and arc-warped texts).
import Konva from 'konva';
import { create } from 'zustand';
import { useAlbum, type AlbumState } from '../../stores/album/albumStore';
import { activeStage } from '../../stores/album/history';
import { isKind, layerId, layerIndex } from '../../model/document/layerKey';
import { ensureFonts, useFontIndex } from '../../stores/fonts';
import { typoById } from '../../stores/library/library';
import { presetTextPartBox } from '../../model/templates/textRules';
import { cssFont, isWarpActive, notifyFontsChanged, scaleRuns, type Run } from '../../model/text';
import { canvasScene } from './canvasScene';
import { EDIT_TAB_EVENT } from './addText';
import { textRangeState as useTextRange } from '../textRange';

/** What is being edited (none while idle): the value, the selection and the runs carried through the edits. */
export interface TextEditState {
  key: string | null;
  value: string;
  orig: string;
  /** Selection anchor and focus (the caret). */
  a: number;
  b: number;
  caretOn: boolean;
  runs: Run[] | undefined;
}

export const useTextEdit = create<TextEditState>()(() => ({ key: null, value: '', orig: '', a: 0, b: 0, caretOn: true, runs: undefined }));

// The inline editor writes its selection where the text panel reads it.
export { useTextRange };
export type { TextRangeState } from '../textRange';

/** What an editor is given when editing starts. */
export interface EditRequest {
  key: string;
  value: string;
  orig: string;
  /** The visible text area edits it (vertical and arc-warped texts). */
  legacy: boolean;
  runs: Run[] | undefined;
  caps: boolean;
  /** The text's box, stage px, unturned. */
  box: { x: number; y: number; w: number; h: number };
  fs: number;
  font: string;
  color: string;
  align: string;
  scaleX: number;
  scaleY: number;
  rotDeg: number;
  /** The x of the text node's origin, stage px. */
  pivotX: number;
  /** Layout texts shown at another size than their `sizeScale` gives: the size to keep. */
  keepScale?: number;
  lineHeight: number;
  letterSpacing: number;
  fontStyle: string;
  singleLine: boolean;
  noWrap: boolean;
}

export const useEditRequest = create<{ request: EditRequest | null; startedAt: number }>()(() => ({ request: null, startedAt: 0 }));

/** Whether a text is being edited in place now. */
export const inlineEditingActive = () => useEditRequest.getState().request !== null;

/** Ends the edit in progress with what the editor holds (the spread changes under it). */
export function commitPendingEdit(): void {
  const s = useTextEdit.getState();
  if (useEditRequest.getState().request) finishTextEdit(s.value, s.runs);
}

// ---------------------------------------------------------------- the editor's registration and the click hand-off

export interface EditorRegistration {
  key: string;
  select(a: number, b: number): void;
  keepFocus(): void;
}

let editor: EditorRegistration | null = null;
let clickPoint: { key: string; x: number; y: number } | null = null;

export function registerInlineEditor(r: EditorRegistration | null): void {
  editor = r;
}

export const inlineEditor = () => editor;

/** A double click on a text leaves its stage point for the editor. */
export function rememberClickPoint(key: string, x: number, y: number): void {
  clickPoint = { key, x, y };
}

/** The click point waiting for this text, taken once. */
export function takeClickPoint(key: string): { x: number; y: number } | null {
  if (!clickPoint || clickPoint.key !== key) return null;
  const p = clickPoint;
  clickPoint = null;
  return { x: p.x, y: p.y };
}

// ---------------------------------------------------------------- the commit rule

type CommitStore = Pick<AlbumState, 'spreads' | 'currentIndex' | 'editTplText' | 'updateAddedText' | 'deleteTplText' | 'removeAddedText'>;

/**
 * Writes an edit: nothing when unchanged; a blank text deletes the layer; a
 * layout text stores its content and runs (runs at scale 1, so divided by
 * the size factor) and, when its displayed size was kept, that size; an
 * added text its content and runs.
 */
export function commitTextEdit(s: CommitStore, req: Pick<EditRequest, 'key' | 'orig' | 'keepScale'>, value: string, runs: Run[] | undefined): void {
  if (value === req.orig) return;
  const key = req.key;
  if (value.trim() === '') {
    if (isKind(key, 'layoutText')) s.deleteTplText(layerIndex(key));
    else if (isKind(key, 'addedText')) s.removeAddedText(layerId(key));
    return;
  }
  if (isKind(key, 'layoutText')) {
    const i = layerIndex(key);
    const e = s.spreads[s.currentIndex]?.textEdits[i];
    const f = req.keepScale ?? (typeof e?.sizeScale === 'number' ? e.sizeScale : 1);
    const r = runs && f !== 1 && f > 0 ? scaleRuns(runs, { sizeMul: 1 / f }) : runs;
    s.editTplText(i, { content: value, ...(r ? { runs: r } : {}), ...(req.keepScale ? { sizeScale: req.keepScale } : {}) });
  } else if (isKind(key, 'addedText')) s.updateAddedText(layerId(key), { content: value, ...(runs ? { runs } : {}) });
}

/** Ends editing: commits what the editor holds and goes idle. */
export function finishTextEdit(value: string, runs: Run[] | undefined): void {
  const req = useEditRequest.getState().request;
  if (!req) return;
  useEditRequest.setState({ request: null });
  useTextEdit.setState({ key: null });
  useTextRange.getState().clear();
  commitTextEdit(useAlbum.getState(), req, value, runs);
}

// ---------------------------------------------------------------- starting to edit

const FONT_WAIT_MS = 1200;

const wait = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

/** Loads a font into the page when it is not there yet, waiting at most `ms`. */
async function fontReady(font: string, px: number, ms: number): Promise<void> {
  if (!font || typeof document === 'undefined' || !document.fonts) return;
  const css = cssFont(font, Math.max(8, Math.round(px)));
  try {
    if (document.fonts.check(css)) return;
  } catch {
    return;
  }
  const load = ensureFonts([font], useFontIndex.getState().index)
    .then((loaded) => useFontIndex.getState().addFonts(loaded))
    .then(() => document.fonts.load(css))
    .catch(() => undefined);
  await Promise.race([load, wait(ms)]);
}

interface TextSource {
  content: string;
  runs?: Run[];
  caps: boolean;
  vertical: boolean;
  warp: unknown;
  rotated: boolean;
}

function sourceOf(s: AlbumState, key: string): TextSource | null {
  const sp = s.spreads[s.currentIndex];
  if (!sp) return null;
  const lf = (t: unknown) => String(t ?? '').replace(/\r\n?/g, '\n');
  if (isKind(key, 'addedText')) {
    const a = sp.addedTexts.find((t) => t.id === layerId(key));
    if (!a) return null;
    return { content: lf(a.content), runs: Array.isArray(a.runs) ? (a.runs as Run[]) : undefined, caps: a.caps === 'all', vertical: !!a.vertical, warp: a.warp, rotated: false };
  }
  if (isKind(key, 'layoutText')) {
    const i = layerIndex(key);
    const t = canvasScene()?.texts[i];
    if (!t) return null;
    const e = sp.textEdits[i] ?? {};
    const runs = Array.isArray(e.runs) ? e.runs : Array.isArray(t.runs) && e.content === undefined && e.font === undefined ? t.runs : undefined;
    const rotated = typeof t.rotDeg === 'number' && t.rotDeg % 360 !== 0;
    return { content: lf(e.content ?? t.content), runs: runs as Run[] | undefined, caps: (e.caps ?? t.caps) === 'all' || t.caps === true, vertical: !!(e.vertical ?? t.vertical), warp: e.warp ?? t.warp, rotated };
  }
  return null;
}

/**
 * Starts editing a text (a text node's double click, the T key): selects
 * it, builds the request from its node and shows it once its font is there.
 */
export async function startTextEdit(key: string, content?: string): Promise<void> {
  const s = useAlbum.getState();
  if (isKind(key, 'layoutText')) s.selectText({ kind: 'tpl', index: layerIndex(key) });
  else if (isKind(key, 'addedText')) s.selectText({ kind: 'added', id: layerId(key) });
  else return;
  starting = key;
  try {
    await startEditing(key, content);
  } finally {
    if (starting === key) starting = null;
  }
}

let starting: string | null = null;

/** An edit is being started (its font may still be loading). */
export const textEditStarting = (): boolean => starting !== null;

async function startEditing(key: string, content: string | undefined): Promise<void> {
  const src = sourceOf(useAlbum.getState(), key);
  if (!src) return;
  const value = content ?? src.content;
  const stage = activeStage<Konva.Stage>();
  const group = stage?.findOne(`.tf-${key}`) ?? stage?.findOne(`.hit-${key}`);
  const block = stage?.findOne(`.tb-${key}`);
  const sc = canvasScene();
  const box = sc?.plan.boxes.get(key);
  const attr = (n: Konva.Node | undefined, name: string, d: unknown) => n?.getAttr(name) ?? d;
  const fs = Number(attr(block, 'fontSize', 24));
  const font = String(attr(block, 'font', ''));
  const runs = src.runs;
  const legacy = src.vertical || (isKind(key, 'addedText') ? isWarpActive(src.warp) : isWarpActive(src.warp) && !src.rotated);
  const req: EditRequest = {
    key,
    value,
    orig: value,
    legacy,
    runs,
    caps: src.caps,
    box: box ? { ...box.rect } : { x: 0, y: 0, w: 100, h: 30 },
    fs,
    font,
    color: String(attr(block, 'fill', '#222222')),
    align: String(attr(block, 'align', 'center')),
    scaleX: Number(attr(group, 'scaleX', 1)),
    scaleY: Number(attr(group, 'scaleY', 1)),
    rotDeg: Number(attr(group, 'rotation', 0)),
    pivotX: Number(attr(group, 'x', 0)),
    lineHeight: Number(attr(block, 'lineHeight', 1.12)),
    letterSpacing: Number(attr(block, 'letterSpacing', 0)),
    fontStyle: String(attr(block, 'fontStyle', '')),
    singleLine: !value.includes('\n'),
    noWrap: attr(block, 'wrap', 'none') !== 'word',
  };
  const keep = keptScale(key, fs);
  if (keep) req.keepScale = keep;
  await fontReady(font, fs, FONT_WAIT_MS);
  useTextEdit.setState({ key, value, orig: value, a: 0, b: value.length, caretOn: true, runs });
  useEditRequest.setState({ request: req, startedAt: Date.now() });
  window.dispatchEvent(new CustomEvent(EDIT_TAB_EVENT, { detail: 'layout' }));
}

/**
 * A layout text shown at a size that differs by more than 2 % from what its
 * `sizeScale` alone gives keeps the shown size: the factor over the layout
 * size at which it is shown.
 */
function keptScale(key: string, shownFs: number): number | undefined {
  if (!isKind(key, 'layoutText')) return undefined;
  const sc = canvasScene();
  const base = sc?.layoutTextBase?.(layerIndex(key));
  const e = sc?.spread.textEdits[layerIndex(key)];
  if (!base || !(base > 0) || !(shownFs > 0)) return undefined;
  const scale = typeof e?.sizeScale === 'number' ? e.sizeScale : 1;
  const k = shownFs / base;
  return Math.abs(k / scale - 1) > 0.02 ? k : undefined;
}

// ---------------------------------------------------------------- a preset's text part as a text

const TYPO_FONT_WAIT_MS = 1500;

const nextFrames = (n: number) =>
  new Promise<void>((r) => {
    let k = 0;
    const step = () => (++k >= n ? r() : requestAnimationFrame(step));
    requestAnimationFrame(step);
  });

/** The box of an image's pixels with alpha above 16, as fractions of the image; none when empty or unreadable. */
async function inkBoxOf(url: string): Promise<{ x: number; y: number; w: number; h: number } | null> {
  try {
    const img = new Image();
    img.src = url;
    await img.decode();
    const k = Math.min(1, 512 / Math.max(img.width, img.height, 1));
    const w = Math.max(1, Math.round(img.width * k));
    const h = Math.max(1, Math.round(img.height * k));
    const c = document.createElement('canvas');
    c.width = w;
    c.height = h;
    const g = c.getContext('2d', { willReadFrequently: true })!;
    g.drawImage(img, 0, 0, w, h);
    const d = g.getImageData(0, 0, w, h).data;
    let x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (let y = 0; y < h; y++)
      for (let x = 0; x < w; x++)
        if (d[(y * w + x) * 4 + 3]! > 16) {
          if (x < x0) x0 = x;
          if (x > x1) x1 = x;
          if (y < y0) y0 = y;
          if (y > y1) y1 = y;
        }
    if (x1 < 0) return null;
    return { x: x0 / w, y: y0 / h, w: (x1 - x0 + 1) / w, h: (y1 - y0 + 1) / h };
  } catch {
    return null;
  }
}

/**
 * Turns a placed preset's text part into an editable text, fitted over the
 * part's ink, and starts editing it. Answers the new text's id, or null
 * when the layer is no text part.
 */
export async function editTypoPartAsText(typoLayerId: string): Promise<string | null> {
  const s0 = useAlbum.getState();
  const sp = s0.spreads[s0.currentIndex];
  const layer = sp?.typos?.find((t) => t.id === typoLayerId);
  const T = layer ? typoById(layer.typoId) : undefined;
  const m = /^t(\d+)$/.exec(String(layer?.part ?? ''));
  if (!sp || !layer || !T || !m) return null;
  const text = (T.texts?.[Number(m[1])] ?? {}) as { font?: string; runs?: Array<{ font?: string }> };
  const fonts = [text.font, ...(text.runs ?? []).map((r) => r.font)].filter((f): f is string => !!f);
  if (fonts.length) {
    const load = ensureFonts(fonts, useFontIndex.getState().index)
      .then((loaded) => useFontIndex.getState().addFonts(loaded))
      .catch(() => undefined);
    await Promise.race([load, wait(TYPO_FONT_WAIT_MS)]);
    notifyFontsChanged();
  }
  const partImg = (T as { partImgs?: Record<string, string> }).partImgs?.[layer.part!];
  const box = partImg ? await inkBoxOf(partImg) : null;
  const ink = box ? { x0: box.x, y0: box.y, x1: box.x + box.w, y1: box.y + box.h } : null;
  const sc = canvasScene();
  const aspect = sc ? sc.W / Math.max(1, sc.H) : 2;
  const target = presetTextPartBox(layer, T as never, aspect, ink);
  useAlbum.getState().typoPartToText(typoLayerId, ink);
  const sel = useAlbum.getState().selectedText;
  if (sel?.kind !== 'added') return null;
  const key = `a${sel.id}`;
  if (target && !layer.rotDeg) await fitNewText(sel.id, key, target);
  await startTextEdit(key);
  return sel.id;
}

/** Grows or shrinks a new text so that its ink covers the target box, then moves it onto it. */
async function fitNewText(id: string, key: string, target: { x: number; y: number; w: number; h: number }): Promise<void> {
  const measure = (): { x: number; y: number; w: number } | null => {
    const st = activeStage<Konva.Stage>();
    const node = st?.findOne(`.tb-${key}`);
    if (!st || !node) return null;
    const r = node.getClientRect({ relativeTo: st as unknown as Konva.Container });
    return { x: r.x / st.width(), y: r.y / st.height(), w: r.width / st.width() };
  };
  let got: ReturnType<typeof measure> = null;
  for (let i = 0; i < 30 && !(got = measure()); i++) await nextFrames(2);
  if (!got || !(got.w > 0)) return;
  const k = target.w / got.w;
  if (k > 0.7 && k < 1.4 && Math.abs(k - 1) > 0.004) {
    const a = useAlbum.getState().spreads[useAlbum.getState().currentIndex]?.addedTexts.find((t) => t.id === id);
    if (a) useAlbum.getState().updateAddedText(id, { sizeFrac: a.sizeFrac * k, ...(typeof a.boxW === 'number' ? { boxW: a.boxW * k } : {}) });
    await nextFrames(2);
    got = measure() ?? got;
  }
  const dx = target.x - got.x;
  const dy = target.y - got.y;
  if (Math.abs(dx) > 0.0001 || Math.abs(dy) > 0.0001) {
    const a = useAlbum.getState().spreads[useAlbum.getState().currentIndex]?.addedTexts.find((t) => t.id === id);
    if (a) useAlbum.getState().updateAddedText(id, { x: a.x + dx, y: a.y + dy });
  }
}
