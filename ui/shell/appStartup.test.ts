// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { create } from 'zustand';
import { imageBudgetForMemory } from '../model/text/imageCache';
import {
  EXPORT_RESULT_MS,
  FONT_RECHECK_MS,
  UPDATE_CHECK_MS,
  startAppRoot,
  type AlbumView,
  type RootStartDeps,
} from './appStartup';
import { installRootServices, resetRootServicesForTests, rootServices } from '../stores/window/rootServices';
import { STORAGE_KEYS } from '../platform/webStorage';

type Calls = string[];

function albumStore() {
  return create<AlbumView>()((set) => ({
    size: null,
    spreads: [],
    photoDragging: false,
    exportResult: null,
    selectedSlot: null,
    selectedText: null,
    selectedTypo: null,
    selectedElement: null,
    multiSel: [],
    spreadSelected: false,
    setPhotoDragging: (v) => set({ photoDragging: v }),
    setDragOverCell: () => {},
    setExportResult: (v) => set({ exportResult: v }),
  }));
}

function memoryStorage(init: Record<string, string> = {}): Storage {
  const m = new Map(Object.entries(init));
  return {
    getItem: (k) => m.get(k) ?? null,
    setItem: (k, v) => void m.set(k, String(v)),
    removeItem: (k) => void m.delete(k),
    clear: () => m.clear(),
    key: () => null,
    get length() {
      return m.size;
    },
  };
}

interface Setup {
  deps: RootStartDeps;
  calls: Calls;
  album: ReturnType<typeof albumStore>;
  ai: ReturnType<typeof aiStore>;
  shell: Map<string, (p: unknown) => void>;
  unlistened: string[];
}

function aiStore() {
  return create<{ open: boolean; close(): void }>()((set) => ({ open: false, close: () => set({ open: false }) }));
}

function setup(over: Partial<RootStartDeps> = {}, answers: Record<string, unknown> = {}): Setup {
  const calls: Calls = [];
  const note = (name: string) => () => {
    calls.push(name);
    return () => calls.push(`stop ${name}`);
  };
  const shell = new Map<string, (p: unknown) => void>();
  const unlistened: string[] = [];
  const album = albumStore();
  const ai = aiStore();
  installRootServices({
    registerActiveTab: (p) => void calls.push(`tab ${p.size}`),
    installPhotoChangeWatch: note('photo watch'),
    clearWizardRequest: () => void calls.push('clear wizard'),
    loadHubLinks: async () => void calls.push('hub links'),
    bootLibraries: async () => void calls.push('libraries'),
    openProjectInTab: async (p) => void calls.push(`open ${p}`),
    startAutosave: note('autosave'),
    pushRecentMenu: async () => void calls.push('recent menu'),
  });
  const call = async (cmd: string) => {
    calls.push(`invoke ${cmd}`);
    if (cmd in answers) {
      const a = answers[cmd];
      if (a instanceof Error) throw a;
      return a;
    }
    return null;
  };
  const deps: RootStartDeps = {
    services: rootServices(),
    album,
    ai,
    core: {
      total_memory_mb: () => call('total_memory_mb') as Promise<number>,
      startup_file: () => call('startup_file') as Promise<string | null>,
    },
    listen: async (event, handler) => {
      calls.push(`listen ${event}`);
      shell.set(event, handler);
      return () => void unlistened.push(event);
    },
    storage: memoryStorage({ [STORAGE_KEYS.aiTabSeen]: '1' }),
    win: window,
    body: document.body,
    images: { budgetFor: imageBudgetForMemory, setBudgetMb: (mb) => void calls.push(`budget ${mb}`) },
    fonts: {
      loadSystemFonts: async () => {
        calls.push('scan fonts');
        return { loaded: ['Lora'], entries: [{ family: 'Lora' }] };
      },
      ensureAlbumFonts: async () => void calls.push('album fonts'),
      recheckHealthFonts: async (force) => void calls.push(`health fonts${force ? ' forced' : ''}`),
      addFonts: (f) => void calls.push(`add fonts ${f.join()}`),
      setIndex: (e) => void calls.push(`index ${e.length}`),
    },
    checkAppUpdate: async () => void calls.push('update check'),
    ui: {
      openEditorTab: (t) => void calls.push(`tab page ${t}`),
      uncollapseEditor: () => void calls.push('uncollapse'),
      rereadSwapSides: () => void calls.push('swap sides'),
      startNewAlbum: () => void calls.push('new album'),
      reloadKeymap: () => void calls.push('keymap'),
    },
    onMenuCommand: (id) => void calls.push(`menu ${id}`),
    onZoomCommand: (id) => void calls.push(`zoom ${id}`),
    alert: (t) => void calls.push(`alert ${t}`),
    translate: (t) => `«${t}»`,
    installFileDrop: note('file drop'),
    installWindowGuards: note('window guards'),
    installLostReleaseRecovery: note('lost release'),
    installMenuClamping: note('menu clamping'),
    initHistory: note('history'),
    installCloseProtocol: note('close protocol'),
    installShortcuts: note('shortcuts'),
    ...over,
  };
  return { deps, calls, album, ai, shell, unlistened };
}

