/** A photo record as the core makes it on import. */
import type { ImageMeta } from '../document/types';
export type { ImageMeta };

/** One progress record of an import, in the order the core sends them. */
export type ImportEvent =
  | { kind: 'started'; total: number }
  | ({ kind: 'image' } & ImageMeta)
  | { kind: 'failed'; path: string; error: string }
  | { kind: 'done'; ok: number; failed: number };

/** A file the drag pasteboard knows for the last drop. */
export interface DragItem {
  path: string;
  size: number;
}

/** What a dropped browser file must offer. */
export type DroppedFile = Blob & { readonly name: string; readonly size: number; readonly type: string };
