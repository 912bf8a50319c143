import { describe, expect, it } from 'vitest';
import { shortcutLabel, spreadHasContent } from './CanvasMenu';
import type { Spread } from '../../document/types';

describe('shortcut labels', () => {
  it.each([
    ['ctrl+shift+d', true, '⌘⇧D'],
    ['ctrl+shift+d', false, 'Ctrl+Shift+D'],
    ['ctrl+c', true, '⌘C'],
    ['ctrl+c', false, 'Ctrl+C'],
    ['ctrl+alt+g', true, '⌘⌥G'],
    ['ctrl+alt+g', false, 'Ctrl+Alt+G'],
  ] as const)('%s on mac=%s reads %s', (combo, mac, want) => expect(shortcutLabel(combo, mac)).toBe(want));
});

describe('deleting a spread asks first only when it holds the user’s content', () => {
  const base = { id: 's', templateId: 'L', imageIds: [], transforms: {}, textEdits: {}, addedTexts: [], typos: [], elements: [] } as unknown as Spread;
  it.each([
    ['an empty spread', {}, false],
    ['only layout elements', { elements: [{ id: 'e', fromTemplate: true }] }, false],
    ['a photo', { imageIds: ['', 'p1'] }, true],
    ['a background photo', { bgImageId: 'p1' }, true],
    ['an added text', { addedTexts: [{ id: 'a' }] }, true],
    ['a typo', { typos: [{ id: 'y' }] }, true],
    ['an own element', { elements: [{ id: 'e' }] }, true],
  ])('%s → %s', (_w, over, want) => expect(spreadHasContent({ ...base, ...over } as Spread)).toBe(want));
});
