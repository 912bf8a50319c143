// FontPicker: the font of the selected text. The button shows the current
// font (marked when it is not installed) with its star and the font-finding
// buttons; the drop-down lists every font the window knows, filtered,
// paged, loading each file only when its row comes into view, and
// previewing the hovered font on the selection.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useAlbum } from '../stores/album/albumStore';
import { cssFont } from '../model/text';
import { translateUi } from '../i18n';
import { core } from '../commands/commands';
import { albumFontNames, sampleTextFor } from '../stores/fonts/albumNames';
import { useFontImage, useFontSearch } from '../stores/fonts/dialogs';
import { khoFontNote, suggestFont } from '../stores/fonts/kho';
import { missingAmong, readFont, registerLoadedFont } from '../stores/fonts/loading';
import {
  filterRows,
  PICKER_PAGE,
  PICKER_PAGE_EDGE,
  pickerRows,
  readFavourites,
  vietnameseFamilies,
  writeFavourites,
  type PickerCategory,
  type PickerRow,
} from '../stores/fonts/pickerList';
import { useKhoFontsVersion } from '../stores/fonts/registry';
import { useFontIndex } from '../stores/fonts/store';

export interface FontPickerProps {
  /** The current font name; empty for the default font. */
  value: string;
  onPick(font: string): void;
}

const CATEGORIES: ReadonlyArray<readonly [PickerCategory, string]> = [
  ['all', 'All'],
  ['hand', 'Handwriting'],
  ['serif', 'Serif'],
  ['sans', 'Sans-serif'],
  ['vn', 'Vietnamese'],
];

const COPIED_MS = 1500;

/** Loads a row's file once per picker: the same promise answers every later ask. */
function useRowLoader() {
  const addFonts = useFontIndex((s) => s.addFonts);
  const started = useRef(new Map<string, Promise<void>>());
  return useCallback(
    (row: PickerRow): Promise<void> => {
      if (row.loaded || !row.path) return Promise.resolve();
      let p = started.current.get(row.name);
      if (!p) {
        p = (async () => {
          try {
            const answered = await core.load_fonts({ paths: [row.path!] });
            for (const rec of answered) {
              const font = readFont(rec);
              if (!font) continue;
              await registerLoadedFont(font);
              addFonts([font]);
            }
          } catch {
            // left unloaded; this picker does not try again
          }
        })();
        started.current.set(row.name, p);
      }
      return p;
    },
    [addFonts],
  );
}

