// The rebindable keyboard shortcuts: the stored map of the registry's
// rebindable actions (./registry.ts; the window registers every area's
// actions in ui/shell/actions/ before it reads a key), and how a key press
// and a combination are written and shown.
//
// A combination ("combo") is the modifiers in the order ctrl, alt, shift and
// then the key name, joined by "+"; "" means unbound. "ctrl" stands for Ctrl
// and for ⌘ alike.

import { KEY_ACTIONS, type KeyAction, type Keymap } from './registry';
import { browserStorage, readStoredJson, STORAGE_KEYS, writeStored } from '../../platform/webStorage';
import { isModalOpen, isTextField, keyConsumedBy } from '../../platform/typingTarget';

export const KEYMAP_EVENT = 'pagemora:keymap';

export { KEY_ACTIONS, type KeyAction, type Keymap };
export { isModalOpen, isTextField, keyConsumedBy };

export function defaultKeymap(): Keymap {
  const map: Keymap = {};
  for (const a of KEY_ACTIONS) map[a.id] = a.key;
  return map;
}

/** The fields of a key press that make up its combination. */
export interface KeyPress {
  key: string;
  code?: string;
  ctrlKey?: boolean;
  metaKey?: boolean;
  altKey?: boolean;
  shiftKey?: boolean;
}

const MODIFIER_KEYS = new Set(['Control', 'Meta', 'Shift', 'Alt']);
const RENAMES: Record<string, string> = {
  ' ': 'space',
  spacebar: 'space',
  escape: 'esc',
  arrowup: 'up',
  arrowdown: 'down',
  arrowleft: 'left',
  arrowright: 'right',
};

/** The combination of a key press; "" for a bare modifier key. */
export function comboOf(e: KeyPress): string {
  if (MODIFIER_KEYS.has(e.key)) return '';
  const parts: string[] = [];
  if (e.ctrlKey || e.metaKey) parts.push('ctrl');
  if (e.altKey) parts.push('alt');
  if (e.shiftKey) parts.push('shift');
  let name = e.key.toLowerCase();
  // Alt (Option) changes the character a key produces, so the physical key
  // names letters and digits: ⌥⌘V stays ctrl+alt+v whatever character it types.
  if (e.altKey && e.code) {
    const letter = /^Key([A-Z])$/.exec(e.code);
    const digit = /^Digit([0-9])$/.exec(e.code);
    if (letter) name = letter[1]!.toLowerCase();
    else if (digit) name = digit[1]!;
  }
  name = RENAMES[name] ?? name;
  parts.push(name);
  return parts.join('+');
}

/** The effective map: defaults, overridden by what the user stored. */
export function loadKeymap(storage: Pick<Storage, 'getItem'> | null = browserStorage()): Keymap {
  const map = defaultKeymap();
  const stored = readStoredJson(STORAGE_KEYS.keymap, storage);
  if (typeof stored !== 'object' || stored === null || Array.isArray(stored)) return map;
  const s: Record<string, unknown> = { ...(stored as Record<string, unknown>) };
  // ctrl+e once exported; it now merges layers. A map saved before that
  // change gives export its new default back.
  if (!('mergeLayers' in s) && s.export === 'ctrl+e') delete s.export;

  const storedText = (id: string): string | undefined =>
    Object.prototype.hasOwnProperty.call(s, id) && typeof s[id] === 'string'
      ? (s[id] as string)
      : undefined;
  const userSet = new Set<string>();
  for (const a of KEY_ACTIONS) {
    const v = storedText(a.id);
    if (v !== undefined) {
      map[a.id] = v;
      userSet.add(a.id);
    }
  }
  // A combination the user chose wins over a default it collides with.
  const chosen = new Set(KEY_ACTIONS.filter((a) => userSet.has(a.id)).map((a) => map[a.id]));
  for (const a of KEY_ACTIONS) {
    if (!userSet.has(a.id) && chosen.has(map[a.id])) map[a.id] = '';
  }
  return map;
}

/** Stores the map and tells the application to reload it; failures are ignored. */
export function saveKeymap(
  map: Keymap,
  storage: Pick<Storage, 'setItem'> | null = browserStorage(),
  target: EventTarget | null = typeof window === 'undefined' ? null : window,
): void {
  // a full or blocked storage keeps the old map
  writeStored(STORAGE_KEYS.keymap, JSON.stringify(map), storage);
  try {
    target?.dispatchEvent(new Event(KEYMAP_EVENT));
  } catch {
    // nobody to tell
  }
}

/** The action bound to a combination; the first in table order wins a tie. */
export function actionFor(map: Keymap, combo: string): string | undefined {
  if (!combo) return undefined;
  return KEY_ACTIONS.find((a) => map[a.id] === combo)?.id;
}

/**
 * Binds `combo` to `id` unless another action already has it; then the answer
 * names that action and the map is unchanged.
 */
export function rebind(
  map: Keymap,
  id: string,
  combo: string,
): { map: Keymap } | { usedBy: string } {
  const other = KEY_ACTIONS.find((a) => a.id !== id && combo !== '' && map[a.id] === combo);
  if (other) return { usedBy: other.id };
  return { map: { ...map, [id]: combo } };
}

export function labelOf(id: string): string {
  return KEY_ACTIONS.find((a) => a.id === id)!.label;
}

/** True on Apple systems, told by the platform or user-agent text. */
export function isMacPlatform(
  platform: string = typeof navigator === 'undefined' ? '' : navigator.platform ?? '',
  userAgent: string = typeof navigator === 'undefined' ? '' : navigator.userAgent ?? '',
): boolean {
  return /Mac|iPhone|iPad|iPod/.test(platform) || /Mac|iPhone|iPad|iPod/.test(userAgent);
}

const MAC_MODS: Record<string, string> = { ctrl: '⌘', shift: '⇧', alt: '⌥' };
const OTHER_MODS: Record<string, string> = { ctrl: 'Ctrl', shift: 'Shift', alt: 'Alt' };

/** How a combination is shown: "⌘⇧Z" on Apple systems, "Ctrl+Shift+Z" elsewhere. */
export function comboLabel(combo: string, mac: boolean = isMacPlatform()): string {
  if (!combo) return '—';
  const mods = mac ? MAC_MODS : OTHER_MODS;
  const parts = splitCombo(combo).map((p, i, all) => {
    const isKey = i === all.length - 1;
    if (!isKey && mods[p]) return mods[p]!;
    if (p === 'esc') return 'Esc';
    if ([...p].length === 1) return p.toUpperCase();
    return p.charAt(0).toUpperCase() + p.slice(1);
  });
  return parts.join(mac ? '' : '+');
}

// "ctrl++" names the plus key: the key part is everything after the last
// modifier, so a "+" key survives the split.
function splitCombo(combo: string): string[] {
  const parts: string[] = [];
  let rest = combo;
  for (;;) {
    const m = /^(ctrl|alt|shift)\+(.+)$/.exec(rest);
    if (!m) break;
    parts.push(m[1]!);
    rest = m[2]!;
  }
  parts.push(rest);
  return parts;
}

/**
 * A key written for a tooltip with the command key in front: "⌘⇧Z" on
 * macOS, "Ctrl+Shift+Z" elsewhere (the key text marks Shift with "⇧").
 */
export function keyHint(key: string, mac: boolean = isMacPlatform()): string {
  return mac ? `⌘${key}` : `Ctrl+${key.replace(/⇧/g, 'Shift+')}`;
}
