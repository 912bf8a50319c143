// The editor's canvas: the current spread of the album store on a Konva
// stage fitted to its container and zoomed by the view zoom, drawn by the
// shared scene (../scene), with the view's tools, overlays, wheel and hold.
import Konva from 'konva';
import { useCallback, useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { Layer, Stage } from 'react-konva';
import { useAlbum } from '../../stores/album/albumStore';
import { onGestureEnd, setActiveStage } from '../../stores/album/history';
import { pageSideFor, pagesOf, photosById, previewTemplateElements, selectedKeyOf, stageCmOf } from '../../model/document/model';
import type { ImageMeta, Spread } from '../../model/document/types';
import { useFontIndex } from '../../stores/fonts';
import { translateUi } from '../../i18n';
import { prefetchDisplayImages } from '../../stores/import/importClient';
import { elementById, typoById, useElements, useTypos } from '../../stores/library/library';
import { convertFileSrc } from '../../platform/bridge';
import { ZOOM100_EVENT } from '../../stores/window/registry';
import { getTemplate } from '../../model/templates/model';
import { parseSizeCm } from '../../model/templates/sizes';
import { imagesReady, preloadImages } from '../../model/text/imageCache';
import { useCachedImage } from '../../views/useCachedImage';
import { onFontsChanged } from '../../model/text';
import { plateMeasures } from '../../views/scene/measures';
import { placedLayout, planSpread } from '../../views/scene/plan';
import { LabelContext, SceneProvider, SpreadScene, type SceneResources } from '../../views/scene/SpreadScene';
import { isKind } from '../../model/document/layerKey';
import { isPositionLocked } from '../../model/document/geometry';
import { ColourPopover } from '../colour/ColourPicker';
import type { LayerItem, ScenePlan } from '../../views/scene/types';
import { CanvasMenu } from './CanvasMenu';
import { buildCanvasScene, canvasScene, setCanvasScene, setStageSettled } from './canvasScene';
import { applyDrop, dropAction, dropHint, type DropHint } from './drops';
import { FrameTransformer, LayerHandles } from './Handles';
import { itemsByKey } from './hitTest';
import { canvasInteraction } from './interaction';
import { SnapGuideOverlay } from './SnapGuides';
import { installSnapToggle } from './snap';
import { AnchorBadge, DrawOverlay, DropHintBox, GroupSelectionBox, MarqueeBox, PhotoDragOverlay, PickHover, SelectionOverflowOverlay } from './StageOverlays';
import { installStagePointer } from './stagePointer';
import { commitPendingEdit, startTextEdit, useEditRequest, useTextEdit } from './textEdit';
import { TextEditors } from './TextEditors';
import { EDIT_TEXT_EVENT } from './addText';
import { canvasView, spaceReleased } from './keys';
import { carriesLibraryItem, dropLibraryItem } from './libraryDrop';
import { BackgroundAdjuster, BG_EDIT_EVENT, BleedOverlay, CanvasChrome, RulerOverlay, ViewToolOverlay } from './Overlays';
import { usePhotoPicture } from './photoPictures';
import { StageBoundary, StageFault } from './StageBoundary';
import { actualSizeZoom, availableSize, HOLD_FADE_MS, HOLD_MAX_MS, holdStep, roomKeeper, stageSize, stageUnits, wheelPage, wheelZoom, WHEEL_IDLE, type Guides, type HoldState } from './view';

/** How long the view zoom must rest before the stage is drawn at its new size. */
const ZOOM_SETTLE_MS = 140;
const ZOOM_SETTLE_FRAMES = 4;

const resources: SceneResources = {
  usePhoto: usePhotoPicture,
  useImage: (url) => useCachedImage(url)[0] as never,
  pixelRatio: typeof window === 'undefined' ? 1 : window.devicePixelRatio || 1,
};

/** The spread as it would look with the previewed layout applied. */
function previewSpread(spread: Spread, layoutId: string, size: string | null): Spread {
  const layout = getTemplate(layoutId);
  if (!layout) return spread;
  const own = (spread.elements ?? []).filter((e) => !e.fromTemplate);
  const side = pageSideFor(spread, layout, size, spread.tplPage);
  const next: Spread = { ...spread, templateId: layoutId, transforms: {}, slotRects: {}, textEdits: {}, zOrder: undefined, tplPage: side, tplOnePage: side ? layoutId : undefined };
  const made = previewTemplateElements(layout, size, side ? 2 : undefined, side, !!side) ?? [];
  next.elements = [...own, ...made];
  return next;
}

const NO_GUIDES: Guides = { v: [], h: [] };

/** The drawn layer of a key, also inside a clip chain. */
function itemOf(plan: ScenePlan | null, key: string | null): LayerItem | null {
  return (plan && key && itemsByKey(plan.items).get(key)) || null;
}

const hasOwnLayers = (s: Spread) => !!(s.addedTexts.length || s.typos?.length || s.elements?.length || Object.keys(s.slotRects ?? {}).length || s.bgImageId);

export function SpreadCanvas() {
  const spreads = useAlbum((s) => s.spreads);
  const current = useAlbum((s) => s.currentIndex);
  const size = useAlbum((s) => s.size);
  const bgColor = useAlbum((s) => s.bgColor);
  const settings = useAlbum((s) => s.settings);
  const tool = useAlbum((s) => s.tool);
  const showBleed = useAlbum((s) => s.showBleed);
  const showRuler = useAlbum((s) => s.showRuler);
  const cropSlot = useAlbum((s) => s.cropSlot);
  const layoutMode = useAlbum((s) => s.spreadSelected);
  const previewId = useAlbum((s) => s.previewTemplateId);
  const importing = useAlbum((s) => s.importing);
  const previewFont = useAlbum((s) => s.previewFont);
  const selectedKey = useAlbum((s) => selectedKeyOf(s));
  const fontCount = useFontIndex((s) => s.fonts.length);
  const selectedSlot = useAlbum((s) => s.selectedSlot);
  const multiCount = useAlbum((s) => s.multiSel.length);
  const editKey = useTextEdit((s) => s.key);
  const editChanged = useTextEdit((s) => s.value !== s.orig);
  const editPlain = useEditRequest((s) => !!s.request?.legacy);
  const editing = useMemo(
    () => (editKey ? { key: editKey, plain: editPlain, caretOnly: isKind(editKey, 'layoutText') && !editChanged && !editPlain } : null),
    [editKey, editPlain, editChanged],
  );
  const [bgPick, setBgPick] = useState<{ x: number; y: number; side: 'left' | 'right' | 'both' } | null>(null);
  const [hint, setHint] = useState<DropHint>(null);
  // A render failure inside the stage mounts its scene again; when it fails at once again and again,
  // the notice stays until another spread is shown, which tries again.
  const [stageRun, setStageRun] = useState(0);
  const [stageNotice, setStageNotice] = useState<string | null>(null);
  const failures = useRef<number[]>([]);
  const stageDown = useRef(false);
  const stageFailed = useCallback((message: string) => {
    const now = Date.now();
    failures.current = [...failures.current.filter((t) => now - t < 10_000), now];
    setStageNotice(`${translateUi('Render error:')} ${message}`);
    if (failures.current.length <= 3) setStageRun((n) => n + 1);
    else stageDown.current = true;
  }, []);
  useEffect(() => {
    if (!stageNotice || stageDown.current) return;
    const id = window.setTimeout(() => setStageNotice(null), 8000);
    return () => window.clearTimeout(id);
  }, [stageNotice]);
  // Library records gain their images as they load; the spread is planned again then.
  const libTypos = useTypos((s) => s.typos);
  const libElements = useElements((s) => s.elements);
  const libUserElements = useElements((s) => s.userElements);

  const scrollRef = useRef<HTMLDivElement>(null);
  const hostRef = useRef<HTMLDivElement>(null);
  const stageRef = useRef<Konva.Stage>(null);
  const [room, setRoom] = useState({ w: 0, h: 0 });
  const roomKept = useRef(roomKeeper(() => Konva.isDragging(), (n) => setRoom((r) => (r.w === n.w && r.h === n.h ? r : n))));
  const [redraw, bump] = useReducer((n: number) => n + 1, 0);
  const [fontGen, bumpFonts] = useReducer((n: number) => n + 1, 0);
  const [stageBox, setStageBox] = useState({ left: 0, top: 0 });
  const [bgEdit, setBgEdit] = useState(false);
  const guidesBySpread = useRef(new Map<string, Guides>());
  const [, bumpGuides] = useReducer((n: number) => n + 1, 0);
  const hold = useRef<HoldState>({ shown: null, since: null });

  // ---------------------------------------------------------------- size and units
  useLayoutEffect(() => {
    const el = scrollRef.current;
    if (!el) return;
    const measure = () => {
      const cs = getComputedStyle(el);
      const w = el.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
      const h = el.clientHeight - parseFloat(cs.paddingTop) - parseFloat(cs.paddingBottom);
      roomKept.current.offer({ w, h });
    };
    measure();
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    const release = () => roomKept.current.release();
    const stopEnd = onGestureEnd(release);
    // A drag that is no gesture of ours ends with the button too.
    const up = () => window.setTimeout(release, 0);
    window.addEventListener('mouseup', up, true);
    return () => {
      ro.disconnect();
      stopEnd();
      window.removeEventListener('mouseup', up, true);
    };
  }, [layoutMode, showRuler]);

  const stored = spreads[current];
  const target = useMemo(() => (stored && previewId ? previewSpread(stored, previewId, size) : stored), [stored, previewId, size]);
  const targetLayout = target ? getTemplate(target.templateId) : undefined;
  const cm = target ? stageCmOf(target, size) : null;
  const aspect = cm ? cm.w / cm.h : (targetLayout?.ratioWH ?? 2);
  const avail = availableSize(room.w, room.h);
  // While the view zoom changes, the drawn stage is only scaled on screen,
  // about its middle, straight on the page's elements: no render, no new
  // layout of the page. Once the zoom has rested for a while and a few
  // frames, the stage is drawn at its new size and the view scrolled so that
  // the point in the middle of it stays where it was.
  const [drawnZoom, setDrawnZoom] = useState(() => useAlbum.getState().viewZoom);
  const { w: W, h: H } = stageSize(avail, aspect, drawnZoom);
  const boxRef = useRef<HTMLDivElement>(null);
  const fit = useRef({ avail, aspect, W });
  fit.current = { avail, aspect, W };
  const anchor = useRef<{ fx: number; fy: number } | null>(null);
  const applyView = useCallback((z: number) => {
    const v = stageSize(fit.current.avail, fit.current.aspect, z);
    const k = fit.current.W > 0 ? v.w / fit.current.W : 1;
    if (boxRef.current) boxRef.current.style.transform = Math.abs(k - 1) > 1e-9 ? `scale(${k})` : '';
  }, []);
  useEffect(() => {
    let id = 0;
    const settle = (z: number) => {
      cancelAnimationFrame(id);
      const since = performance.now();
      let frames = 0;
      id = requestAnimationFrame(function check(t) {
        if (++frames < ZOOM_SETTLE_FRAMES || t - since < ZOOM_SETTLE_MS) {
          id = requestAnimationFrame(check);
          return;
        }
        const box = boxRef.current?.getBoundingClientRect();
        const sc = scrollRef.current?.getBoundingClientRect();
        anchor.current =
          box && sc && box.width > 0 && box.height > 0
            ? { fx: (sc.left + sc.width / 2 - box.left) / box.width, fy: (sc.top + sc.height / 2 - box.top) / box.height }
            : null;
        setDrawnZoom(z);
      });
    };
    const stop = useAlbum.subscribe((s, prev) => {
      if (s.viewZoom === prev.viewZoom) return;
      applyView(s.viewZoom);
      settle(s.viewZoom);
    });
    return () => {
      stop();
      cancelAnimationFrame(id);
    };
  }, [applyView]);
  // Every render shows the zoom the store holds now; a new drawn size keeps its middle in view.
  useLayoutEffect(() => {
    applyView(useAlbum.getState().viewZoom);
    const a = anchor.current;
    const sc = scrollRef.current;
    const box = boxRef.current?.getBoundingClientRect();
    if (!a || !sc || !box) return;
    anchor.current = null;
    const r = sc.getBoundingClientRect();
    sc.scrollLeft += box.left + a.fx * box.width - (r.left + r.width / 2);
    sc.scrollTop += box.top + a.fy * box.height - (r.top + r.height / 2);
  });
  const view = { w: W, h: H };
  const pageH = parseSizeCm(size)?.h ?? null;
  const units = stageUnits(H, pageH);
  const actual = pageH ? actualSizeZoom(pageH, H, drawnZoom) : 1;

  // Only the photos this spread and its neighbours show: an import adds a
  // photo a turn, and planning the spread again for each would slow it down.
  const shownPhotos = useAlbum(
    useShallow((s) => {
      const byId = photosById(s.images);
      const out: (ImageMeta | undefined)[] = [];
      for (const sp of [target, s.spreads[s.currentIndex - 1], s.spreads[s.currentIndex + 1]]) if (sp) for (const id of [...sp.imageIds, sp.bgImageId]) out.push(id ? byId.get(id) : undefined);
      return out;
    }),
  );
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const photos = useMemo(() => photosById(useAlbum.getState().images), [shownPhotos]);

  const planFor = useCallback(
    (sp: Spread) => {
      const layout = getTemplate(sp.templateId);
      const { texts, fit } = placedLayout(sp, layout, size, W / Math.max(1, H));
      return planSpread({
        spread: sp,
        layout,
        size,
        bgColor,
        settings,
        photo: (id) => photos.get(id),
        W,
        H,
        ptPx: units.ptPx,
        ppi: units.ppi,
        fileUrl: (p) => convertFileSrc(p),
        library: { typo: typoById, element: elementById },
        measures: plateMeasures(layout, texts, fit, sp.bg?.color),
        selectedKey,
        previewFont,
        importing,
        editing,
      });
    },
    // Fonts and decoded plates change measurements without changing any input here.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [size, bgColor, settings, photos, W, H, units.ptPx, units.ppi, selectedKey, previewFont, importing, editing, fontGen, fontCount, redraw, libTypos, libElements, libUserElements],
  );

  // ---------------------------------------------------------------- the hold while a new layout loads
  const targetPlan = useMemo(() => (target ? planFor(target) : null), [target, planFor]);
  const ready = !!targetPlan && imagesReady(targetPlan.urls);
  useEffect(() => {
    if (targetPlan && !ready) void preloadImages(targetPlan.urls).then(bump);
  }, [targetPlan, ready]);
  const now = performance.now();
  const step = target ? holdStep(hold.current, { spreadId: target.id, layoutId: target.templateId, spread: target }, ready, now) : null;
  if (step) hold.current = step.state;
  const shown = (step?.draw as Spread | undefined) ?? target;
  const plan = useMemo(() => (shown === target ? targetPlan : shown ? planFor(shown) : null), [shown, target, targetPlan, planFor]);
  const holding = !!step?.holding;
  const pagesNow = shown ? pagesOf(shown, getTemplate(shown.templateId)?.ratioWH, size) : 1;
  const guidesNow = (shown && guidesBySpread.current.get(shown.id)) || NO_GUIDES;
  // What the pointer code reads of the spread on screen.
  const scene = useMemo(() => {
    if (!plan || !shown) return null;
    const layout = getTemplate(shown.templateId);
    const { texts } = placedLayout(shown, layout, size, W / Math.max(1, H));
    return buildCanvasScene(plan, shown, { guides: guidesNow, pages: pagesNow, pxPerCm: cm ? units.pxPerCm : 0, borderPx: settings.borderPt * units.ptPx, stage: () => stageRef.current, texts });
  }, [plan, shown, size, W, H, guidesNow, pagesNow, cm, units.pxPerCm, units.ptPx, settings.borderPt]);
  setCanvasScene(scene);
  const faded = !!step?.faded;
  const settledNow = !!target && shown === target && ready && !holding;
  const shownId = shown?.id;
  useEffect(() => {
    if (!stageDown.current) return;
    stageDown.current = false;
    setStageNotice(null);
    setStageRun((n) => n + 1);
  }, [shownId]);
  useEffect(() => {
    setStageSettled({ spreadId: shown?.id ?? null, settled: settledNow });
    return () => setStageSettled({ spreadId: null, settled: false });
  }, [shown?.id, settledNow]);
  useEffect(() => {
    if (!holding) return;
    const a = setTimeout(bump, HOLD_FADE_MS + 5);
    const b = setTimeout(bump, HOLD_MAX_MS + 20);
    return () => {
      clearTimeout(a);
      clearTimeout(b);
    };
  }, [holding]);

  // ---------------------------------------------------------------- the page around the stage
  useEffect(() => onFontsChanged(() => bumpFonts()), []);
  useEffect(() => {
    stageRef.current?.batchDraw();
  }, [fontGen]);
  // Other parts of the window reach the stage while it exists (colour sampling, nodes).
  const stageRefCb = useCallback((st: Konva.Stage | null) => {
    stageRef.current = st;
    setActiveStage(st);
  }, []);
  useEffect(() => {
    canvasView.mounted = true;
    return () => {
      canvasView.mounted = false;
    };
  }, []);
  canvasView.W = W;
  canvasView.H = H;
  canvasView.paddingPx = (shown?.padding ?? 0) * H;

  useEffect(() => {
    const up = (e: KeyboardEvent) => {
      if (e.key === ' ') spaceReleased(useAlbum.getState());
    };
    const blur = () => spaceReleased(useAlbum.getState());
    window.addEventListener('keyup', up);
    window.addEventListener('blur', blur);
    return () => {
      window.removeEventListener('keyup', up);
      window.removeEventListener('blur', blur);
    };
  }, []);

  useEffect(() => {
    const z = () => useAlbum.getState().setViewZoom(actual);
    window.addEventListener(ZOOM100_EVENT, z);
    return () => window.removeEventListener(ZOOM100_EVENT, z);
  }, [actual]);

  useEffect(() => {
    const open = () => setBgEdit(true);
    window.addEventListener(BG_EDIT_EVENT, open);
    return () => window.removeEventListener(BG_EDIT_EVENT, open);
  }, []);
  useEffect(() => {
    setBgEdit(false);
    setBgPick(null);
    commitPendingEdit();
  }, [current]);

  useEffect(() => installSnapToggle(window), []);

  // The stage host's own pointer rules: click rules, marquee, background, right clicks.
  useEffect(() => {
    const host = hostRef.current;
    if (!host) return;
    return installStagePointer(
      host,
      {
        get: useAlbum.getState,
        stageRect: () => stageRef.current?.container().getBoundingClientRect() ?? null,
        pickBackground: (at, side) => setBgPick({ ...at, side }),
        openBackgroundAdjuster: () => setBgEdit(true),
        win: window,
      },
      (cx, cy) => {
        const st = stageRef.current;
        if (!st) return null;
        const r = st.container().getBoundingClientRect();
        const k = st.width() > 0 ? r.width / st.width() : 1;
        return st.getIntersection({ x: (cx - r.left) / k, y: (cy - r.top) / k }) ?? null;
      },
    );
  }, []);

  // A text added with T (or by a panel) is edited as soon as its node exists.
  useEffect(() => {
    const on = (e: Event) => {
      const id = (e as CustomEvent<string>).detail;
      if (!id) return;
      let tries = 0;
      const go = () => {
        if (stageRef.current?.findOne(`.tb-a${id}`)) void startTextEdit(`a${id}`);
        else if (++tries < 60) requestAnimationFrame(go);
      };
      go();
    };
    window.addEventListener(EDIT_TEXT_EVENT, on);
    return () => window.removeEventListener(EDIT_TEXT_EVENT, on);
  }, []);

  // Panel items dragged onto the stage.
  useEffect(() => {
    const host = hostRef.current;
    if (!host) return;
    const frac = (e: DragEvent) => {
      const r = stageRef.current?.container().getBoundingClientRect();
      if (!r || !(r.width > 0)) return null;
      return { x: (e.clientX - r.left) / r.width, y: (e.clientY - r.top) / r.height };
    };
    const over = (e: DragEvent) => {
      e.preventDefault();
      const p = frac(e);
      const sc = canvasScene();
      const types = [...(e.dataTransfer?.types ?? [])];
      if (!p || !sc) return setHint(null);
      const f = sc.picker.frameAt(p.x, p.y);
      const el = sc.picker.elementAt(p.x * sc.W, p.y * sc.H);
      const next = dropHint(types, { frame: f === null ? null : (sc.plan.frames.find((x) => x.index === f)?.rect ?? null), element: el ? (sc.plan.boxes.get(`e${el}`)?.bounds ?? null) : null });
      setHint((o) => (JSON.stringify(o) === JSON.stringify(next) ? o : next));
    };
    const leave = (e: DragEvent) => {
      if (!host.contains(e.relatedTarget as Node | null)) setHint(null);
    };
    const drop = (e: DragEvent) => {
      setHint(null);
      // Library items are the library drop's (the host's own drop handler).
      if (carriesLibraryItem([...(e.dataTransfer?.types ?? [])])) return;
      e.preventDefault();
      const s = useAlbum.getState();
      const p = frac(e);
      const sc = canvasScene();
      if (!p || !sc || !s.spreads[s.currentIndex]) return;
      const dt = e.dataTransfer;
      const a = dropAction((type) => dt?.getData(type) ?? '', p.x, p.y, { frameAt: (x, y) => sc.picker.frameAt(x, y), current: s.currentIndex });
      if (a) applyDrop(s, a);
    };
    host.addEventListener('dragover', over);
    host.addEventListener('dragleave', leave);
    host.addEventListener('drop', drop);
    return () => {
      host.removeEventListener('dragover', over);
      host.removeEventListener('dragleave', leave);
      host.removeEventListener('drop', drop);
    };
  }, []);

  // Display previews of the photos of this spread and its neighbours.
  useEffect(() => {
    const paths: string[] = [];
    for (const sp of [spreads[current], spreads[current + 1], spreads[current - 1]]) {
      if (!sp) continue;
      for (const id of [...sp.imageIds, sp.bgImageId ?? '']) {
        const p = id && photos.get(id)?.path;
        if (p) paths.push(p);
      }
    }
    prefetchDisplayImages(paths);
  }, [spreads, current, photos]);

  // Where the stage sits in its container: the chrome sits above it, and the
  // rulers follow it while the view scrolls (only they need every scroll).
  useLayoutEffect(() => {
    const host = hostRef.current;
    const sc = scrollRef.current;
    if (!host || !sc) return;
    const place = () => {
      const a = host.getBoundingClientRect();
      const b = sc.parentElement!.getBoundingClientRect();
      setStageBox((o) => (o.left === a.left - b.left && o.top === a.top - b.top ? o : { left: a.left - b.left, top: a.top - b.top }));
    };
    place();
    const follow = layoutMode && showRuler;
    if (follow) sc.addEventListener('scroll', place);
    window.addEventListener('resize', place);
    return () => {
      sc.removeEventListener('scroll', place);
      window.removeEventListener('resize', place);
    };
  }, [view.w, view.h, room, layoutMode, showRuler]);

  // The wheel: Cmd/Ctrl zooms the view; in normal mode it pages through spreads.
  const paging = useRef(WHEEL_IDLE);
  useEffect(() => {
    const host = hostRef.current;
    if (!host) return;
    const wheel = (e: WheelEvent) => {
      const s = useAlbum.getState();
      if (e.ctrlKey || e.metaKey) {
        e.preventDefault();
        s.setViewZoom(wheelZoom(s.viewZoom, e.deltaY));
        return;
      }
      if (s.spreadSelected || s.photoDragging || s.cropSlot !== null) return;
      const r = wheelPage(paging.current, e.deltaY, performance.now());
      paging.current = r.state;
      if (r.step) {
        e.preventDefault();
        const to = Math.max(0, Math.min(s.spreads.length - 1, s.currentIndex + r.step));
        if (to !== s.currentIndex) s.setCurrent(to);
      }
    };
    host.addEventListener('wheel', wheel, { passive: false });
    return () => host.removeEventListener('wheel', wheel);
  }, []);

  const interaction = useMemo(
    () => canvasInteraction({ get: useAlbum.getState, subscribe: useAlbum.subscribe, W, H, win: window }),
    // The interaction reads the store when it acts; these change what it shows.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [W, H, cropSlot, tool],
  );

  const guides = guidesNow;
  canvasView.guides = guides;
  const setGuides = (g: Guides) => {
    if (!shown) return;
    guidesBySpread.current.set(shown.id, g);
    bumpGuides();
  };

  const pages = pagesNow;
  const selectedItem = tool === 'select' && multiCount < 2 && selectedKey && !isKind(selectedKey, 'frame') && !editKey ? itemOf(plan, selectedKey) : null;
  const frameGeom = tool === 'select' && multiCount < 2 && selectedSlot !== null && cropSlot === null && (!selectedKey || isKind(selectedKey, 'frame')) ? plan?.frames.find((f) => f.index === selectedSlot) : undefined;
  const frameLocked = !!shown && frameGeom ? isPositionLocked(shown, `s${frameGeom.index}`) : false;
  // The stage changes only with what it draws, not with scrolling or the chrome around it.
  const stageEl = useMemo(
    () => (
      <Stage ref={stageRefCb} width={W} height={H} className="cv-stage">
        <StageBoundary key={stageRun} onFailure={stageFailed}>
        <Layer>
          <StageFault />
          <LabelContext.Provider value={translateUi}>
            <SceneProvider resources={resources} interaction={interaction}>
              {plan && <SpreadScene plan={plan} />}
            </SceneProvider>
          </LabelContext.Provider>
          {/* Over the layers, in the same canvas: a second full-size canvas would cost every scrolled frame. */}
          {showBleed && cm && <BleedOverlay W={W} H={H} pxPerCm={units.pxPerCm} pages={pages} trimMm={settings.trimMm} safeMm={settings.safeMm} />}
          {frameGeom && <FrameTransformer key={`f${frameGeom.index}`} frame={frameGeom} positionLocked={frameLocked} />}
          {selectedItem && <LayerHandles key={selectedItem.key} item={selectedItem} W={W} H={H} />}
        </Layer>
        </StageBoundary>
      </Stage>
    ),
    [W, H, plan, interaction, showBleed, cm?.w, cm?.h, units.pxPerCm, pages, settings.trimMm, settings.safeMm, frameGeom, frameLocked, selectedItem, stageRun, stageFailed], // eslint-disable-line react-hooks/exhaustive-deps
  );

  if (!shown) return null;
  const empty = !shown.templateId && !hasOwnLayers(shown);
  const viewTool = tool === 'hand' || tool === 'zoom' || tool === 'loupe';
  const bgPhoto = shown.bgImageId ? photos.get(shown.bgImageId) : undefined;
  const rulers = layoutMode && showRuler;
  return (
    <div className={`cv-wrap${rulers ? ' ruler-on' : ''}${layoutMode ? ' layout-mode' : ''}`}>
      <div className="canvas-scroll" ref={scrollRef}>
        <div
          className="cv-host"
          ref={hostRef}
          style={{ width: W, height: H, opacity: faded ? 0.6 : 1, pointerEvents: faded ? 'none' : undefined }}
          onDragOver={(e) => {
            if (carriesLibraryItem([...e.dataTransfer.types])) e.preventDefault();
          }}
          onDrop={(e) => {
            const types = [...e.dataTransfer.types];
            if (!carriesLibraryItem(types)) return;
            e.preventDefault();
            const r = e.currentTarget.getBoundingClientRect();
            if (!(r.width > 0) || !(r.height > 0)) return;
            dropLibraryItem({ types, getData: (t) => e.dataTransfer.getData(t) }, (e.clientX - r.left) / r.width, (e.clientY - r.top) / r.height, useAlbum.getState(), plan);
          }}
        >
          {empty ? (
            <div className="cv-empty">{translateUi('No layout yet — drag a photo from the tray onto the spread.')}</div>
          ) : (
            <div className="cv-stage-box" ref={boxRef}>
              {stageEl}
              <div className="cv-over" style={{ position: 'absolute', left: 0, top: 0, width: W, height: H, pointerEvents: 'none' }}>
                <SnapGuideOverlay W={W} H={H} />
                <MarqueeBox W={W} H={H} />
                <PickHover />
                <AnchorBadge />
                <DropHintBox hint={hint} />
                <PhotoDragOverlay />
              </div>
              <GroupSelectionBox W={W} H={H} />
              <SelectionOverflowOverlay W={W} H={H} />
              {(tool === 'drawSlot' || tool === 'drawShape') && <DrawOverlay tool={tool} W={W} H={H} />}
            </div>
          )}
          {stageNotice && (
            <div className="cv-stage-notice" role="status" onClick={() => setStageNotice(null)}>
              {stageNotice}
            </div>
          )}
          {viewTool && !empty && <ViewToolOverlay stage={() => stageRef.current} scroller={() => scrollRef.current} actualZoom={actual} />}
          {bgEdit && bgPhoto && <BackgroundAdjuster photo={bgPhoto} W={view.w} H={view.h} stage={() => stageRef.current} onDone={() => setBgEdit(false)} />}
        </div>
      </div>
      {rulers && <RulerOverlay stage={{ ...stageBox, W: view.w, H: view.h }} pxPerCm={units.pxPerCm} guides={guides} setGuides={setGuides} />}
      <CanvasChrome top={Math.max(stageBox.top / 2, 6)} layoutMode={layoutMode} />
      <CanvasMenu />
      <TextEditors />
      {bgPick && (
        <ColourPopover
          at={bgPick}
          value={(bgPick.side === 'right' && shown.bg?.split ? shown.bg?.colorB : shown.bg?.color) ?? bgColor}
          onChange={(c) => {
            const s = useAlbum.getState();
            const bg = s.spreads[s.currentIndex]?.bg;
            const other = bg?.split ? (bgPick.side === 'left' ? bg.colorB : bg.color) : bg?.color;
            const fallback = other ?? s.bgColor;
            if (bgPick.side === 'both') s.setSpreadBg({ color: c, split: false });
            else if (bgPick.side === 'left') s.setSpreadBg({ color: c, colorB: fallback, split: true });
            else s.setSpreadBg({ color: fallback, colorB: c, split: true });
          }}
          onClose={() => setBgPick(null)}
        />
      )}
    </div>
  );
}
