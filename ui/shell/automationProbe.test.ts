// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { create } from 'zustand';
import { installAutomationProbe } from './automationProbe';

type S = {
  size: string | null;
  images: never[];
  importProgress: { phase: 'read'; done: number; total: number } | null;
  importing: boolean;
  viewZoom: number;
  imageVersions: Record<string, number>;
  spreads: never[];
  currentIndex: number;
  selectedSlot: number | null;
  selectedText: null;
  selectedTypo: string | null;
  selectedElement: string | null;
  multiSel: string[];
  spreadSelected: boolean;
};

const store = () =>
  create<S>()(() => ({
    size: null,
    images: [],
    importProgress: null,
    importing: false,
    viewZoom: 1,
    imageVersions: {},
    spreads: [],
    currentIndex: 0,
    selectedSlot: null,
    selectedText: null,
    selectedTypo: null,
    selectedElement: null,
    multiSel: [],
    spreadSelected: false,
  }));
const actions = { importFolder: async () => {}, editPhoto: async () => {} };
const driven = (on: boolean) => Object.defineProperty(window.navigator, 'webdriver', { value: on, configurable: true });

afterEach(() => driven(false));

describe('automation probe', () => {
  it('is absent unless the page is driven by WebDriver', () => {
    driven(false);
    installAutomationProbe(window, store(), actions);
    expect(window.__VELMAR_PROBE__).toBeUndefined();
  });

  it('records every import progress with the photo count, and goes away', () => {
    driven(true);
    const album = store();
    const stop = installAutomationProbe(window, album, actions);
    album.setState({ importProgress: { phase: 'read', done: 0, total: 2 } });
    album.setState({ importing: true });
    album.setState({ importProgress: null });
    expect(window.__VELMAR_PROBE__!.progress).toEqual([
      { progress: { phase: 'read', done: 0, total: 2 }, photos: 0 },
      { progress: null, photos: 0 },
    ]);
    expect(window.__VELMAR_PROBE__!.album().importing).toBe(true);
    stop();
    expect(window.__VELMAR_PROBE__).toBeUndefined();
  });
});
