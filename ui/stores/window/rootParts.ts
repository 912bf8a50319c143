// The components of other areas that the main window places: the side
// panels, the banners and the dialogs. Each area installs its own
// here when it joins the window. Until then the window leaves its place
// empty and hides the buttons that would open it, so that no control is
// shown that does nothing.
import type { ComponentType } from 'react';

export interface DialogProps {
  onClose(): void;
}

export interface RootParts {
  // the work area
  LibraryPanel: ComponentType;
  LayoutDock: ComponentType;
  Filmstrip: ComponentType;
  ChangedPhotosBanner: ComponentType;
  FontSearchDialog: ComponentType;
  FontImageDialog: ComponentType;
  // the editor panel's tab pages
  PhotoTray: ComponentType;
  // the photo tray's full view and side-by-side comparison
  PhotoViewer: ComponentType<{ ids: string[]; start: string; onClose(): void }>;
  PhotoCompare: ComponentType<{ ids: string[]; onClose(): void }>;
  LayersPanel: ComponentType;
  LayoutPanel: ComponentType;
  AiPanel: ComponentType;
  // dialogs opened by the root
  ExportDialog: ComponentType<DialogProps>;
  AutoDesignDialog: ComponentType<DialogProps>;
  SettingsDialog: ComponentType<DialogProps>;
  SlideShow: ComponentType<DialogProps & { flat?: boolean }>;
  SpreadGrid: ComponentType<DialogProps & { onFullView(): void }>;
}

let parts: Partial<RootParts> = {};

export function installRootParts(p: Partial<RootParts>): void {
  parts = { ...parts, ...p };
}

export function rootParts(): Partial<RootParts> {
  return parts;
}

/** Test helper. */
export function resetRootPartsForTests(): void {
  parts = {};
}
