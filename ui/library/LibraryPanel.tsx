// The library panel beside the editor: every resource the designer can put
// on a page, by tab and category, in a masonry grid of thumbnails with
// favourites and "New" badges. A click applies or inserts the item on the
// current page; a drag hands it to the canvas.
import {
  createContext,
  memo,
  useCallback,
  useContext,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type DragEvent as ReactDragEvent,
  type ReactNode,
  type WheelEvent as ReactWheelEvent,
} from 'react';
import { useAlbum, type AlbumState } from '../stores/album/albumStore';
import { undoLast } from '../stores/album/history';
import { stageAspectOf } from '../model/document/model';
import { translateUi } from '../i18n';
import { dragPaths } from '../stores/import/importClient';
import { carriesFiles } from '../platform/fileDrop';
import { ask } from '../platform/bridge';
import { readStored, STORAGE_KEYS, writeStored } from '../platform/webStorage';
import { basicTemplatesFor, getTemplate, isMockupCategory, libraryTemplate } from '../model/templates/model';
import type { Template } from '../model/templates/types';
import { BuilderBadge, DesignPsdBadge } from './Badges';
import { layoutTarget, typoTarget, useBuilder } from './builder';
import { deleteLayoutItem, deleteTypoItem, deleteElementItem } from '../stores/library/deleteFlow';
import { deleteDesign, importDesignLibrary, useDesigns, useSaveAlbumTemplate } from '../stores/library/designs';
import {
  elementPlaceWidth,
  ensureElementImage,
  loadTypoImages,
  useElements,
  useFavorites,
  useLibrary,
  useTypos,
  whenTypoReady,
  type ElementRecord,
  type LibraryItem,
  type TypoRecord,
} from '../stores/library/library';
import {
  LAYOUT_SUBS,
  LIB_FILE_DROP,
  USER_SUBS,
  deleteUserFile,
  importDroppedElementPaths,
  importDroppedElements,
  importUserElements,
  importUserLayoutPsd,
  insertUserTypo,
  placeUserElement,
  useUserPages,
  useUserTypos,
} from '../stores/library/mine';
import { groupRuns, isNewItem, mergeByAdded, orderByTier } from '../stores/library/order';
import {
  BASIC,
  DRAG_ELEMENT,
  DRAG_LAYOUT,
  DRAG_PAGE_TEMPLATE,
  DRAG_TYPO,
  DROP_LAYOUT_EVENT,
  FIRST_CELLS,
  MORE_CELLS,
  TABS,
  albumCategories,
  albumDesigns,
  categoryLabel,
  categoryRows,
  categoryTitle,
  clampThumbSize,
  designCategories,
  elementTabCategories,
  gridColumns,
  placeNewItem,
  presetFilter,
  readThumbSize,
  rowSpan,
  shownCategory,
  sizeGroupOf,
  typoCategories,
  warmIdsFor,
  type LibraryTab,
} from '../stores/library/panelRules';
import { LIBRARY_TAB_EVENT, useSaveMine } from './SaveMineDialog';
import { libraryServices } from '../stores/library/services';
import { featuredRank, isKhoId, khoEnabled, loadElementFolder, useKhoDesigns, useKhoFeatured, warmKho } from '../stores/store';
import type { KhoDesign } from '../commands/commands';
import { StudioLogoStrip } from './StudioLogo';
import { fileUrl, pickElementFolder, saveElementFolder, savedDesignLibrary, type DesignItem } from '../stores/library/wrappers';

const tr = translateUi;
/** Marks a drop (and the drags before it) as the library's, so that the window's photo import leaves it. */
const claim = (e: ReactDragEvent) => ((e.nativeEvent as unknown as Record<string, boolean>)[LIB_FILE_DROP] = true);
const errText = (e: unknown) => (e instanceof Error ? e.message : String(e));
const catOf = (c: string) => c || 'khac';
const BLOCK_CELLS = 80;

// ---------------------------------------------------------------- actions on the album

/** True when there is an album to put things on; otherwise says so. */
export function requireAlbum(): boolean {
  const s = useAlbum.getState();
  if (s.size && s.spreads.length) return true;
  window.alert(tr('Create an album first.'));
  return false;
}

type Side = 'left' | 'right';
type WithApply = AlbumState & { applyTemplate?: (id: string, side?: Side) => void };

/** Gives the current spread a registered layout, through the album store's own action. */
function applyTemplateNow(id: string, side?: Side): void {
  const s = useAlbum.getState() as WithApply;
  if (s.applyTemplate) s.applyTemplate(id, side);
  else s.setTemplate(id);
}

/** Applies a library layout to the current spread: a store layout already known at once, then in full. */
export async function applyLayout(layout: LibraryItem, side?: Side): Promise<void> {
  if (!requireAlbum()) return;
  const svc = libraryServices();
  if (isKhoId(layout.id) && libraryTemplate(layout.id)) {
    applyTemplateNow(layout.id, side);
    const full = await svc.ensureLibraryTemplate(layout).catch(() => undefined);
    const s = useAlbum.getState();
    if (full) s.resyncTemplateElements();
    else if (s.spreads[s.currentIndex]?.templateId === layout.id) undoLast();
    return;
  }
  const t = await svc.ensureLibraryTemplate(layout).catch(() => undefined);
  if (t) applyTemplateNow(t.id, side);
}

