// The services of other areas that the application root starts or reaches:
// project tabs, project files and autosave, the photo change watch, the
// libraries and the hub. Each area installs its own routines here when it
// joins the window; until then each one does nothing, so the root's start-up
// and its commands run the same way whichever areas are present.

export interface RootServices {
  /** Registers the open project as the active tab (path, size, name). */
  registerActiveTab(project: { path: string | null; size: string | null; name: string | null }): void;
  /** The active project tab, if any. */
  activeTab(): string | null;
  closeTab(id: string): Promise<unknown>;
  /** Parks the active project in its tab before another one starts. */
  parkActive(): Promise<unknown>;
  /** Opens a project in a tab: the given path, else one chosen in the file dialog. */
  openProjectInTab(path?: string): Promise<unknown>;
  /** Opens a project in place (start screen, recent albums). */
  openProject(path?: string): Promise<unknown>;
  /** Starts an album from an album-template file; absent until the templates offer it. */
  newFromAlbumTemplate?(): Promise<unknown>;
  /** The open project's file and name, when known. */
  project(): { path: string | null; name: string | null };
  closeProject(): void;
  /** Clears a New-album wizard request left from an earlier screen. */
  clearWizardRequest(): void;

  /** Saves now; answers whether the album is saved. */
  saveNow(): Promise<boolean>;
  saveAsCopy(): Promise<unknown>;
  /** Starts autosave; answers the stopper. */
  startAutosave(): () => void;
  /** Sends the recent-files list to the native menu. */
  pushRecentMenu(): Promise<unknown>;
  /** Gathers the project's photos next to the project file. */
  packageProject(): Promise<unknown>;

  /** Watches the album's photos for changes on disk; answers the stopper. */
  installPhotoChangeWatch(): () => void;
  /** Reloads the photos changed on disk. */
  updateEditedPhotos(): Promise<unknown>;

  /** Loads the hub's links (not awaited). */
  loadHubLinks(): Promise<unknown>;
  /** Boots the libraries and the content store. */
  bootLibraries(): Promise<unknown>;

  /** Merges layers as the merge key does; answers the refusal or failure text, if any. */
  mergeLayers(mode: 'down' | 'selected', keys: string[]): Promise<string | null>;
}

const nothing = () => {};
const done = () => Promise.resolve();

const defaults: RootServices = {
  registerActiveTab: nothing,
  activeTab: () => null,
  closeTab: done,
  parkActive: done,
  openProjectInTab: done,
  openProject: done,
  project: () => ({ path: null, name: null }),
  closeProject: nothing,
  clearWizardRequest: nothing,
  // Without project files there is nothing unsaved to write.
  saveNow: () => Promise.resolve(true),
  saveAsCopy: done,
  startAutosave: () => nothing,
  pushRecentMenu: done,
  packageProject: done,
  installPhotoChangeWatch: () => nothing,
  updateEditedPhotos: done,
  loadHubLinks: done,
  bootLibraries: done,
  mergeLayers: () => Promise.resolve(null),
};

let services: RootServices = defaults;

export function installRootServices(s: Partial<RootServices>): void {
  services = { ...services, ...s };
}

export function rootServices(): RootServices {
  return services;
}

/** Test helper: back to the do-nothing services. */
export function resetRootServicesForTests(): void {
  services = defaults;
}