const flush = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  resetRootServicesForTests();
  document.body.className = '';
});

describe('start-up', () => {
  it('starts the services in order and listens to the shell last', async () => {
    const t = setup();
    const stop = startAppRoot(t.deps);
    await flush();
    expect(t.calls).toEqual([
      'photo watch',
      'invoke total_memory_mb',
      'clear wizard',
      'hub links',
      'libraries',
      'file drop',
      'window guards',
      'autosave',
      'lost release',
      'menu clamping',
      'history',
      'close protocol',
      'recent menu',
      'listen menu-cmd',
      'shortcuts',
      'listen zoom-cmd',
      // after the libraries booted, in their own order
      'invoke startup_file',
      'scan fonts',
      'add fonts Lora',
      'index 1',
      'album fonts',
      'health fonts forced',
    ]);
    stop();
  });

  it.each([
    [16384, 'budget 384'],
    [32768, 'budget 768'],
    [0, 'budget 192'],
  ])('a machine of %i MiB gets %s', async (mb, want) => {
    const t = setup({}, { total_memory_mb: mb });
    startAppRoot(t.deps)();
    await flush();
    expect(t.calls).toContain(want);
  });

  it('leaves the budget alone when the memory cannot be asked', async () => {
    const t = setup({}, { total_memory_mb: new Error('no') });
    startAppRoot(t.deps);
    await flush();
    expect(t.calls.filter((c) => c.startsWith('budget'))).toEqual([]);
  });

  it('opens the start-up file in a tab and alerts when that fails', async () => {
    const t = setup({}, { startup_file: '/albums/Lan & Minh.album' });
    startAppRoot(t.deps);
    await flush();
    expect(t.calls).toContain('open /albums/Lan & Minh.album');

    const u = setup({}, { startup_file: '/x.album' });
    installRootServices({ openProjectInTab: () => Promise.reject(new Error('gone')) });
    u.deps.services = rootServices();
    startAppRoot(u.deps);
    await flush();
    expect(u.calls).toContain("alert «Couldn't open project:» gone");
  });

  it('asks for the start-up file only once the libraries have booted', async () => {
    let booted!: () => void;
    const t = setup();
    installRootServices({ bootLibraries: () => new Promise<void>((r) => (booted = r)) });
    t.deps.services = rootServices();
    startAppRoot(t.deps);
    await flush();
    expect(t.calls).not.toContain('invoke startup_file');
    booted();
    await flush();
    expect(t.calls).toContain('invoke startup_file');
  });

  it('goes on without fonts when the scan fails, and without libraries when they fail', async () => {
    const t = setup({
      fonts: {
        ...setup().deps.fonts,
        loadSystemFonts: () => Promise.reject(new Error('scan')),
      },
    });
    installRootServices({ bootLibraries: () => Promise.reject(new Error('offline')) });
    t.deps.services = rootServices();
    startAppRoot(t.deps);
    await flush();
    expect(t.calls).toContain('invoke startup_file');
    expect(t.calls.some((c) => c.startsWith('add fonts') || c === 'album fonts')).toBe(false);
  });

  it('checks for an update once, 6 s after start', async () => {
    const t = setup();
    startAppRoot(t.deps);
    vi.advanceTimersByTime(UPDATE_CHECK_MS - 1);
    expect(t.calls).not.toContain('update check');
    vi.advanceTimersByTime(1);
    vi.advanceTimersByTime(60_000);
    expect(t.calls.filter((c) => c === 'update check')).toHaveLength(1);
  });
});