export function FontPicker({ value, onPick }: FontPickerProps) {
  const fonts = useFontIndex((s) => s.fonts);
  const index = useFontIndex((s) => s.index);
  const khoVersion = useKhoFontsVersion((s) => s.v);
  const spreads = useAlbum((s) => s.spreads);
  const setPreviewFont = useAlbum((s) => s.setPreviewFont);
  const searchMounted = useFontSearch((s) => s.mounted);
  const imageMounted = useFontImage((s) => s.mounted);

  const [favourites, setFavourites] = useState<string[]>(() => readFavourites());
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState('');
  const [category, setCategory] = useState<PickerCategory>('all');
  const [favouritesOnly, setFavouritesOnly] = useState(false);
  const [shown, setShown] = useState(PICKER_PAGE);
  const [choosing, setChoosing] = useState(false);
  const [copied, setCopied] = useState(false);
  const loadRow = useRowLoader();

  // Before the first scan nothing counts as missing: the index is not known yet.
  const valueMissing = useMemo(() => !!value && index.length > 0 && missingAmong([value], index).length > 0, [value, index, khoVersion]); // eslint-disable-line react-hooks/exhaustive-deps -- a font pack's change changes what is missing
  const rows = useMemo(
    () =>
      pickerRows({
        missing: index.length ? missingAmong(albumFontNames(spreads), index) : [],
        value,
        valueMissing,
        fonts,
        index,
        favourites,
      }),
    [spreads, index, value, valueMissing, fonts, favourites, khoVersion], // eslint-disable-line react-hooks/exhaustive-deps -- as above
  );
  const vietnamese = useMemo(() => vietnameseFamilies(index), [index]);
  const filtered = useMemo(
    () => filterRows(rows, { favouritesOnly, favourites, category, search, vietnamese }),
    [rows, favouritesOnly, favourites, category, search, vietnamese],
  );
  const suggestion = useMemo(
    () => (valueMissing ? suggestFont(value, (f) => missingAmong([f], index).length === 0) : null),
    [valueMissing, value, index, khoVersion], // eslint-disable-line react-hooks/exhaustive-deps -- as above
  );

  useEffect(() => setShown(PICKER_PAGE), [category, search, open]);
  useEffect(() => () => setPreviewFont(null), [setPreviewFont]);
  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(t);
  }, [copied]);

  const toggleFavourite = (name: string) => {
    setFavourites((list) => {
      const next = list.includes(name) ? list.filter((n) => n !== name) : [...list, name];
      writeFavourites(next);
      return next;
    });
  };
  const close = () => {
    setOpen(false);
    setPreviewFont(null);
  };
  const preview = (row: PickerRow) => {
    void loadRow(row);
    setPreviewFont(row.name);
  };
  const choose = async (row: PickerRow) => {
    setChoosing(true);
    await loadRow(row);
    setChoosing(false);
    setPreviewFont(null);
    onPick(row.name);
    setOpen(false);
    setSearch('');
  };
  const onScroll = (el: HTMLDivElement) => {
    if (el.scrollTop + el.clientHeight >= el.scrollHeight - PICKER_PAGE_EDGE && shown < filtered.length) setShown((n) => n + PICKER_PAGE);
  };

  const isFavourite = !!value && favourites.includes(value);
  const note = valueMissing ? khoFontNote(value) : null;
  const visible = filtered.slice(0, shown);

  return (
    <div className="fp">
      <div className="fp-bar">
        <button
          type="button"
          className={'fp-current' + (valueMissing ? ' missing' : '')}
          title={valueMissing ? translateUi('Missing font "{name}" — using a fallback', { name: value }) : value}
          onClick={() => (open ? close() : setOpen(true))}
        >
          <span className="fp-current-name" style={value && !valueMissing ? { font: cssFont(value, 13) } : undefined}>
            {!value ? translateUi('(default)') : valueMissing ? `⚠ [${value}]` : value}
          </span>
          <span className="fp-caret">▾</span>
        </button>
        <button
          type="button"
          className={'btn icon fp-star' + (isFavourite ? ' on' : '')}
          disabled={!value}
          title={isFavourite ? translateUi('Remove from starred') : translateUi('Star this font')}
          onClick={() => toggleFavourite(value)}
        >
          {isFavourite ? '★' : '☆'}
        </button>
        {imageMounted && (
          <button type="button" className="btn fp-image" title={translateUi('Find font from image (AI)')} onClick={() => useFontImage.getState().show(onPick)}>
            {translateUi('From image')}
          </button>
        )}
      </div>

      {valueMissing && (
        <div className="fp-missing">
          {suggestion && (
            <div className="fp-suggest">
              <span>{translateUi('Suggested replacement:')} </span>
              <b style={{ font: cssFont(suggestion.font, 13) }}>{suggestion.font}</b>
              {suggestion.why ? <span className="fp-why">{' — ' + suggestion.why}</span> : null}
              <button type="button" className="btn primary fp-use" onClick={() => onPick(suggestion.font)}>
                {translateUi('Use this font')}
              </button>
            </div>
          )}
          {note && <div className="fp-note">{note}</div>}
          <div className="fp-install">
            <span>{'⚠ ' + translateUi('Font not installed — copy the name to find & install it:')}</span>
            <code className="fp-name" onClick={(e) => window.getSelection()?.selectAllChildren(e.currentTarget)}>
              {value}
            </code>
            <button
              type="button"
              className="btn fp-copy"
              onClick={() => {
                void navigator.clipboard?.writeText(value).then(() => setCopied(true), () => {});
              }}
            >
              {copied ? translateUi('Copied ✓') : translateUi('Copy')}
            </button>
            {searchMounted && (
              <button
                type="button"
                className="btn fp-search-online"
                title={translateUi('AI finds this font or the closest free fonts online — install with one click')}
                onClick={() => useFontSearch.getState().show(value, sampleTextFor(value))}
              >
                {translateUi('Search')}
              </button>
            )}
          </div>
        </div>
      )}

      {open && (
        <>
          <div className="fp-backdrop" onClick={close} />
          <div className="fp-drop" role="dialog">
            <div className="fp-head">
              <input
                className="fp-search"
                autoFocus
                placeholder={translateUi('Search library…')}
                value={search}
                onChange={(e) => setSearch(e.target.value)}
              />
              <button
                type="button"
                className={'btn icon fp-favonly' + (favouritesOnly ? ' on' : '')}
                title={favouritesOnly ? translateUi('Show every font') : translateUi('Show starred fonts only')}
                onClick={() => setFavouritesOnly((v) => !v)}
              >
                ★
              </button>
            </div>
            <div className="fp-cats">
              {CATEGORIES.map(([id, label]) => (
                <button key={id} type="button" className={'fp-cat' + (category === id ? ' on' : '')} onClick={() => setCategory(id)}>
                  {translateUi(label)}
                </button>
              ))}
            </div>
            <div className="fp-list" role="listbox" onScroll={(e) => onScroll(e.currentTarget)} onMouseLeave={() => setPreviewFont(null)}>
              {visible.map((row) => (
                <FontRow
                  key={row.name}
                  row={row}
                  favourite={favourites.includes(row.name)}
                  onSeen={() => void loadRow(row)}
                  onPreview={() => preview(row)}
                  onChoose={() => void choose(row)}
                  onStar={() => toggleFavourite(row.name)}
                />
              ))}
            </div>
            <div className="fp-foot">
              {filtered.length === 0
                ? translateUi('No fonts')
                : choosing
                  ? translateUi('Loading fonts…')
                  : shown < filtered.length
                    ? translateUi('Showing {shown}/{total} — scroll to load more', { shown, total: filtered.length })
                    : search.trim()
                      ? translateUi('{n} fonts matched', { n: filtered.length })
                      : translateUi('{n} fonts in the library', { n: filtered.length })}
            </div>
          </div>
        </>
      )}
    </div>
  );
}

