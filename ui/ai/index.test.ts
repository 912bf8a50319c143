import { beforeEach, describe, expect, it } from 'vitest';
import { roleName, useAiSuggest } from '.';

describe('useAiSuggest', () => {
  beforeEach(() => useAiSuggest.setState({ open: false, mode: 'fill', drop: null, reuse: null }));

  it('starts closed in Edit text with nothing waiting', () => {
    const { open, mode, drop, reuse } = useAiSuggest.getState();
    expect({ open, mode, drop, reuse }).toEqual({ open: false, mode: 'fill', drop: null, reuse: null });
  });

  it('show without a mode opens in the mode last used; with one it switches; close only closes', () => {
    useAiSuggest.setState({ mode: 'history' });
    useAiSuggest.getState().show();
    expect(useAiSuggest.getState()).toMatchObject({ open: true, mode: 'history' });
    useAiSuggest.getState().close();
    useAiSuggest.getState().show('fill');
    expect(useAiSuggest.getState()).toMatchObject({ open: true, mode: 'fill' });
    useAiSuggest.getState().close();
    expect(useAiSuggest.getState()).toMatchObject({ open: false, mode: 'fill' });
  });
});

describe('roleName', () => {
  it.each([
    ['tieu_de', 'Tiêu đề'],
    ['doan_van', 'Đoạn'],
    ['chu_cai', 'Chữ cái trang trí'],
    ['thanh_dau_trang', 'Đầu trang'],
    ['something', 'Chữ'],
    ['toString', 'Chữ'],
    [null, 'Chữ'],
  ])('%s → %s', (role, want) => expect(roleName(role)).toBe(want));
});