describe('album subscriptions', () => {
  it('reloads the fonts 800 ms after the spreads last changed', async () => {
    const t = setup();
    startAppRoot(t.deps);
    await flush();
    t.calls.length = 0;
    t.album.setState({ spreads: [{} as never] });
    vi.advanceTimersByTime(500);
    t.album.setState({ spreads: [{} as never, {} as never] });
    vi.advanceTimersByTime(FONT_RECHECK_MS - 1);
    expect(t.calls).toEqual([]);
    vi.advanceTimersByTime(1);
    await flush();
    expect(t.calls).toEqual(['album fonts', 'health fonts']);
  });

  it('registers the project as the active tab once it has a size', () => {
    const t = setup();
    startAppRoot(t.deps);
    t.album.setState({ size: '30x30' });
    t.album.setState({ spreads: [] });
    t.album.setState({ size: '25x35' });
    expect(t.calls.filter((c) => c.startsWith('tab '))).toEqual(['tab 30x30', 'tab 25x35']);
  });

  it('registers it again when the project’s file or name changes', () => {
    const project = create<{ path: string | null; name: string }>()(() => ({ path: null, name: '' }));
    const t = setup({ project });
    startAppRoot(t.deps);
    project.setState({ path: '/a/A.album', name: 'A' });
    t.album.setState({ size: '30x30' });
    project.setState({ path: '/a/B.album', name: 'B' });
    project.setState({ name: 'B2' });
    project.setState({ path: '/a/B.album' });
    expect(t.calls.filter((c) => c.startsWith('tab '))).toEqual(['tab 30x30', 'tab 30x30', 'tab 30x30']);
  });

  it('marks the page while a photo is dragged and clears the drag on drop', () => {
    const t = setup();
    startAppRoot(t.deps);
    t.album.setState({ photoDragging: true });
    expect(document.body.classList.contains('photo-dragging')).toBe(true);
    window.dispatchEvent(new Event('drop'));
    expect(t.album.getState().photoDragging).toBe(false);
    expect(document.body.classList.contains('photo-dragging')).toBe(false);
  });

  it.each([
    ['with a folder', { folder: '/out/Lan' }, null],
    ['without a folder', { error: 'disk full' }, { error: 'disk full' }],
  ])('an export result %s after 8 s', (_n, result, after) => {
    const t = setup();
    startAppRoot(t.deps);
    t.album.setState({ exportResult: result });
    vi.advanceTimersByTime(EXPORT_RESULT_MS - 1);
    expect(t.album.getState().exportResult).toEqual(result);
    vi.advanceTimersByTime(1);
    expect(t.album.getState().exportResult).toEqual(after);
  });

  it('shows the editor panel when something gets selected', () => {
    const t = setup();
    startAppRoot(t.deps);
    t.calls.length = 0;
    t.album.setState({ selectedSlot: 2 });
    t.album.setState({ spreads: [] });
    t.album.setState({ selectedSlot: null });
    t.album.setState({ spreadSelected: true });
    expect(t.calls.filter((c) => c === 'uncollapse')).toHaveLength(2);
  });
});

describe('the editor panel and window events', () => {
  it('opens the AI tab the first time only, and on every request of the AI store', () => {
    const storage = memoryStorage();
    const t = setup({ storage });
    startAppRoot(t.deps);
    expect(t.calls).toContain('tab page ai');
    expect(storage.getItem(STORAGE_KEYS.aiTabSeen)).toBe('1');

    const again = setup({ storage });
    startAppRoot(again.deps);
    expect(again.calls).not.toContain('tab page ai');
    again.ai.setState({ open: true });
    expect(again.calls.slice(-2)).toEqual(['tab page ai', 'uncollapse']);
    expect(again.ai.getState().open).toBe(false);
  });

  it('does nothing about the AI tab when storage fails', () => {
    const broken = memoryStorage();
    broken.getItem = () => {
      throw new Error('denied');
    };
    const t = setup({ storage: broken });
    expect(() => startAppRoot(t.deps)).not.toThrow();
    expect(t.calls).not.toContain('tab page ai');
  });

  it.each([
    ['pagemora:new-project', undefined, ['new album']],
    ['pagemora:ui', undefined, ['swap sides']],
    ['pagemora:keymap', undefined, ['keymap']],
    ['pagemora:edit-tab', 'layers', ['uncollapse', 'tab page layers']],
    ['pagemora:edit-tab', 'texts', ['uncollapse', 'tab page layout']],
  ])('%s (%s)', (event, detail, want) => {
    const t = setup();
    startAppRoot(t.deps);
    t.calls.length = 0;
    window.dispatchEvent(new CustomEvent(event, { detail }));
    expect(t.calls).toEqual(want);
  });

  it('passes menu and zoom commands on, ignoring payloads that are not ids', async () => {
    const t = setup();
    startAppRoot(t.deps);
    await flush();
    t.calls.length = 0;
    t.shell.get('menu-cmd')!('file_save');
    t.shell.get('menu-cmd')!(42);
    t.shell.get('zoom-cmd')!('zoom_in');
    expect(t.calls).toEqual(['menu file_save', 'zoom zoom_in']);
  });
});

describe('going away', () => {
  it('removes every listener, timer and install', async () => {
    const t = setup();
    const stop = startAppRoot(t.deps);
    await flush();
    t.calls.length = 0;
    stop();
    expect(t.calls).toEqual([
      'stop shortcuts',
      'stop close protocol',
      'stop history',
      'stop menu clamping',
      'stop lost release',
      'stop autosave',
      'stop window guards',
      'stop file drop',
      'stop photo watch',
    ]);
    expect(t.unlistened.sort()).toEqual(['menu-cmd', 'zoom-cmd']);
    t.calls.length = 0;
    window.dispatchEvent(new Event('pagemora:keymap'));
    t.album.setState({ spreads: [{} as never] });
    vi.advanceTimersByTime(60_000);
    await flush();
    expect(t.calls).toEqual([]);
  });

  it('drops shell listeners that arrive after it went away', async () => {
    const t = setup();
    const stop = startAppRoot(t.deps);
    stop();
    await flush();
    expect(t.unlistened.sort()).toEqual(['menu-cmd', 'zoom-cmd']);
  });
});
