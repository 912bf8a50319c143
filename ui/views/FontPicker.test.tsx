// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { useAlbum } from '../stores/album/albumStore';
import type { Spread } from '../model/document/types';
import { translateUi } from '../i18n';
import { setInvokeForTests } from '../platform/bridge';
import { useFontSearch } from '../stores/fonts/dialogs';
import { FontPicker } from './FontPicker';
import { resetKhoFonts, setKhoFontCatalog } from '../stores/fonts/kho';
import { NumberField } from './NumberField';
import { resetFontRegistry, setFontEnvironment } from '../stores/fonts/registry';
import { useFontIndex } from '../stores/fonts/store';
import { entry, fakeCore, fakeFontEnvironment, loadedFrom, type CoreCall } from '../stores/fonts/testing';
import type { ScannedFont } from '../model/fonts/types';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLElement;
let calls: CoreCall[];
let fake: ReturnType<typeof fakeFontEnvironment>;

/** Observers the rows made, so a test can say which rows scrolled into view. */
const observers: Array<{ el: Element; fire(): void; gone: boolean }> = [];

beforeEach(() => {
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  fake = fakeFontEnvironment();
  setFontEnvironment(fake.env);
  localStorage.clear();
  observers.length = 0;
  vi.stubGlobal(
    'IntersectionObserver',
    class {
      constructor(private cb: (e: Array<{ isIntersecting: boolean }>) => void) {}
      observe(el: Element) {
        const o = { el, gone: false, fire: () => !o.gone && this.cb([{ isIntersecting: true }]) };
        observers.push(o);
        this.items.push(o);
      }
      items: Array<{ gone: boolean }> = [];
      disconnect() {
        for (const o of this.items) o.gone = true;
      }
    },
  );
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
  setInvokeForTests(null);
  setFontEnvironment(null);
  resetFontRegistry();
  resetKhoFonts();
  useFontIndex.setState({ index: [], fonts: [] });
  useAlbum.setState({ spreads: [], previewFont: null });
  useFontSearch.setState({ font: null, mounted: false });
  vi.unstubAllGlobals();
});

const flush = () => act(async () => void (await new Promise((r) => setTimeout(r, 0))));
const $ = (sel: string) => host.querySelector(sel) as HTMLElement | null;
const $$ = (sel: string) => [...host.querySelectorAll(sel)] as HTMLElement[];
const rowNames = () => $$('.fp-row').map((r) => r.dataset.font);
const click = (el: Element | null) => act(() => void (el as HTMLElement).click());
const hover = (el: Element) => act(() => void el.dispatchEvent(new MouseEvent('mouseover', { bubbles: true })));

function indexOf(n: number, prefix = 'Family'): ScannedFont[] {
  return Array.from({ length: n }, (_, i) => entry(`${prefix} ${String(i).padStart(3, '0')}`, `${prefix}${i}-Regular`));
}

function show(value: string, index: ScannedFont[], onPick = vi.fn()) {
  useFontIndex.setState({ index });
  calls = fakeCore({ load_fonts: (a) => (a.paths as string[]).map((p) => loadedFrom(index, p)) });
  act(() => root.render(<FontPicker value={value} onPick={onPick} />));
  return onPick;
}

const spreadWith = (font: string): Spread =>
  ({ id: 's', templateId: '', imageIds: [], transforms: {}, textEdits: {}, addedTexts: [{ id: 'a', content: 'Chào bạn', sizeFrac: 0.05, x: 0, y: 0, font }] }) as Spread;

