// A new text at the default place (key T, the layers panel's text layer,
// the text tab): on a two-page spread 0.4 of the width, centred on the
// right page; on one page 0.8 wide and centred; below any new texts already
// standing at that edge. The inline editor takes it from the window event.
import type { AlbumState } from '../../stores/album/albumStore';
import { pagesOf } from '../../model/document/model';
import type { AddedText } from '../../model/document/types';
import { getTemplate } from '../../model/templates/model';
import { translateUi } from '../../i18n';

export const EDIT_TEXT_EVENT = 'pagemora:edit-text';

/** Asks the side panel for its tab of the layer being edited ("layout"). */
export const EDIT_TAB_EVENT = 'pagemora:edit-tab';

/** The place of a new text: x, y and box width as fractions of the stage. */
export function defaultTextPlace(pages: number, texts: readonly Pick<AddedText, 'x' | 'y'>[]): { x: number; y: number; boxW: number } {
  const boxW = pages >= 2 ? 0.4 : 0.8;
  const x = (pages >= 2 ? 0.75 : 0.5) - boxW / 2;
  const below = texts.filter((t) => Math.abs(t.x - x) <= 0.01 && t.y >= 0.45).length;
  return { x, y: Math.min(0.9, 0.45 + 0.05 * below), boxW };
}

export function addTextAtDefault(
  get: () => AlbumState,
  win: Pick<Window, 'requestAnimationFrame' | 'dispatchEvent'> | null = typeof window === 'undefined' ? null : window,
): void {
  const s = get();
  const spread = s.spreads[s.currentIndex];
  if (!spread || !s.size) return;
  const pages = pagesOf(spread, getTemplate(spread.templateId)?.ratioWH, s.size);
  s.addText({ content: translateUi('New text'), font: '', color: '#222222', sizeFrac: 0.035, ...defaultTextPlace(pages, spread.addedTexts) });
  const sel = get().selectedText;
  if (sel?.kind === 'added' && win) win.requestAnimationFrame(() => win.dispatchEvent(new CustomEvent(EDIT_TEXT_EVENT, { detail: sel.id })));
}
