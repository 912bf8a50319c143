// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initialAlbumData, useAlbum } from '../stores/album/albumStore';
import { clearHistory, initHistory } from '../stores/album/history';
import type { ImageMeta, Spread } from '../model/document/types';
import { fixedWidthMeasurer } from '../model/text/testing';
import { translateUi } from '../i18n';
import { setInvokeForTests } from '../platform/bridge';
import { registerLibraryTemplate } from '../model/templates/model';
import { layout } from '../model/templates/testing';
import { AiPanel } from './AiPanel';
import { useAiSuggest } from './index';
import { installAiServices } from './services';

// The modes' own panels are tested with their modules; here they only need to be told apart.
vi.mock('./sample/BuildFromSamplePanel', () => ({ BuildFromSamplePanel: () => <div className="learn-probe" /> }));
vi.mock('./sample/AiHistoryPanel', () => ({ AiHistoryPanel: () => <div className="history-probe" /> }));
vi.mock('./fontImage/FontImageBody', () => ({
  FontImageBody: ({ active }: { active: boolean }) => <div className="image-probe" data-active={String(active)} />,
}));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const photo = (id: string): ImageMeta => ({ id, path: `/p/${id}.jpg`, name: id, width: 3, height: 2, ratio: 1.5, capturedAt: '', thumb: '', isBw: false, stamp: '' });
const sp = (id: string, patch: Partial<Spread> = {}): Spread => ({ id, templateId: 'P', imageIds: ['p1'], transforms: {}, textEdits: {}, addedTexts: [], ...patch });

const FILL = {
  phan_tich: 'ok',
  concept: 'c',
  concept_vi: 'c',
  tieu_de_goi_y: ['Forever'],
  phuong_an: [
    { ten: 'One', khoi: [{ id: 'b0', noi_dung: 'Sunlit', chu_xen: [] }, { id: 'b1', noi_dung: 'A long line of words', chu_xen: [] }] },
    { ten: 'Two', khoi: [{ id: 'b0', noi_dung: 'Moonlit', chu_xen: [] }, { id: 'b1', noi_dung: 'Other words here too', chu_xen: [] }] },
  ],
};

let host: HTMLDivElement;
let root: Root;
let stopHistory: () => void;
let aiCalls = 0;

beforeEach(() => {
  registerLibraryTemplate(
    layout('P', [[0, 0, 0.5, 1]], {
      texts: [
        { x: 0.6, y: 0.1, w: 0.3, h: 0.1, font: 'Lora', content: 'OUR DAY', fontSizeFrac: 0.08 },
        { x: 0.6, y: 0.5, w: 0.3, h: 0.1, font: 'Lora', content: 'Words of the day here', fontSizeFrac: 0.02 },
      ],
    }),
  );
  useAlbum.setState({ ...initialAlbumData(), size: '30x30', images: [photo('p1')], spreads: [sp('a'), sp('b')], currentIndex: 0 });
  stopHistory = initHistory();
  clearHistory();
  useAiSuggest.setState({ mode: 'fill', drop: null, open: false });
  installAiServices({
    measurer: fixedWidthMeasurer(),
    spreadPreviewJpeg: async () => 'data:image/jpeg;base64,PAGE',
    imageAspect: async () => 2,
    boxBrightness: async () => 1,
    loadIndexedFonts: async () => {},
    loadFontFace: async () => {},
    ensureAlbumFonts: async () => {},
    khoFontNameForFile: () => null,
  });
  aiCalls = 0;
  setInvokeForTests(async (cmd) => {
    if (cmd === 'ai_provider') return 'server';
    if (cmd === 'ai_font_catalog') return {};
    if (cmd === 'ai_gemini') {
      aiCalls++;
      return { json: FILL, tokensIn: 1, tokensOut: 1, model: 'm', provider: 'server' };
    }
    throw new Error(`unexpected ${cmd}`);
  });
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
  stopHistory();
  setInvokeForTests(null);
});

const show = () => act(() => root.render(<AiPanel />));
const q = <T extends Element = HTMLElement>(css: string) => host.querySelector<T>(css);
const all = (css: string) => [...host.querySelectorAll<HTMLElement>(css)];
const settle = () => act(async () => {
  for (let i = 0; i < 10; i++) await new Promise((r) => setTimeout(r, 0));
});
const tab = (mode: string) => act(() => q(`.ai-tab[data-mode="${mode}"]`)!.click());