const stageAspect = () => {
  const s = useAlbum.getState();
  const sp = s.spreads[s.currentIndex];
  return sp ? stageAspectOf(sp, s.size) : 2;
};
const currentSpread = () => {
  const s = useAlbum.getState();
  return s.spreads[s.currentIndex];
};

function insertTypo(t: TypoRecord): void {
  const { x, y } = placeNewItem(0.32, t.ratioWH, currentSpread(), stageAspect());
  whenTypoReady(t.id, () => useAlbum.getState().addTypo(t.id, x, y));
}

async function insertElement(e: ElementRecord): Promise<void> {
  await ensureElementImage(e.id);
  const w = elementPlaceWidth(e.ratioWH, stageAspect());
  const { x, y } = placeNewItem(w, e.ratioWH, currentSpread(), stageAspect());
  useAlbum.getState().addElement(e.id, x, y, w);
}

/** A mockup applied to the page when the album has its size, else started as a project of its own. */
export async function applyMockup(layout: LibraryItem): Promise<void> {
  const svc = libraryServices();
  await svc.ensureLibraryTemplate(layout).catch(() => undefined);
  const t = getTemplate(layout.id);
  const px = t?.canvasPx;
  if (!t || !px || !(px.w > 0) || !(px.h > 0)) {
    window.alert(tr('This mockup has no original size — rebuild it in the library.'));
    return;
  }
  const size = `${Math.round(px.w)}x${Math.round(px.h)}px`;
  const s = useAlbum.getState();
  if (s.size === size && s.spreads.length && (await ask(tr('Apply this mockup to the current page? (Cancel = new mockup project)')).catch(() => false))) {
    applyTemplateNow(layout.id);
    return;
  }
  if (await svc.createProjectInTab(layout.name, size, 1)) applyTemplateNow(layout.id);
}

// ---------------------------------------------------------------- the grid

/**
 * Each cell reports its height; the grid sets how many 4 px rows it spans.
 * Cells mounted in one commit are measured together once the commit is laid
 * out (all reads, then all writes: one layout for the lot, where measuring
 * each cell as it mounts would lay the whole grid out again for every cell);
 * later changes of size come through the observer.
 */
interface Spans {
  observer: ResizeObserver | null;
  pending: Set<HTMLElement>;
}
const SpanContext = createContext<Spans | null>(null);

function useSpan<T extends HTMLElement>() {
  const spans = useContext(SpanContext);
  const ref = useRef<T>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el || !spans) return;
    spans.pending.add(el);
    spans.observer?.observe(el);
    return () => {
      spans.pending.delete(el);
      spans.observer?.unobserve(el);
    };
  }, [spans]);
  return ref;
}

function setSpans(items: Array<[HTMLElement, number]>): void {
  const spans = items.map(([, h]) => `span ${rowSpan(h)}`);
  items.forEach(([el], i) => (el.style.gridRowEnd = spans[i]!));
}

function newSpans(): Spans {
  const observer =
    typeof ResizeObserver === 'undefined'
      ? null
      : new ResizeObserver((entries) =>
          setSpans(entries.map((e) => [e.target as HTMLElement, e.borderBoxSize?.[0]?.blockSize ?? e.contentRect.height])),
        );
  return { observer, pending: new Set() };
}

function flushSpans(spans: Spans): void {
  if (!spans.pending.size) return;
  const els = [...spans.pending];
  spans.pending.clear();
  setSpans(els.map((el) => [el, el.getBoundingClientRect().height]));
}

interface CellProps {
  id: string;
  title: string;
  selected: boolean;
  className?: string;
  ratio?: number | null;
  drag?: [string, string];
  onDragStart?(): void;
  onClick?(): void;
  onDoubleClick?(): void;
  onMouseEnter?(): void;
  onMouseLeave?(): void;
  children: ReactNode;
}

function Cell(p: CellProps) {
  const ref = useSpan<HTMLDivElement>();
  return (
    <div
      ref={ref}
      className={`kho-cell${p.selected ? ' on' : ''}${p.className ? ` ${p.className}` : ''}`}
      data-id={p.id}
      title={p.title}
      style={p.ratio ? { aspectRatio: String(p.ratio) } : undefined}
      draggable={!!p.drag}
      onDragStart={(e) => {
        if (!p.drag) return;
        e.dataTransfer.setData(p.drag[0], p.drag[1]);
        e.dataTransfer.effectAllowed = 'copy';
        p.onDragStart?.();
      }}
      onClick={p.onClick}
      onDoubleClick={p.onDoubleClick}
      onMouseEnter={p.onMouseEnter}
      onMouseLeave={p.onMouseLeave}
    >
      {p.children}
    </div>
  );
}

