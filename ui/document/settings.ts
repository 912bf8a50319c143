import { readStored, writeStored } from './storage';
import type { AlbumSettings } from './types';

export const DEFAULT_SETTINGS: Readonly<AlbumSettings> = Object.freeze({
  dpi: 300,
  trimMm: 0,
  safeMm: 0,
  borderPt: 0,
  borderColor: '#ffffff',
  gapPt: 8,
  layoutSource: 'all',
});

export const CUSTOM_FACTORY_SETTINGS: Readonly<AlbumSettings> = Object.freeze({ ...DEFAULT_SETTINGS });

export const CUSTOM_DEFAULTS_KEY = 'pagemora2.customDefaults';

export function loadCustomDefaults(): AlbumSettings {
  const text = readStored(CUSTOM_DEFAULTS_KEY);
  if (text) {
    try {
      const stored = JSON.parse(text);
      if (stored && typeof stored === 'object' && !Array.isArray(stored)) return { ...CUSTOM_FACTORY_SETTINGS, ...stored };
    } catch {
      // an unreadable entry counts as nothing stored
    }
  }
  return { ...CUSTOM_FACTORY_SETTINGS };
}

export function saveCustomDefaults(settings: AlbumSettings): void {
  writeStored(CUSTOM_DEFAULTS_KEY, JSON.stringify(settings));
}