describe('AI panel', () => {
  it('has the five modes; Build from sample and Find font stay mounted once shown, History only while shown', () => {
    show();
    expect(all('.ai-tab').map((b) => b.dataset.mode)).toEqual(['fill', 'space', 'learn', 'font', 'history']);
    expect(q('.learn-probe')).toBeNull();
    tab('learn');
    expect(q('.ai-tab.on')!.dataset.mode).toBe('learn');
    expect(useAiSuggest.getState().mode).toBe('learn');
    tab('history');
    expect(q('.history-probe')).not.toBeNull();
    expect(q('.learn-probe')!.closest('[hidden]')).not.toBeNull();
    tab('font');
    expect(q('.history-probe')).toBeNull();
    // Find font opens on From image, active only while shown.
    expect(q('.ai-subtabs .on')!.dataset.sub).toBe('image');
    expect(q('.image-probe')!.dataset.active).toBe('true');
    act(() => q<HTMLButtonElement>('.ai-subtabs [data-sub="name"]')!.click());
    expect(q('.image-probe')!.dataset.active).toBe('false');
    expect(q('.ai-font-name')!.closest('[hidden]')).toBeNull();
    tab('learn');
    expect(q('.learn-probe')!.closest('[hidden]')).toBeNull();
    expect(q('.image-probe')!.dataset.active).toBe('false');
  });

  it('disables Suggest in Edit text on a page without text boxes but not in Text ideas; without photos in both', () => {
    registerLibraryTemplate(layout('bare', [[0, 0, 0.5, 1]]));
    act(() => useAlbum.setState({ spreads: [sp('a', { templateId: 'bare' })] }));
    show();
    expect(q<HTMLButtonElement>('.ai-suggest')!.disabled).toBe(true);
    tab('space');
    expect(q<HTMLButtonElement>('.ai-suggest')!.disabled).toBe(false);
    act(() => useAlbum.setState({ images: [], spreads: [sp('a', { templateId: 'bare', imageIds: [] })] }));
    expect(q<HTMLButtonElement>('.ai-suggest')!.disabled).toBe(true);
    tab('fill');
    expect(q<HTMLButtonElement>('.ai-suggest')!.disabled).toBe(true);
  });

  it('a suggestion hides behind the page-changed line on another page and shows again on its own', async () => {
    show();
    act(() => q<HTMLButtonElement>('.ai-suggest')!.click());
    await settle();
    expect(aiCalls).toBe(1);
    expect(all('.ai-option')).toHaveLength(2);
    expect(q('.ai-suggest')!.textContent).toBe(translateUi('Suggest again'));
    act(() => useAlbum.setState({ currentIndex: 1 }));
    expect(all('.ai-option')).toHaveLength(0);
    expect(q('.ai-error')!.textContent).toBe(translateUi('The page changed — suggest again for this page.'));
    act(() => useAlbum.setState({ currentIndex: 0 }));
    expect(all('.ai-option')).toHaveLength(2);
    expect(q('.ai-error')).toBeNull();
  });

  it('keeps a suggestion while another mode is shown', async () => {
    show();
    act(() => q<HTMLButtonElement>('.ai-suggest')!.click());
    await settle();
    tab('history');
    expect(q('.ai-text')!.closest('[hidden]')).not.toBeNull();
    tab('fill');
    expect(all('.ai-option')).toHaveLength(2);
    expect(q('.ai-suggest')!.textContent).toBe(translateUi('Suggest again'));
    expect(aiCalls).toBe(1);
  });

  it('closing the album clears its suggestion; the same album opened again starts afresh', async () => {
    show();
    act(() => q<HTMLButtonElement>('.ai-suggest')!.click());
    await settle();
    expect(all('.ai-option')).toHaveLength(2);
    const open = useAlbum.getState();
    act(() => useAlbum.getState().resetAlbum());
    act(() => useAlbum.setState({ size: open.size, images: open.images, spreads: open.spreads, currentIndex: 0 }));
    expect(all('.ai-option')).toHaveLength(0);
    expect(q('.ai-note')).toBeNull();
    expect(q('.ai-suggest')!.textContent).not.toBe(translateUi('Suggest again'));
  });

  it('a chosen title changes the title block of every option, and choosing it again restores them', async () => {
    show();
    act(() => q<HTMLButtonElement>('.ai-suggest')!.click());
    await settle();
    const firstLines = () => all('.ai-option').map((o) => o.querySelector('.ai-line-text')!.textContent);
    expect(firstLines()).toEqual(['SUNLIT', 'MOONLIT'].map((x) => x));
    act(() => q<HTMLButtonElement>('.ai-title')!.click());
    expect(firstLines()).toEqual(['FOREVER', 'FOREVER']);
    act(() => q<HTMLButtonElement>('.ai-option .ai-apply')!.click());
    await settle();
    expect(useAlbum.getState().spreads[0]!.textEdits['0']?.content).toBe('FOREVER');
    act(() => q<HTMLButtonElement>('.ai-title')!.click());
    expect(firstLines()).toEqual(['SUNLIT', 'MOONLIT']);
    act(() => q<HTMLButtonElement>('.ai-undo')!.click());
    expect(useAlbum.getState().spreads[0]!.textEdits['0']?.content).toBeUndefined();
    expect(q('.ai-note')!.textContent).toBe(translateUi('Undone.'));
  });

  it('a dropped PNG becomes the sample of Build from sample; a PDF does nothing', async () => {
    setInvokeForTests(async (cmd) => {
      if (cmd === 'drag_paths') return [{ path: '/drops/sample.png', size: 3 }];
      if (cmd === 'ai_provider') return 'server';
      throw new Error(`unexpected ${cmd}`);
    });
    show();
    const drop = (file: File) => {
      const ev = new Event('drop', { bubbles: true, cancelable: true }) as Event & { dataTransfer: unknown };
      ev.dataTransfer = { types: ['Files'], files: [file], dropEffect: 'none' };
      act(() => {
        q('.ai-panel')!.dispatchEvent(ev);
      });
      return ev;
    };
    const pdf = drop(new File(['x'], 'a.pdf', { type: 'application/pdf' }));
    await settle();
    expect(pdf.defaultPrevented).toBe(true);
    expect(useAiSuggest.getState().drop).toBeNull();
    drop(new File(['png'], 'sample.png', { type: 'image/png' }));
    await settle();
    expect(useAiSuggest.getState()).toMatchObject({ mode: 'learn', drop: '/drops/sample.png' });
    expect(host.querySelector('.learn-probe')).not.toBeNull();
  });

  it('a drop that brings no file objects takes the first sample image among the paths the shell recorded', async () => {
    const asked: string[] = [];
    setInvokeForTests(async (cmd) => {
      asked.push(cmd);
      if (cmd === 'drag_paths') return [{ path: '/drops/notes.pdf', size: 3 }, { path: '/drops/Mẫu.JPG', size: 3 }, { path: '/drops/b.png', size: 3 }];
      if (cmd === 'ai_provider') return 'server';
      throw new Error(`unexpected ${cmd}`);
    });
    show();
    const ev = new Event('drop', { bubbles: true, cancelable: true }) as Event & { dataTransfer: unknown };
    ev.dataTransfer = { types: ['text/uri-list'], files: [], dropEffect: 'none' };
    act(() => {
      q('.ai-panel')!.dispatchEvent(ev);
    });
    await settle();
    expect(ev.defaultPrevented).toBe(true);
    expect((ev as unknown as Record<string, unknown>).__velmarLibDrop).toBe(true);
    expect(asked).toContain('drag_paths');
    expect(useAiSuggest.getState()).toMatchObject({ mode: 'learn', drop: '/drops/Mẫu.JPG' });
  });

  it('marks itself while files are over it and clears the mark when they leave it, not when they move between its children', () => {
    show();
    const fire = (type: string, target: Element) => {
      const ev = new Event(type, { bubbles: true, cancelable: true }) as Event & { dataTransfer: unknown };
      ev.dataTransfer = { types: ['Files'], files: [], dropEffect: 'none' };
      act(() => {
        target.dispatchEvent(ev);
      });
    };
    const panel = q('.ai-panel')!;
    const child = q('.ai-tabs')!;
    fire('dragenter', panel);
    fire('dragenter', child);
    fire('dragleave', panel);
    expect(panel.classList.contains('drop')).toBe(true);
    expect(q('.ai-drop-hint')!.textContent).toBe(translateUi('Drop the sample design here'));
    fire('dragleave', child);
    expect(panel.classList.contains('drop')).toBe(false);
    expect(q('.ai-drop-hint')).toBeNull();
  });
});
