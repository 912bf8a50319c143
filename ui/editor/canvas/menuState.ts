// The canvas's open context menu (at most one) and what the last right click
// took: the layers under the pointer, which head the menus as "Select layer"
// and fill the pick menu, and the one of them outlined while hovered.
import { create } from 'zustand';

export type MenuKind = 'slot' | 'spread' | 'object' | 'group' | 'pick';

export interface OpenMenu {
  kind: MenuKind;
  /** Frame index for the frame menu, −1 otherwise. */
  slot: number;
  key?: string;
  keys?: string[];
  /** Client px of the menu's top-left corner. */
  x: number;
  y: number;
}

export interface MenuState {
  menu: OpenMenu | null;
  /** The layers the last right click took, topmost first. */
  taken: string[];
  /** The taken layer outlined on the stage. */
  hover: string | null;
  /** When a menu item was last clicked (ms). */
  lastClick: number;
}

export const useCanvasMenu = create<MenuState>()(() => ({ menu: null, taken: [], hover: null, lastClick: 0 }));

export function openCanvasMenu(m: Omit<OpenMenu, 'slot'> & { slot?: number }): void {
  useCanvasMenu.setState({ menu: { slot: -1, ...m }, hover: null });
}

export function closeCanvasMenu(): void {
  useCanvasMenu.setState({ menu: null, hover: null });
}
