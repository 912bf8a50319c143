// The AI area's actions: Ctrl+Shift+A opens the editor column's AI page.
import { register } from '../../shell/actions/registry';
import { useAiSuggest } from '../index';

register({ id: 'aiPanel', label: 'AI assistant', keys: [{ ctrl: true, shift: true, key: 'a' }], perform: () => useAiSuggest.getState().show() });