function Wide({ children, className }: { children: ReactNode; className?: string }) {
  const ref = useSpan<HTMLDivElement>();
  return (
    <div ref={ref} className={`kho-wide${className ? ` ${className}` : ''}`}>
      {children}
    </div>
  );
}

function Thumb({ src, alt }: { src: string | null | undefined; alt: ReactNode }) {
  return src ? <img className="kho-thumb" src={src} alt="" loading="lazy" decoding="async" draggable={false} /> : <span className="kho-ph">{alt}</span>;
}

function Heart({ id }: { id: string }) {
  const on = useFavorites((s) => s.ids.includes(id));
  return (
    <span
      role="button"
      className={on ? 'item-fav on' : 'item-fav'}
      title={on ? tr('Remove from favourites') : tr('Add to favourites — shown first')}
      onMouseDown={(e) => e.stopPropagation()}
      onClick={(e) => {
        e.stopPropagation();
        useFavorites.getState().toggle(id);
      }}
    >
      {on ? '♥' : '♡'}
    </span>
  );
}

function DeleteMark({ title, run }: { title: string; run(): void | Promise<void> }) {
  return (
    <span
      role="button"
      className="item-del"
      title={title}
      onMouseDown={(e) => e.stopPropagation()}
      onClick={(e) => {
        e.stopPropagation();
        void run();
      }}
    >
      ✕
    </span>
  );
}

const NewBadge = ({ added, now }: { added: string | null | undefined; now: number }) =>
  isNewItem(added, now) ? <span className="item-new">{tr('New')}</span> : null;

/** A thumbnail address with the rebuild counter, so that a rebuilt picture is fetched anew. */
function useVersioned(id: string, url: string | null | undefined): string | null {
  const v = useBuilder((s) => s.ver[id]);
  if (!url) return null;
  return v === undefined ? url : `${url}${url.includes('?') ? '&' : '?'}v=${v}`;
}

interface Sel {
  selectedId: string | null;
  select(id: string | null): void;
  now: number;
}

const LayoutCell = memo(function LayoutCell({ l, sel, userDelete }: { l: LibraryItem; sel: Sel; userDelete?: boolean }) {
  const thumb = useVersioned(l.id, l.thumbPath ? fileUrl(l.thumbPath) : null);
  return (
    <Cell
      id={l.id}
      title={tr('{name} · {n} slots', { name: l.name, n: l.slotCount })}
      selected={sel.selectedId === l.id}
      className={l.ratioWH ? 'fit-ratio' : undefined}
      ratio={l.ratioWH}
      drag={[DRAG_LAYOUT, l.id]}
      onClick={() => {
        sel.select(l.id);
        void applyLayout(l);
      }}
    >
      <Thumb src={thumb} alt={tr('{n} slots', { n: l.slotCount })} />
      <BuilderBadge target={layoutTarget(l)} />
      <DeleteMark title={tr('Delete this layout')} run={() => void deleteLayoutItem(l)} />
      {!userDelete && <NewBadge added={l.added} now={sel.now} />}
      {!userDelete && <Heart id={l.id} />}
    </Cell>
  );
});

function applyPageFile(path: string): void {
  if (!requireAlbum()) return;
  void libraryServices().applyPageTemplateFile?.(path, false);
}

const PageCell = memo(function PageCell({ d, sel, mine }: { d: KhoDesign | DesignItem; sel: Sel; mine?: boolean }) {
  const canApply = !!libraryServices().applyPageTemplateFile;
  return (
    <Cell
      id={d.id}
      title={tr('{name} — click to apply to this page (photos kept)', { name: d.name })}
      selected={sel.selectedId === d.id}
      drag={canApply ? [DRAG_PAGE_TEMPLATE, d.path] : undefined}
      onClick={
        canApply
          ? () => {
              if (!requireAlbum()) return;
              sel.select(d.id);
              applyPageFile(d.path);
            }
          : undefined
      }
    >
      <Thumb src={d.thumbPath ? fileUrl(d.thumbPath) : null} alt={d.name} />
      <DesignPsdBadge path={d.path} name={d.name} />
      {mine ? (
        <DeleteMark
          title={tr('Delete')}
          run={async () => {
            if (await ask(tr('Delete “{name}” from Mine?', { name: d.name }), { kind: 'warning' }).catch(() => false)) await deleteUserFile(d.path);
          }}
        />
      ) : (
        <>
          <NewBadge added={(d as KhoDesign).added} now={sel.now} />
          <Heart id={d.id} />
        </>
      )}
    </Cell>
  );
});

function BasicLayoutBox({ t, aspect }: { t: Template; aspect: number }) {
  return (
    <div className="basic-box" style={{ aspectRatio: String(aspect) }}>
      {t.slots.map((s, i) => (
        <span key={i} style={{ left: `${s.x * 100}%`, top: `${s.y * 100}%`, width: `${s.w * 100}%`, height: `${s.h * 100}%` }} />
      ))}
    </div>
  );
}

