import { describe, expect, it } from 'vitest';
import { actions, matchesKey } from '../../shell/actions';
import { useAiSuggest } from '../index';

/** The action a fixed key press runs: the first whose keys match, as the runner looks them up. */
const actionFor = (e: { key: string; ctrlKey?: boolean; shiftKey?: boolean }) =>
  actions.all().find((a) => (a.keys ?? []).some((p) => matchesKey(p, e)))?.id;

describe('the AI panel key', () => {
  it.each([
    [{ key: 'A', ctrlKey: true, shiftKey: true }, 'aiPanel'],
    [{ key: 'a', ctrlKey: true, shiftKey: true }, 'aiPanel'],
    [{ key: 'a', ctrlKey: true }, 'selectAll'],
  ])('%j runs %s', (e, want) => expect(actionFor(e)).toBe(want));

  it('asks for the panel in the mode last used', () => {
    useAiSuggest.setState({ open: false, mode: 'history' });
    actions.get('aiPanel')!.perform({} as never);
    expect(useAiSuggest.getState()).toMatchObject({ open: true, mode: 'history' });
  });
});
