// The tray grid's geometry: fixed-width cells in rows, each cell as tall as
// its photo's aspect asks, each row as tall as its tallest cell. The grid
// places only the rows near the view.
import type { ImageMeta } from '../model/document/types';

export const GRID_GAP = 6;

export interface GridCell {
  photo: ImageMeta;
  left: number;
  width: number;
  height: number;
}

export interface GridRow {
  top: number;
  height: number;
  cells: GridCell[];
}

/** The cell's aspect: width ÷ height when both are known, else square. */
export const cellAspect = (p: Pick<ImageMeta, 'width' | 'height'>): number => (p.width > 0 && p.height > 0 ? p.width / p.height : 1);

export function layoutRows(photos: readonly ImageMeta[], cellWidth: number, gridWidth: number): GridRow[] {
  const cols = Math.max(1, Math.floor((gridWidth - GRID_GAP) / (cellWidth + GRID_GAP)));
  const rows: GridRow[] = [];
  let top = GRID_GAP;
  for (let i = 0; i < photos.length; i += cols) {
    const cells = photos.slice(i, i + cols).map((photo, c) => ({
      photo,
      left: GRID_GAP + c * (cellWidth + GRID_GAP),
      width: cellWidth,
      height: Math.round(cellWidth / cellAspect(photo)),
    }));
    const height = Math.max(...cells.map((c) => c.height));
    rows.push({ top, height, cells });
    top += height + GRID_GAP;
  }
  return rows;
}
