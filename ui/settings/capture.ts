// What one key press does while a shortcut of the keyboard settings waits
// for its new combination.
import { translateUi } from '../i18n';
import { comboLabel, comboOf, labelOf, rebind, type KeyPress, type Keymap } from '../stores/window/keymap';

export type CaptureStep =
  /** A bare modifier: keep waiting, nothing changes. */
  | { kind: 'ignore' }
  /** Escape: stop waiting, nothing changes. */
  | { kind: 'stop' }
  /** Bound to another action: say so and keep waiting. */
  | { kind: 'warn'; text: string }
  /** The action takes the combination: save this map and stop. */
  | { kind: 'bound'; map: Keymap };

export function captureStep(map: Keymap, id: string, e: KeyPress, mac?: boolean): CaptureStep {
  if (e.key === 'Escape') return { kind: 'stop' };
  const combo = comboOf(e);
  if (!combo) return { kind: 'ignore' };
  const r = rebind(map, id, combo);
  if ('usedBy' in r) {
    return {
      kind: 'warn',
      text: translateUi('“{combo}” is already used by {name}.', { combo: comboLabel(combo, mac), name: translateUi(labelOf(r.usedBy)) }),
    };
  }
  return { kind: 'bound', map: r.map };
}