const BasicCell = memo(function BasicCell({ t, used }: { t: Template; used: boolean }) {
  const aspect = currentSpread() ? stageAspect() : t.ratioWH || 2;
  return (
    <Cell
      id={t.id}
      title={tr('{name} · {n} slots', { name: t.name, n: t.slotCount })}
      selected={used}
      onMouseEnter={() => useAlbum.getState().setPreviewTemplate(t.id)}
      onMouseLeave={() => useAlbum.getState().setPreviewTemplate(null)}
      onClick={() => {
        if (!requireAlbum()) return;
        useAlbum.getState().setPreviewTemplate(null);
        applyTemplateNow(t.id);
      }}
    >
      <BasicLayoutBox t={t} aspect={aspect} />
    </Cell>
  );
});

const TypoCell = memo(function TypoCell({ t, sel }: { t: TypoRecord; sel: Sel }) {
  const scanned = useLibrary((s) => s.typos.find((x) => x.id === t.id));
  const preview = useVersioned(t.id, t.preview);
  return (
    <Cell
      id={t.id}
      title={t.id}
      selected={sel.selectedId === t.id}
      drag={[DRAG_TYPO, t.id]}
      onDragStart={() => void loadTypoImages(t.id)}
      onClick={() => {
        if (!requireAlbum()) return;
        sel.select(t.id);
        insertTypo(t);
      }}
    >
      <Thumb src={preview} alt={t.id} />
      <BuilderBadge target={scanned ? typoTarget(scanned) : null} />
      <DeleteMark title={tr('Delete this typo')} run={() => void deleteTypoItem(t.id)} />
      <NewBadge added={t.added} now={sel.now} />
      <Heart id={t.id} />
    </Cell>
  );
});

const ElementCell = memo(function ElementCell({ e, sel, mine }: { e: ElementRecord; sel: Sel; mine?: boolean }) {
  const img = mine ? (e.isPsd ? e.thumbPath : e.path) : e.thumbPath || e.path;
  return (
    <Cell
      id={e.id}
      title={mine && e.isPsd ? `${e.name} · PSD` : e.name}
      selected={sel.selectedId === e.id}
      className="checker"
      drag={mine ? undefined : [DRAG_ELEMENT, e.id]}
      onDragStart={() => void ensureElementImage(e.id)}
      onClick={() => {
        if (!requireAlbum()) return;
        sel.select(e.id);
        if (mine) placeUserElement(e).catch((err) => window.alert(errText(err)));
        else void insertElement(e);
      }}
    >
      <Thumb src={img ? fileUrl(img) : null} alt={e.name} />
      {mine && e.isPsd && <span className="item-psd">PSD</span>}
      <DeleteMark title={tr('Delete this element')} run={() => void deleteElementItem(e.id, e.path, e.name)} />
      {!mine && <NewBadge added={e.added} now={sel.now} />}
      {!mine && <Heart id={e.id} />}
    </Cell>
  );
});

const TemplateCell = memo(function TemplateCell({ d, sel }: { d: DesignItem; sel: Sel }) {
  const apply = libraryServices().applyAlbumTemplateFile;
  return (
    <Cell
      id={d.id}
      title={d.name}
      selected={sel.selectedId === d.id}
      onClick={() => sel.select(d.id)}
      onDoubleClick={apply ? () => void apply(d.path) : undefined}
    >
      <Thumb src={d.thumbPath ? fileUrl(d.thumbPath) : null} alt={d.name} />
      <span className="kho-name">{d.name}</span>
      <DeleteMark
        title={tr('Delete this template')}
        run={async () => {
          if ((await deleteDesign(d)) && sel.selectedId === d.id) sel.select(null);
        }}
      />
    </Cell>
  );
});

const MineTypoCell = memo(function MineTypoCell({ d, sel }: { d: DesignItem; sel: Sel }) {
  return (
    <Cell
      id={d.id}
      title={d.name}
      selected={sel.selectedId === d.id}
      onClick={() => {
        if (!requireAlbum()) return;
        sel.select(d.id);
        void insertUserTypo(d);
      }}
    >
      <Thumb src={d.thumbPath ? fileUrl(d.thumbPath) : null} alt={d.name} />
      <span className="kho-name">{d.name}</span>
      <DeleteMark
        title={tr('Delete')}
        run={async () => {
          if (await ask(tr('Delete “{name}” from Mine?', { name: d.name }), { kind: 'warning' }).catch(() => false)) await deleteUserFile(d.path);
        }}
      />
    </Cell>
  );
});

// ---------------------------------------------------------------- the panel

/**
 * The grid's cells in blocks of their own: a block off screen is neither laid
 * out nor painted, so a category of thousands scrolls as lightly as one of a
 * hundred. Each block is a masonry of its own.
 */
function blocksOf(cells: ReactNode[]): ReactNode[][] {
  const out: ReactNode[][] = [];
  for (let i = 0; i < cells.length; i += BLOCK_CELLS) out.push(cells.slice(i, i + BLOCK_CELLS));
  return out;
}

