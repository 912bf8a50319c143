// useAlbum: the one store of the album being edited. Every change passes the
// update rule, which keeps spreads consistent; actions never change objects
// in place, so unchanged spreads, lists and maps keep their identity.
//
// The state and what slices are given live in store/state.ts; the actions
// live in one slice per concern under store/, each with its interface:
//   documentActions  the album as a whole: settings, size, new, open, designs
//   photoActions     photo records, tray selection, ratings and labels
//   spreadActions    filling frames, layouts, spreads, spacing, backgrounds
//   selectionActions the current spread, single and multiple selection
//   layerActions     moving, aligning, stacking, looks, locks, groups, merges
//   textActions      typos, elements and texts
//   clipboardActions the layer clipboard
//   viewActions      plain setters of view, progress and tool values
import { create } from 'zustand';
import { clipboardActions, type ClipboardActions } from './store/clipboardActions';
import { documentActions, type DocumentActions } from './store/documentActions';
import { layerActions, type LayerActions } from './store/layerActions';
import { photoActions, type PhotoActions } from './store/photoActions';
import { selectionActions, type SelectionActions } from './store/selectionActions';
import { spreadActions, type SpreadActions } from './store/spreadActions';
import { initialAlbumData, type AlbumData, type StoreContext, type UpdateOptions } from './store/state';
import { textActions, type TextActions } from './store/textActions';
import { applyUpdateRule } from './store/updateRule';
import { viewActions, type ViewActions } from './store/viewActions';

export { applyUpdateRule, initialAlbumData };
export type { AlbumData, UpdateOptions };
export type { CreateOptions } from './store/documentActions';
export type { Loupe } from './store/state';

export type AlbumActions = DocumentActions &
  PhotoActions &
  SpreadActions &
  SelectionActions &
  LayerActions &
  TextActions &
  ClipboardActions &
  ViewActions;

export type AlbumState = AlbumData & AlbumActions;

export const useAlbum = create<AlbumState>()((set, get) => {
  const ctx: StoreContext = {
    get,
    set: (partial) => set(partial),
    /** Runs one action through the update rule; nothing happens for an empty change. */
    update: (fn, opts) => {
      const s = get();
      const partial = fn(s);
      if (!partial) return;
      set(applyUpdateRule(s, partial, opts));
    },
  };
  return {
    ...initialAlbumData(),
    ...documentActions(ctx),
    ...photoActions(ctx),
    ...spreadActions(ctx),
    ...selectionActions(ctx),
    ...layerActions(ctx),
    ...textActions(ctx),
    ...clipboardActions(ctx),
    ...viewActions(ctx),
  };
});
