// The AI area's actions: Ctrl+Shift+A shows or hides the AI side panel.
import { register } from '../../stores/window/registry';
import { useAiDock } from './dock';

register({ id: 'aiPanel', label: 'AI assistant', keys: [{ ctrl: true, shift: true, key: 'a' }], perform: () => useAiDock.getState().toggle() });
