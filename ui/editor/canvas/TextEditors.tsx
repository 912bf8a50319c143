// The two in-place text editors. `InlineTextEditor`: the canvas draws the
// text, its caret and selection (the text's own TextBlock), while a hidden
// text area placed at the caret takes the keys, so the input method's
// window opens where the caret is and the text's runs survive typing.
// `PlainTextEditor`: a visible text area over vertical and arc-warped texts.
import Konva from 'konva';
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { activeStage } from '../../stores/album/history';
import { carryRuns, indexAtPoint, lineBounds, lineStep, caretAt, wordAt, type Run } from '../../model/text';
import { finishTextEdit, registerInlineEditor, takeClickPoint, useEditRequest, useTextEdit, useTextRange, type EditRequest } from './textEdit';

const BLINK_MS = 530;
const KEEP_FOCUS_MS = 400;

type BlockNode = Konva.Shape & { layout(): import('../../model/text').TextLayout; offsetTop(): number };

const blockOf = (key: string): BlockNode | null => (activeStage<Konva.Stage>()?.findOne(`.tb-${key}`) as BlockNode | undefined) ?? null;

/** A stage point (px) in client coordinates: the stage may be scaled on screen by the view zoom. */
function toClient(st: Konva.Stage, p: { x: number; y: number }): { x: number; y: number; k: number } {
  const r = st.container().getBoundingClientRect();
  const k = st.width() > 0 ? r.width / st.width() : 1;
  return { x: r.left + p.x * k, y: r.top + p.y * k, k };
}

export function TextEditors() {
  const req = useEditRequest((s) => s.request);
  if (!req) return null;
  return req.legacy ? <PlainTextEditor key={req.key} req={req} /> : <InlineTextEditor key={req.key} req={req} />;
}