interface FontRowProps {
  row: PickerRow;
  favourite: boolean;
  onSeen(): void;
  onPreview(): void;
  onChoose(): void;
  onStar(): void;
}

function FontRow({ row, favourite, onSeen, onPreview, onChoose, onStar }: FontRowProps) {
  const ref = useRef<HTMLDivElement>(null);
  const seen = useRef(onSeen);
  seen.current = onSeen;
  const needsLoad = !row.loaded && !!row.path;
  useEffect(() => {
    const el = ref.current;
    if (!el || !needsLoad || typeof IntersectionObserver === 'undefined') return;
    // One observer per row, gone after the row was first seen.
    const io = new IntersectionObserver((entries) => {
      if (!entries.some((e) => e.isIntersecting)) return;
      io.disconnect();
      seen.current();
    });
    io.observe(el);
    return () => io.disconnect();
  }, [needsLoad]);

  return (
    <div
      ref={ref}
      className={'fp-row' + (row.missing ? ' missing' : '')}
      role="option"
      aria-selected={false}
      tabIndex={0}
      data-font={row.name}
      onMouseEnter={onPreview}
      onFocus={onPreview}
      onClick={onChoose}
      onKeyDown={(e) => {
        if (e.key === 'Enter') onChoose();
      }}
    >
      <button
        type="button"
        className={'fp-row-star' + (favourite ? ' on' : '')}
        tabIndex={-1}
        onClick={(e) => {
          e.stopPropagation();
          onStar();
        }}
      >
        {favourite ? '★' : '☆'}
      </button>
      <span className="fp-row-name">{row.missing ? `⚠ [${row.name}]` : row.name}</span>
      {row.missing ? (
        <span className="fp-tag">{translateUi('missing')}</span>
      ) : (
        <span className="fp-sample" style={{ font: cssFont(row.name, 15) }}>
          {translateUi('Sample')}
        </span>
      )}
    </div>
  );
}