describe('FontPicker', () => {
  test('the button shows the font, set in it; the drop-down lists the index families with their samples', () => {
    show('Lato', [entry('Lato', 'Lato-Regular'), entry('Abel', 'Abel-Regular')]);
    expect($('.fp-current-name')!.textContent).toBe('Lato');
    expect($('.fp-current-name')!.style.font).toContain('Lato');
    expect($('.fp-missing')).toBeNull();
    click($('.fp-current'));
    expect(rowNames()).toEqual(['Abel', 'Lato']);
    expect($('.fp-foot')!.textContent).toBe(translateUi('{n} fonts in the library', { n: 2 }));
  });

  test('a font that is neither installed nor in the store is marked missing, with a suggestion from what is installed', () => {
    const onPick = show('Wedding Script Pro', [entry('Great Vibes', 'GreatVibes-Regular')]);
    expect($('.fp-current-name')!.textContent).toBe('⚠ [Wedding Script Pro]');
    expect($('.fp-current-name')!.style.font).toBe('');
    expect($('.fp-current')!.title).toBe(translateUi('Missing font "{name}" — using a fallback', { name: 'Wedding Script Pro' }));
    expect($('.fp-suggest b')!.textContent).toBe('Great Vibes');
    // The font search dialog is not in the window: no button for it.
    expect($('.fp-search-online')).toBeNull();
    click($('.fp-use'));
    expect(onPick).toHaveBeenCalledWith('Great Vibes');
  });

  test('a font the store serves as the font itself is not missing; a stand-in shows the store note', () => {
    setKhoFontCatalog({
      version: '1',
      names: { 'SVN-Gotham': { file: 'M.ttf', status: 'CÓ' }, Old: { file: 'Montserrat-Regular.ttf', status: 'THIẾU' } },
      lookup: {},
      files: [],
    });
    show('SVN-Gotham', [entry('Lato', 'Lato-Regular')]);
    expect($('.fp-missing')).toBeNull();
    act(() => root.render(<FontPicker value="Old" onPick={() => {}} />));
    expect($('.fp-note')!.textContent).toBe(translateUi("Substitute font: {file} (the original font isn't in the Velmar library)", { file: 'Montserrat-Regular' }));
  });

  test('Search opens the font search dialog with a sample of the album in that font, when the dialog is in the window', () => {
    useFontSearch.setState({ mounted: true });
    useAlbum.setState({ spreads: [spreadWith('Gone Font')], currentIndex: 0 });
    show('Gone Font', [entry('Lato', 'Lato-Regular')]);
    click($('.fp-search-online'));
    expect(useFontSearch.getState()).toMatchObject({ font: 'Gone Font', sample: 'Chào bạn' });
  });

  test('rows load when they come into view or are hovered, each at most once; hovering previews the font', async () => {
    show('', indexOf(3));
    click($('.fp-current'));
    expect(calls).toEqual([]);
    observers[0]!.fire();
    const row1 = $$('.fp-row')[1]!;
    hover(row1);
    hover(row1);
    hover($$('.fp-row')[1]!);
    await flush();
    expect(calls.map((c) => c.args.paths)).toEqual([['/fonts/Family0-Regular.ttf'], ['/fonts/Family1-Regular.ttf']]);
    expect(useAlbum.getState().previewFont).toBe('Family 001');
    expect(fake.families().sort()).toEqual(['Family 000', 'Family 001', 'Family0-Regular', 'Family1-Regular']);
    expect(useFontIndex.getState().fonts.map((f) => f.family)).toEqual(['Family 000', 'Family 001']);
    act(() => void $('.fp-list')!.dispatchEvent(new MouseEvent('mouseout', { bubbles: true, relatedTarget: document.body })));
    expect(useAlbum.getState().previewFont).toBeNull();
  });

  test('choosing a row loads it, clears the preview, calls onPick and closes', async () => {
    const onPick = show('', indexOf(2));
    click($('.fp-current'));
    hover($$('.fp-row')[0]!);
    click($$('.fp-row')[1]!);
    await flush();
    expect(onPick).toHaveBeenCalledWith('Family 001');
    expect(useAlbum.getState().previewFont).toBeNull();
    expect($('.fp-drop')).toBeNull();
  });

  test('120 rows first, 120 more near the end of the list, back to 120 when the category changes', () => {
    show('', indexOf(300));
    click($('.fp-current'));
    expect($$('.fp-row')).toHaveLength(120);
    expect($('.fp-foot')!.textContent).toBe(translateUi('Showing {shown}/{total} — scroll to load more', { shown: 120, total: 300 }));
    const list = $('.fp-list')!;
    Object.defineProperties(list, { scrollHeight: { value: 4000 }, clientHeight: { value: 400 }, scrollTop: { value: 3500, writable: true } });
    act(() => void list.dispatchEvent(new Event('scroll')));
    expect($$('.fp-row')).toHaveLength(240);
    click($$('.fp-cat')[2]!);
    click($$('.fp-cat')[0]!);
    expect($$('.fp-row')).toHaveLength(120);
  });

  test('typing filters across all pages; a row star toggles a favourite without choosing it', () => {
    const onPick = show('', [...indexOf(200), entry('Montserrat', 'Montserrat-Regular')]);
    click($('.fp-current'));
    act(() => {
      const input = $('.fp-search') as HTMLInputElement;
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
      set.call(input, 'MONT');
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    expect(rowNames()).toEqual(['Montserrat']);
    expect($('.fp-foot')!.textContent).toBe(translateUi('{n} fonts matched', { n: 1 }));
    click($('.fp-row-star'));
    expect(onPick).not.toHaveBeenCalled();
    expect(JSON.parse(localStorage.getItem('pagemora2.favFonts')!)).toContain('Montserrat');
  });

  test('the star of the button is disabled without a font and toggles the current one', () => {
    show('', indexOf(1));
    expect(($('.fp-star') as HTMLButtonElement).disabled).toBe(true);
    act(() => root.render(<FontPicker value="Family 000" onPick={() => {}} />));
    expect($('.fp-star')!.textContent).toBe('☆');
    click($('.fp-star'));
    expect($('.fp-star')!.textContent).toBe('★');
    expect($('.fp-star')!.title).toBe(translateUi('Remove from starred'));
  });
});

describe('NumberField', () => {
  function field(value: number, onChange = vi.fn()) {
    act(() => root.render(<NumberField icon="T" title="Size" value={value} min={10} max={400} step={1} suffix="pt" onChange={onChange} />));
    return { input: $('input') as HTMLInputElement, onChange };
  }
  const type = (input: HTMLInputElement, text: string) =>
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, text);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });

  test('a number in range applies at once; one out of range only when the field is left, clamped', () => {
    const { input, onChange } = field(12);
    type(input, '250');
    expect(onChange).toHaveBeenLastCalledWith(250);
    onChange.mockClear();
    type(input, '5');
    expect(onChange).not.toHaveBeenCalled();
    expect(input.value).toBe('5');
    act(() => void input.dispatchEvent(new FocusEvent('focusout', { bubbles: true })));
    expect(onChange).toHaveBeenLastCalledWith(10);
    expect(input.value).toBe('12');
  });

  test('Enter commits; text that is no number applies nothing and the value shows again', () => {
    const { input, onChange } = field(12.3456);
    expect(input.value).toBe('12.35');
    type(input, 'abc');
    act(() => void input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));
    expect(onChange).not.toHaveBeenCalled();
    expect(input.value).toBe('12.35');
    type(input, '999');
    act(() => void input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));
    expect(onChange).toHaveBeenLastCalledWith(400);
  });

  test('a value that is not a finite number shows as 0', () => {
    expect(field(NaN).input.value).toBe('0');
  });
});