function InlineTextEditor({ req }: { req: EditRequest }) {
  const ta = useRef<HTMLTextAreaElement>(null);
  const keepUntil = useRef(0);
  const goalX = useRef<number | null>(null);
  const [place, setPlace] = useState({ x: -9999, y: -9999, h: 16 });

  // The node shows what the editor holds, every frame while it edits (the scene may rebuild it).
  // Its runs are the ones it drew at the start (at the shown size), carried over the typing.
  useEffect(() => {
    let id = 0;
    let shown: { runs: Run[]; value: string; carried: Run[] } | null = null;
    const paint = () => {
      const st = useTextEdit.getState();
      const n = blockOf(req.key);
      if (n) {
        const want: Record<string, unknown> = { text: st.value, selA: st.a, selB: st.b, caret: st.b, caretOn: st.caretOn };
        if (!shown) {
          const r = n.getAttr('runs') as Run[] | undefined;
          if (Array.isArray(r) && r.length) shown = { runs: r, value: st.orig, carried: r };
        }
        if (shown) {
          if (shown.value !== st.value) shown = { ...shown, value: st.value, carried: carryRuns(shown.runs, st.orig, st.value) as Run[] };
          want.runs = shown.carried;
        }
        const changed = Object.entries(want).some(([k, v]) => n.getAttr(k) !== v);
        if (changed) {
          n.setAttrs(want);
          n.getLayer()?.batchDraw();
        }
        const stage = n.getStage();
        if (stage) {
          const c = caretAt(n.layout(), st.b);
          const abs = n.getAbsoluteTransform().point({ x: c.x, y: c.top + n.offsetTop() });
          const cl = toClient(stage, abs);
          const h = Math.max(8, c.height * Math.abs(n.getAbsoluteScale().y) * cl.k);
          setPlace((o) => (Math.abs(o.x - cl.x) < 0.5 && Math.abs(o.y - cl.y) < 0.5 && Math.abs(o.h - h) < 0.5 ? o : { x: cl.x, y: cl.y, h }));
        }
      }
      id = requestAnimationFrame(paint);
    };
    id = requestAnimationFrame(paint);
    return () => {
      cancelAnimationFrame(id);
      // The node draws no caret or selection once editing ends.
      const n = blockOf(req.key);
      n?.setAttrs({ selA: undefined, selB: undefined, caret: undefined, caretOn: undefined });
      n?.getLayer()?.batchDraw();
    };
  }, [req.key]);

  // While the text is edited its keys are the text's, also when the focus left its field (a press on the page).
  useEffect(() => {
    const redirect = (e: KeyboardEvent) => {
      const el = ta.current;
      const at = document.activeElement;
      if (!el || at === el || e.metaKey || e.ctrlKey) return;
      if (at instanceof HTMLInputElement || at instanceof HTMLTextAreaElement || at instanceof HTMLSelectElement || (at as HTMLElement | null)?.isContentEditable) return;
      el.focus({ preventScroll: true });
    };
    window.addEventListener('keydown', redirect, true);
    return () => window.removeEventListener('keydown', redirect, true);
  }, []);

  // Blink while nothing is selected.
  useEffect(() => {
    const t = setInterval(() => {
      const s = useTextEdit.getState();
      if (s.key === req.key && s.a === s.b) useTextEdit.setState({ caretOn: !s.caretOn });
    }, BLINK_MS);
    return () => clearInterval(t);
  }, [req.key]);

  const sync = () => {
    const el = ta.current;
    if (!el) return;
    const s = useTextEdit.getState();
    const value = el.value;
    const back = el.selectionDirection === 'backward';
    const a = back ? el.selectionEnd : el.selectionStart;
    const b = back ? el.selectionStart : el.selectionEnd;
    const runs = value !== s.value && s.runs ? (carryRuns(s.runs, s.value, value) as Run[]) : s.runs;
    useTextEdit.setState({ value, a, b, runs, caretOn: true });
    useTextRange.getState().set(req.key, a, b);
  };

  const select = (a: number, b: number) => {
    const el = ta.current;
    if (!el) return;
    el.setSelectionRange(Math.min(a, b), Math.max(a, b), b < a ? 'backward' : 'forward');
    sync();
  };

  useLayoutEffect(() => {
    const el = ta.current;
    if (!el) return;
    el.value = req.value;
    useTextEdit.setState({ key: req.key, value: req.value, orig: req.orig, a: 0, b: req.value.length, caretOn: true, runs: req.runs });
    el.focus({ preventScroll: true });
    const click = takeClickPoint(req.key);
    const n = blockOf(req.key);
    if (click && n) {
      const local = n.getAbsoluteTransform().copy().invert().point(click);
      const i = indexAtPoint(n.layout(), local.x, local.y - n.offsetTop());
      const w = wordAt(req.value, i);
      select(w.start, w.end);
    } else select(0, req.value.length);
    registerInlineEditor({ key: req.key, select, keepFocus: () => (keepUntil.current = Date.now() + KEEP_FOCUS_MS) });
    const onSel = () => {
      if (document.activeElement === el) sync();
    };
    document.addEventListener('selectionchange', onSel);
    return () => {
      document.removeEventListener('selectionchange', onSel);
      registerInlineEditor(null);
      useTextEdit.setState({ key: null });
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [req.key]);

  // The mouse on the text while it is edited places the caret, selects a word or everything.
  useEffect(() => {
    const stage = activeStage<Konva.Stage>();
    const box = stage?.container();
    if (!stage || !box) return;
    let anchor = 0;
    const indexAt = (e: MouseEvent): number | null => {
      const n = blockOf(req.key);
      if (!n) return null;
      const r = box.getBoundingClientRect();
      const k = stage.width() > 0 ? r.width / stage.width() : 1;
      const p = { x: (e.clientX - r.left) / k, y: (e.clientY - r.top) / k };
      const rect = n.getClientRect();
      if (p.x < rect.x - 4 || p.x > rect.x + rect.width + 4 || p.y < rect.y - 4 || p.y > rect.y + rect.height + 4) return null;
      const local = n.getAbsoluteTransform().copy().invert().point(p);
      return indexAtPoint(n.layout(), local.x, local.y - n.offsetTop());
    };
    const move = (e: MouseEvent) => {
      const i = indexAt(e);
      if (i !== null) select(anchor, i);
    };
    const up = () => window.removeEventListener('mousemove', move, true);
    const down = (e: MouseEvent) => {
      if (e.button !== 0) return;
      const i = indexAt(e);
      if (i === null) return;
      e.stopPropagation();
      e.preventDefault();
      keepUntil.current = Date.now() + KEEP_FOCUS_MS;
      const value = useTextEdit.getState().value;
      if (e.detail >= 3) return select(0, value.length);
      if (e.detail === 2) {
        const w = wordAt(value, i);
        return select(w.start, w.end);
      }
      anchor = e.shiftKey ? useTextEdit.getState().a : i;
      select(anchor, i);
      ta.current?.focus({ preventScroll: true });
      window.addEventListener('mousemove', move, true);
      window.addEventListener('mouseup', up, { capture: true, once: true });
    };
    box.addEventListener('mousedown', down, true);
    return () => {
      box.removeEventListener('mousedown', down, true);
      window.removeEventListener('mousemove', move, true);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [req.key]);

  const onKey = (e: React.KeyboardEvent<HTMLTextAreaElement>) => {
    e.stopPropagation();
    const el = e.currentTarget;
    if (e.key === 'Escape' || (e.key === 'Enter' && (e.metaKey || e.ctrlKey))) {
      e.preventDefault();
      el.blur();
      return;
    }
    if (e.altKey || e.nativeEvent.isComposing) return;
    const n = blockOf(req.key);
    const s = useTextEdit.getState();
    const vertical = e.key === 'ArrowUp' || e.key === 'ArrowDown';
    const edge = e.key === 'Home' || e.key === 'End';
    if (!n || e.metaKey || e.ctrlKey || !(vertical || edge)) {
      goalX.current = null;
      return;
    }
    e.preventDefault();
    const layout = n.layout();
    let to: number;
    if (vertical) {
      if (goalX.current === null) goalX.current = caretAt(layout, s.b).x;
      const step = lineStep(layout, s.b, e.key === 'ArrowUp' ? -1 : 1, goalX.current);
      to = step ?? (e.key === 'ArrowUp' ? 0 : s.value.length);
    } else {
      goalX.current = null;
      const lb = lineBounds(layout, s.b);
      to = e.key === 'Home' ? lb.start : lb.end;
    }
    select(e.shiftKey ? s.a : to, to);
  };

  const onBlur = () => {
    if (Date.now() < keepUntil.current) {
      requestAnimationFrame(() => ta.current?.focus({ preventScroll: true }));
      return;
    }
    const s = useTextEdit.getState();
    finishTextEdit(ta.current?.value ?? s.value, s.runs);
  };

  return (
    <textarea
      ref={ta}
      className="inline-text-input"
      aria-label="text"
      spellCheck={false}
      autoComplete="off"
      autoCorrect="off"
      autoCapitalize="off"
      style={{ position: 'fixed', left: place.x, top: place.y, height: place.h }}
      onInput={sync}
      onSelect={sync}
      onKeyDown={onKey}
      onBlur={onBlur}
    />
  );
}

function PlainTextEditor({ req }: { req: EditRequest }) {
  const ta = useRef<HTMLTextAreaElement>(null);
  const stage = activeStage<Konva.Stage>();
  const lines = req.value.split('\n');
  const measure = (s: string) => {
    const c = document.createElement('canvas').getContext('2d');
    if (!c) return s.length * req.fs * 0.6;
    c.font = `${req.fontStyle.includes('italic') ? 'italic ' : ''}${req.fontStyle.includes('bold') ? '700 ' : ''}${req.fs}px "${req.font}", "EB Garamond", Georgia, serif`;
    return c.measureText(s).width;
  };
  const widest = Math.max(0, ...lines.map(measure));
  const width = Math.max(req.box.w, req.singleLine || req.noWrap ? widest + 0.3 * req.fs : 0);
  const left = req.align === 'right' ? req.box.x + req.box.w - width : req.align === 'center' ? req.box.x + req.box.w / 2 - width / 2 : req.box.x;
  const count = req.noWrap ? lines.length : lines.reduce((n, l) => n + Math.max(1, Math.ceil(measure(l) / Math.max(1, width))), 0);
  const height = Math.max(req.box.h, count * req.fs * req.lineHeight + 0.2 * req.fs);
  const turned = Math.abs(req.rotDeg) > 0.01 || Math.abs(req.scaleX - 1) > 0.001 || Math.abs(req.scaleY - 1) > 0.001;
  const origin = stage ? toClient(stage, { x: 0, y: 0 }) : { x: 0, y: 0, k: 1 };

  useLayoutEffect(() => {
    const el = ta.current;
    if (!el) return;
    el.value = req.value;
    el.focus({ preventScroll: true });
    el.select();
  }, [req.value]);

  return (
    <textarea
      ref={ta}
      className="inline-text"
      aria-label="text"
      spellCheck={false}
      style={{
        position: 'fixed',
        left: origin.x + left * origin.k,
        top: origin.y + req.box.y * origin.k,
        width: width * origin.k,
        height: height * origin.k,
        fontSize: req.fs * origin.k,
        fontFamily: `"${req.font}", "EB Garamond", Georgia, serif`,
        color: req.color,
        textAlign: req.align as React.CSSProperties['textAlign'],
        lineHeight: req.lineHeight,
        letterSpacing: req.letterSpacing * origin.k,
        fontWeight: req.fontStyle.includes('bold') ? 700 : undefined,
        fontStyle: req.fontStyle.includes('italic') ? 'italic' : undefined,
        textTransform: req.caps ? 'uppercase' : undefined,
        whiteSpace: req.noWrap ? 'pre' : 'pre-wrap',
        transformOrigin: `${(req.pivotX - left) * origin.k}px 0`,
        transform: turned ? `rotate(${req.rotDeg}deg) scale(${req.scaleX}, ${req.scaleY})` : undefined,
      }}
      onSelect={(e) => useTextRange.getState().set(req.key, e.currentTarget.selectionStart, e.currentTarget.selectionEnd)}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === 'Escape' || (e.key === 'Enter' && (e.metaKey || e.ctrlKey))) {
          e.preventDefault();
          e.currentTarget.blur();
        }
      }}
      onBlur={(e) => finishTextEdit(e.currentTarget.value, undefined)}
    />
  );
}
