// What the AI panel shows and hands on, as plain functions: the texts an
// option is applied with once a suggested title is chosen, the notes after
// applying, the suggest button's label, the Find-font messages, and which
// dropped files count as a sample. The panel (AiPanel.tsx) only wires these
// to its state and the album.
import { translateUi } from '../i18n';
import type { FillOption, PromptBlock, SpaceOption, TextSlot } from './types';

export const TITLE_ROLE = 'tieu_de';

/** Index of the page's title block (the first with the title role), or -1. */
export function titleBlockIndex(blocks: readonly PromptBlock[]): number {
  return blocks.findIndex((b) => b.vai_tro === TITLE_ROLE);
}

/** The texts of an Edit-text option, the chosen title in the title block (upper-cased for an upper-case slot). */
export function fillTexts(option: FillOption, blocks: readonly PromptBlock[], slots: readonly TextSlot[], title: string | null): string[] {
  const at = title ? titleBlockIndex(blocks) : -1;
  return option.blocks.map((b, j) => (j === at && title ? (slots[j]?.upper ? title.toUpperCase() : title) : b.text));
}

/** The texts of a Text-ideas option: the user's edit, else the chosen title on a title line, else the suggestion. */
export function spaceTexts(option: SpaceOption, edited: Readonly<Record<number, string>>, title: string | null): string[] {
  return option.blocks.map((b, i) => {
    if (Object.prototype.hasOwnProperty.call(edited, i)) return edited[i]!;
    if (title && b.role === TITLE_ROLE) return title;
    return b.text;
  });
}

export function suggestLabel(busy: boolean, shownHere: boolean): string {
  if (busy) return translateUi('AI is writing…');
  return translateUi(shownHere ? 'Suggest again' : 'Suggest');
}

export function appliedNote(applied: number, shrunk: number): string {
  return shrunk > 0
    ? translateUi('Applied {n} text boxes ({k} shrunk to fit).', { n: applied, k: shrunk })
    : translateUi('Applied {n} text boxes.', { n: applied });
}

export function addedNote(r: { n: number; moved: boolean; blocked: boolean }): string {
  if (r.n === 0) return translateUi('Tick at least one line to add.');
  const head = translateUi('Added {n} text blocks.', { n: r.n });
  if (r.moved) return `${head} ${translateUi('Moved up / down to keep clear of faces.')}`;
  if (r.blocked) return `${head} ${translateUi('It may cover a person — check the position.')}`;
  return head;
}

/** The message after a found font was used from the AI panel. */
export function usedFontNote(family: string, installed: boolean, applied: number): string {
  if (applied > 0)
    return installed
      ? translateUi('Installed {f} and applied to {n} selected text layers (Ctrl+Z to undo).', { f: family, n: applied })
      : translateUi('Applied {f} to {n} selected text layers (Ctrl+Z to undo).', { f: family, n: applied });
  return installed
    ? translateUi('Installed {f} — select a text layer to use it.', { f: family })
    : translateUi('{f} is already available — select a text layer to use it.', { f: family });
}

const SAMPLE_NAME = /\.(jpe?g|png|webp)$/i;

/** The dropped files that can be a sample design: images by type or by name. */
export function sampleFiles<F extends { type?: string; name: string }>(files: readonly F[]): F[] {
  return files.filter((f) => (f.type ?? '').startsWith('image/') || SAMPLE_NAME.test(f.name));
}

/** A dropped path that can be a sample design, by its name. */
export const isSamplePath = (path: string): boolean => SAMPLE_NAME.test(path);

/** Rows of a text area for a line: 1 to 4 by its line count. */
export const textRows = (text: string) => Math.min(4, Math.max(1, text.split('\n').length));