/** The first `n` cells of a block; a full block is left alone while the grid grows. */
const Block = memo(function Block({ cells, n }: { cells: ReactNode[]; n: number }) {
  return <div className="kho-block">{n < cells.length ? cells.slice(0, n) : cells}</div>;
});

function mineSaveLabel(sub: string): { label: string; title: string } {
  const cover = sub.startsWith('cover');
  const label = cover ? 'Save cover' : sub === 'psc' ? 'Save reportage' : sub === 'social' ? 'Save social media' : 'Save layout';
  return { label: tr(label), title: cover ? tr('Save this page (or all pages) as covers into this tab') : tr('Save this page into this tab') };
}

export function LibraryPanel() {
  const [tab, setTab] = useState<LibraryTab>('album');
  const [cat, setCat] = useState('');
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [thumbSize, setThumbSize] = useState(() => readThumbSize(readStored(STORAGE_KEYS.libraryThumb)));
  const [shownState, setShown] = useState<{ key: string; n: number }>({ key: '', n: FIRST_CELLS });
  const [busy, setBusy] = useState(false);
  const [elementFolderLoading, setElementFolderLoading] = useState(false);
  const [fileOver, setFileOver] = useState(false);
  const gridRef = useRef<HTMLDivElement>(null);
  const spans = useMemo(newSpans, []);
  useEffect(() => () => spans.observer?.disconnect(), [spans]);
  // After every commit: the cells it mounted get their spans before the frame is drawn.
  useLayoutEffect(() => flushSpans(spans));

  const svc = libraryServices();
  const storeDesigns = useKhoDesigns((s) => s.items);
  const featured = useKhoFeatured((s) => s.byKind);
  const rankOf = useCallback((kind: string, id: string) => featuredRank(featured, kind, id), [featured]);
  const packLayouts = useLibrary((s) => s.packLayouts);
  const userLayouts = useLibrary((s) => s.userLayouts);
  const typos = useTypos((s) => s.typos);
  const elements = useElements((s) => s.elements);
  const userElements = useElements((s) => s.userElements);
  const favourites = useFavorites((s) => s.ids);
  const designs = useDesigns((s) => s.designs);
  const userTypos = useUserTypos((s) => s.items);
  const userPages = useUserPages((s) => s.items);
  const size = useAlbum((s) => s.size);
  const hasAlbum = useAlbum((s) => !!s.size && s.spreads.length > 0);
  const onCover = useAlbum((s) => !!s.spreads[s.currentIndex]?.isCover);
  const coverPages = useAlbum((s) => s.spreads[s.currentIndex]?.pages ?? 2);
  const usedTemplate = useAlbum((s) => s.spreads[s.currentIndex]?.templateId ?? null);
  // "New" is judged against the time the tab or category was last chosen.
  const now = useMemo(() => Date.now(), [tab, cat]); // eslint-disable-line react-hooks/exhaustive-deps -- the time is taken anew when they change

  const libraryLayouts = useMemo(() => packLayouts.filter((l) => !isMockupCategory(catOf(l.category))), [packLayouts]);
  const mockups = useMemo(() => packLayouts.filter((l) => isMockupCategory(catOf(l.category))), [packLayouts]);
  const showPreset = useMemo(() => presetFilter(packLayouts), [packLayouts]);
  const shownTypos = useMemo(() => typos.filter(showPreset), [typos, showPreset]);

  const categories = useMemo(() => {
    switch (tab) {
      case 'album':
        return albumCategories(libraryLayouts, storeDesigns);
      case 'typo':
        return typoCategories(shownTypos);
      case 'element':
        return elementTabCategories(elements);
      case 'design':
        return designCategories(designs);
      case 'mine':
        return [...USER_SUBS];
      case 'mockup':
        return ['mockup'];
    }
  }, [tab, libraryLayouts, storeDesigns, shownTypos, elements, designs]);
  const shownCat = shownCategory(cat, categories, size, onCover);

  const sel: Sel = useMemo(() => ({ selectedId, select: setSelectedId, now }), [selectedId, now]);
  const byTier = useCallback(
    <T,>(items: readonly T[], idOf: (x: T) => string, kindOf: (x: T) => string, addedOf: (x: T) => string | null | undefined) => {
      const kinds = new Map(items.map((x) => [idOf(x), kindOf(x)]));
      return orderByTier(items, idOf, favourites, (id) => rankOf(kinds.get(id) ?? '', id), (x) => isNewItem(addedOf(x), now));
    },
    [favourites, rankOf, now],
  );

  // Every item of the shown category as a cell, in order.
  const cells: ReactNode[] = useMemo(() => {
    const out: ReactNode[] = [];
    const empty = (text: string) => out.push(<Wide key="empty" className="kho-empty">{text}</Wide>);
    if (tab === 'album') {
      if (shownCat === BASIC) {
        if (!size) empty(tr('Create an album first.'));
        else {
          const list = basicTemplatesFor(size, onCover ? (coverPages === 1 ? 1 : 2) : undefined);
          for (const g of groupRuns(list, (t) => t.slotCount)) {
            out.push(<Wide key={`h${g.n}-${out.length}`} className="kho-group">{tr('{n} slots', { n: g.n })}</Wide>);
            for (const t of g.items) out.push(<BasicCell key={t.id} t={t} used={usedTemplate === t.id} />);
          }
        }
        return out;
      }
      const ls = libraryLayouts.filter((l) => catOf(l.category) === shownCat);
      const ds = storeDesigns.filter((d) => catOf(d.category) === shownCat);
      const merged = byTier(
        mergeByAdded(ls, ds),
        (e) => e.v.id,
        (e) => e.t,
        (e) => e.v.added,
      );
      for (const e of merged)
        out.push(e.t === 'layout' ? <LayoutCell key={e.v.id} l={e.v} sel={sel} /> : <PageCell key={e.v.id} d={e.v} sel={sel} />);
    } else if (tab === 'typo') {
      const list = byTier(shownTypos.filter((t) => catOf(t.category) === shownCat), (t) => t.id, () => 'typo', (t) => t.added);
      for (const t of list) out.push(<TypoCell key={t.id} t={t} sel={sel} />);
    } else if (tab === 'element') {
      const list = byTier(elements.filter((e) => catOf(e.category) === shownCat), (e) => e.id, () => 'element', (e) => e.added);
      for (const e of list) out.push(<ElementCell key={e.id} e={e} sel={sel} />);
    } else if (tab === 'design') {
      const list = albumDesigns(designs).filter((d) => sizeGroupOf(d) === shownCat);
      if (!list.length) empty(tr('No album templates yet. Press “＋ Save” to keep this album as a template.'));
      for (const d of list) out.push(<TemplateCell key={d.id} d={d} sel={sel} />);
    } else if (tab === 'mine') {
      if (shownCat === 'typo') {
        if (!userTypos.length) empty(tr('No typos yet. Select layers on the page → right-click › Save to Mine.'));
        for (const d of userTypos) out.push(<MineTypoCell key={d.id} d={d} sel={sel} />);
      } else if (shownCat === 'element') {
        if (!userElements.length) empty(tr('No elements yet. Add PNG or PSD files above — a PSD drops in with every layer separate.'));
        for (const e of userElements) out.push(<ElementCell key={e.id} e={e} sel={sel} mine />);
      } else {
        const pages = userPages.filter((d) => d.category === shownCat);
        const layouts = userLayouts.filter((l) => l.category === shownCat);
        if (!pages.length && !layouts.length)
          empty(tr('Nothing here yet. Press “Save template” above the page, or import a PSD built with the Velmar structure (groups image / text / element).'));
        for (const d of pages) out.push(<PageCell key={d.id} d={d} sel={sel} mine />);
        for (const l of layouts) out.push(<LayoutCell key={l.id} l={l} sel={sel} userDelete />);
      }
    } else {
      if (!mockups.length) empty(tr('No mockups in the library yet.'));
      for (const l of mockups)
        out.push(
          <Cell
            key={l.id}
            id={l.id}
            title={tr('{name} · {n} slots', { name: l.name, n: l.slotCount })}
            selected={selectedId === l.id}
            ratio={l.ratioWH}
            onClick={() => {
              setSelectedId(l.id);
              void applyMockup(l);
            }}
          >
            <Thumb src={l.thumbPath ? fileUrl(l.thumbPath) : null} alt={l.name} />
            <BuilderBadge target={layoutTarget(l)} />
          </Cell>,
        );
    }
    return out;
  }, [tab, shownCat, size, onCover, coverPages, usedTemplate, libraryLayouts, storeDesigns, shownTypos, elements, designs, userTypos, userElements, userPages, userLayouts, mockups, byTier, sel, selectedId]);

  const blocks = useMemo(() => blocksOf(cells), [cells]);

  // The first cells at once, then more on each frame until all are there.
  const key = `${tab}|${shownCat}`;
  // Back on a tab or category shown before, the grid starts small again.
  if (shownState.key !== key) setShown({ key, n: FIRST_CELLS });
  const shown = shownState.key === key ? shownState.n : FIRST_CELLS;
  useEffect(() => {
    if (shown >= cells.length) return;
    const f = requestAnimationFrame(() => setShown({ key, n: shown + MORE_CELLS }));
    return () => cancelAnimationFrame(f);
  }, [key, shown, cells.length]);

  // The selected cell comes into the middle of the view.
  useEffect(() => {
    if (!selectedId) return;
    const el = [...(gridRef.current?.querySelectorAll<HTMLElement>('[data-id]') ?? [])].find((c) => c.dataset.id === selectedId);
    el?.scrollIntoView?.({ block: 'center' });
  }, [selectedId, shownCat, tab]);

  // Store items of the tab are fetched ahead.
  useEffect(() => {
    if (!khoEnabled()) return;
    const kind = tab === 'album' ? 'layout' : tab === 'typo' ? 'typo' : tab === 'element' ? 'element' : '';
    if (!kind) return;
    const ids = (kind === 'layout' ? libraryLayouts : kind === 'typo' ? shownTypos : elements).filter((x) => catOf(x.category) === shownCat).map((x) => x.id);
    const list = warmIdsFor(favourites, isKhoId, ids);
    if (list.length) warmKho(kind, list);
  }, [tab, shownCat, favourites, libraryLayouts, shownTypos, elements]);

  // Other areas ask for a tab and category, or drop a layout on a page side.
  useEffect(() => {
    const onTab = (e: Event) => {
      const d = (e as CustomEvent<{ kind?: string; cat?: string }>).detail ?? {};
      if (TABS.some((t) => t.id === d.kind)) setTab(d.kind as LibraryTab);
      setCat(d.cat ?? '');
      setSelectedId(null);
    };
    const onDrop = (e: Event) => {
      const d = (e as CustomEvent<{ id?: string; side?: Side }>).detail ?? {};
      const l = useLibrary.getState().layouts.find((x) => x.id === d.id);
      if (l) void applyLayout(l, d.side);
    };
    window.addEventListener(LIBRARY_TAB_EVENT, onTab);
    window.addEventListener(DROP_LAYOUT_EVENT, onDrop);
    return () => {
      window.removeEventListener(LIBRARY_TAB_EVENT, onTab);
      window.removeEventListener(DROP_LAYOUT_EVENT, onDrop);
    };
  }, []);

  const pickTab = (t: LibraryTab) => {
    setTab(t);
    setSelectedId(null);
  };
  const setSize = (n: number) => {
    const v = clampThumbSize(n);
    setThumbSize(v);
    writeStored(STORAGE_KEYS.libraryThumb, String(v));
  };
  const wheelRow = (e: ReactWheelEvent<HTMLDivElement>) => {
    const el = e.currentTarget;
    if (el.scrollWidth > el.clientWidth && Math.abs(e.deltaY) > Math.abs(e.deltaX)) el.scrollLeft += e.deltaY;
  };

  const chooseElementFolder = async () => {
    const folder = await pickElementFolder();
    if (!folder) return;
    setElementFolderLoading(true);
    try {
      saveElementFolder(folder);
      await loadElementFolder(folder);
    } catch (e) {
      window.alert(tr("Couldn't load the element folder: {err}", { err: errText(e) }));
    } finally {
      setElementFolderLoading(false);
    }
  };
  const runBusy = async (fn: () => Promise<void>) => {
    setBusy(true);
    try {
      await fn();
    } finally {
      setBusy(false);
    }
  };

  const emptyTab =
    tab === 'album' && !libraryLayouts.length && !storeDesigns.length && !size
      ? tr('No layouts yet. Import a pack in ⚙ Settings.')
      : tab === 'typo' && !shownTypos.length
        ? tr('No typos yet. Import a pack in ⚙ Settings.')
        : tab === 'element' && !elements.length
          ? tr('No elements yet. Load a PNG/SVG folder (ribbons, seals, florals…) above.')
          : tab === 'mockup' && !mockups.length
            ? tr('No mockups in the library yet.')
            : null;

  const rows = categoryRows(categories, tab);
  const dropOnGrid =
    tab === 'mine' && shownCat === 'element'
      ? {
          onDragOver: (e: ReactDragEvent) => {
            if (!carriesFiles(e.nativeEvent)) return;
            e.preventDefault();
            claim(e);
            setFileOver(true);
          },
          onDragLeave: () => setFileOver(false),
          onDrop: (e: ReactDragEvent) => {
            if (!carriesFiles(e.nativeEvent)) return;
            e.preventDefault();
            claim(e);
            setFileOver(false);
            const files = [...e.dataTransfer.files];
            void runBusy(async () => {
              // A drop from the file manager brings no file objects here: its paths come from the shell.
              const r = files.length ? await importDroppedElements(files) : await importDroppedElementPaths((await dragPaths()).map((d) => d.path));
              if (r.skipped.length) window.alert(tr('Only PNG files are accepted. Skipped: {files}', { files: r.skipped.join(', ') }));
            });
          },
        }
      : {};

  let actions: ReactNode = null;
  if (tab === 'element' && !elements.length) {
    actions = (
      <button type="button" className="btn" disabled={elementFolderLoading} onClick={() => void chooseElementFolder()}>
        {elementFolderLoading ? tr('Loading…') : '＋ ' + tr('Load element folder')}
      </button>
    );
  } else if (tab === 'design') {
    const picked = designs.find((d) => d.id === selectedId);
    const folder = savedDesignLibrary();
    actions = (
      <>
        <button type="button" className="btn" title={tr('Save album template')} disabled={!hasAlbum} onClick={() => useSaveAlbumTemplate.getState().open()}>
          {tr('Save')}
        </button>
        {picked && svc.applyAlbumTemplateFile && (
          <button type="button" className="btn" title={tr('Apply to this album')} onClick={() => void svc.applyAlbumTemplateFile?.(picked.path)}>
            {tr('Apply')}
          </button>
        )}
        {picked && svc.newFromAlbumTemplate && (
          <button
            type="button"
            className="btn"
            title={tr('Creates a separate .album project from this template (asks where to save it)')}
            onClick={() => void svc.newFromAlbumTemplate?.(picked.path)}
          >
            {tr('New album')}
          </button>
        )}
        {picked && (
          <button
            type="button"
            className="btn"
            title={tr('Delete this template')}
            onClick={() => void (async () => {
              if (await deleteDesign(picked)) setSelectedId(null);
            })()}
          >
            {tr('Delete')}
          </button>
        )}
        <span className="kho-gap" />
        <button type="button" className="btn" title={folder ?? tr('Choose library folder…')} onClick={() => void importDesignLibrary()}>
          {tr('Folder')}
        </button>
      </>
    );
  } else if (tab === 'mine') {
    if (shownCat === 'typo') {
      actions = (
        <button type="button" className="btn" title={tr('Select layers on the page → right-click › Save to Mine.')} disabled={!hasAlbum} onClick={() => useSaveMine.getState().show({ kind: 'typo' })}>
          {tr('Save typo')}
        </button>
      );
    } else if (shownCat === 'element') {
      actions = (
        <>
          <button type="button" className="btn" title="PNG / PSD" disabled={busy} onClick={() => void runBusy(async () => void (await importUserElements()))}>
            {busy ? tr('Loading…') : tr('Upload')}
          </button>
          <button type="button" className="btn" title={tr('Select exactly one element on the page first')} disabled={!hasAlbum} onClick={() => useSaveMine.getState().show({ kind: 'element' })}>
            {tr('Save element')}
          </button>
        </>
      );
    } else if ((LAYOUT_SUBS as readonly string[]).includes(shownCat)) {
      const save = mineSaveLabel(shownCat);
      actions = (
        <>
          <button
            type="button"
            className="btn"
            title={tr('PSD built with the Velmar structure: groups image / text / element')}
            disabled={busy}
            onClick={() =>
              void runBusy(async () => {
                const r = await importUserLayoutPsd(shownCat);
                if (r.errors.length) window.alert(r.errors.join('\n'));
              })
            }
          >
            {busy ? tr('Converting PSD…') : tr('Upload')}
          </button>
          <button type="button" className="btn" title={save.title} disabled={!hasAlbum} onClick={() => useSaveMine.getState().show({ kind: 'layout', sub: shownCat })}>
            {save.label}
          </button>
        </>
      );
    }
  }

  return (
    <div className="kho-panel" data-tab={tab}>
      <div className="kho-tabs" role="tablist">
        {TABS.map((t) => (
          <button key={t.id} type="button" role="tab" aria-selected={tab === t.id} className={tab === t.id ? 'kho-tab on' : 'kho-tab'} onClick={() => pickTab(t.id)}>
            {tr(t.label)}
          </button>
        ))}
      </div>
      {tab === 'mine' && <StudioLogoStrip />}
      {emptyTab ? (
        <>
          {actions && <div className="kho-actions">{actions}</div>}
          <div className="kho-empty">{emptyTab}</div>
        </>
      ) : (
        <>
          {rows.map((row, i) => (
            <div key={i} className="kho-cats" onWheel={wheelRow}>
              {row.map((c) => (
                <button
                  key={c}
                  type="button"
                  className={c === shownCat ? 'kho-cat on' : 'kho-cat'}
                  data-cat={c}
                  title={categoryTitle(c, tr)}
                  onClick={() => {
                    setCat(c);
                    setSelectedId(null);
                  }}
                >
                  {categoryLabel(c, tab, tr)}
                </button>
              ))}
            </div>
          ))}
          <div className="kho-tools">
            {actions && <div className="kho-actions">{actions}</div>}
            <div className="kho-size">
              <button type="button" className="btn icon" title={tr('Smaller thumbnails')} onClick={() => setSize(thumbSize - 1)}>
                −
              </button>
              <input type="range" min={1} max={6} step={1} value={thumbSize} title={tr('Thumbnail size')} onChange={(e) => setSize(Number(e.target.value))} />
              <button type="button" className="btn icon" title={tr('Larger thumbnails')} onClick={() => setSize(thumbSize + 1)}>
                +
              </button>
            </div>
          </div>
          <SpanContext.Provider value={spans}>
            <div
              ref={gridRef}
              className={fileOver ? 'kho-grid file-over' : 'kho-grid'}
              style={{ ['--kho-cols' as string]: String(gridColumns(thumbSize)) }}
              {...dropOnGrid}
            >
              {tab === 'mine' && shownCat === 'element' && (
                <Wide className="kho-drop">{fileOver ? tr('Drop to add') : tr('Drag PNG files here to add elements')}</Wide>
              )}
              {blocks.map((b, i) => {
                const n = Math.min(b.length, shown - i * BLOCK_CELLS);
                return n > 0 ? <Block key={i} cells={b} n={n} /> : null;
              })}
            </div>
          </SpanContext.Provider>
        </>
      )}
    </div>
  );
}
