import { describe, expect, it } from 'vitest';
import { menuItems, shortcutLabel, spreadHasContent } from './CanvasMenu';
import type { OpenMenu } from './menuState';
import { translateUi } from '../../i18n';
import type { AlbumState } from '../../stores/album/albumStore';
import type { Spread } from '../../model/document/types';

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

describe('merge items are offered only where a merge can happen', () => {
  const spread = { id: 's', templateId: 'L', imageIds: [], transforms: {}, textEdits: {}, addedTexts: [], typos: [], elements: [] } as unknown as Spread;
  const state = { spreads: [spread], currentIndex: 0, multiSel: [] } as unknown as AlbumState;
  const labels = (m: OpenMenu) => menuItems(state, m).flatMap((e) => (typeof e === 'object' && 'label' in e ? [e.label] : []));
  it.each([
    ['an element', { kind: 'object', key: 'e1' }, 'Merge down', true],
    ['a typo', { kind: 'object', key: 'yt1' }, 'Merge down', true],
    ['an added text', { kind: 'object', key: 'atx_1' }, 'Merge down', true],
    ['a layout text', { kind: 'object', key: 't0' }, 'Merge down', false],
    ['two elements', { kind: 'group', keys: ['e1', 'e2'] }, 'Merge', true],
    ['an element and a frame', { kind: 'group', keys: ['e1', 's0'] }, 'Merge', false],
  ] as const)('%s: %s shown = %s', (_w, m, label, shown) => expect(labels(m as unknown as OpenMenu).includes(translateUi(label))).toBe(shown));
});
