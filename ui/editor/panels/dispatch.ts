// Which panel the properties panel shows for the selection, the note above
// a locked layer, and the counts of the group panel.
import { isKind } from '../../model/document/layerKey';
import type { LayerLock, SelectedText } from '../../model/document/types';

export type PanelKind = 'pickText' | 'group' | 'typo' | 'element' | 'text' | 'photo' | 'emptyFrame' | 'frame' | 'layout';

export interface DispatchInput {
  multiSel: readonly string[];
  selectedSlot: number | null;
  selectedText: SelectedText | null;
  selectedTypo: string | null;
  selectedElement: string | null;
  /** Layout mode: the spread itself is selected. */
  spreadSelected: boolean;
  /** Whether the selected frame holds a photo. */
  framePhoto: boolean;
  /** The panel is shown in its text view. */
  textView?: boolean;
}

/** The panel for the selection, in the order the selection is looked at. */
export function panelFor(s: DispatchInput): PanelKind {
  if (s.textView && !s.selectedText) return 'pickText';
  if (s.multiSel.length >= 2) return 'group';
  if (s.selectedTypo) return 'typo';
  if (s.selectedElement) return 'element';
  if (s.selectedText) return 'text';
  if (s.selectedSlot !== null) {
    if (s.spreadSelected) return 'frame';
    return s.framePhoto ? 'photo' : 'emptyFrame';
  }
  return 'layout';
}

/** The lock note of a single selected layer: its text, and whether the panel below is disabled. */
export function lockNote(lock: LayerLock | undefined): { text: string; disabled: boolean } | null {
  if (!lock) return null;
  if (lock.all) return { text: 'This layer is fully locked.', disabled: true };
  if (lock.position && lock.content) return { text: "This layer's position and content are locked.", disabled: true };
  if (lock.position) return { text: "This layer's position is locked — it can't be moved or resized.", disabled: false };
  if (lock.content) return { text: "This layer's content is locked — photo, crop, colours and text can't change.", disabled: true };
  return null;
}

export interface GroupCounts {
  photos: number;
  texts: number;
  typos: number;
  elements: number;
}

export function groupCounts(keys: readonly string[]): GroupCounts {
  const n = (f: (k: string) => boolean) => keys.filter(f).length;
  return {
    photos: n((k) => isKind(k, 'frame')),
    texts: n((k) => isKind(k, 'layoutText') || isKind(k, 'addedText')),
    typos: n((k) => isKind(k, 'typo')),
    elements: n((k) => isKind(k, 'element')),
  };
}

/** The group panel's count line: "Photos: 2 · Texts: 1", kinds with none left out. */
export function groupCountLine(c: GroupCounts, t: (s: string) => string): string {
  return [
    c.photos > 0 ? `${t('Photos:')} ${c.photos}` : '',
    c.texts > 0 ? `${t('Texts:')} ${c.texts}` : '',
    c.typos > 0 ? `${t('Typos:')} ${c.typos}` : '',
  ]
    .filter(Boolean)
    .join(' · ');
}

/** Points of a fraction of the page height. */
export const fracToPt = (frac: number, pageHpt: number) => Math.round(frac * pageHpt);
/** The album page height in points (0 when unknown). */
export const pageHeightPt = (pageHcm: number | null | undefined) => (pageHcm && pageHcm > 0 ? (pageHcm * 72) / 2.54 : 0);
