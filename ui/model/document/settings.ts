import { readStoredJson, STORAGE_KEYS, writeStored } from '../../platform/webStorage';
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

export function loadCustomDefaults(): AlbumSettings {
  // an unreadable entry counts as nothing stored
  const stored = readStoredJson(STORAGE_KEYS.customDefaults);
  if (stored && typeof stored === 'object' && !Array.isArray(stored)) return { ...CUSTOM_FACTORY_SETTINGS, ...stored };
  return { ...CUSTOM_FACTORY_SETTINGS };
}

export function saveCustomDefaults(settings: AlbumSettings): void {
  writeStored(STORAGE_KEYS.customDefaults, JSON.stringify(settings));
}
