// @vitest-environment jsdom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setInvokeForTests } from '../platform/bridge';
import { BUILTIN_TABS, loadHubLinks, mergeHubTabs, resetHubForTests, useHubTabs, type HubTab } from '../stores/store/hub';
import { HubScreen } from './HubScreen';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const ORIGIN = 'https://dl.vendor.example';
const merged = (tabs: unknown, version: unknown = 1) => mergeHubTabs({ version, tabs }, ORIGIN);
const byId = (list: HubTab[], id: string) => list.find((t) => t.id === id)!;

describe('merging hub.json over the built-in tabs', () => {
  it('keeps the built-in tabs for another version or no document; the services button needs a link', () => {
    for (const doc of [null, { version: 2, tabs: { news: { title: 'X' } } }, { version: 1, tabs: [] }, 'x']) {
      const tabs = mergeHubTabs(doc, ORIGIN);
      expect(tabs.map((t) => t.id)).toEqual(['news', 'tutorials', 'services']);
      expect(byId(tabs, 'news')).toEqual(BUILTIN_TABS[0]);
      expect(byId(tabs, 'services').primary).toBeUndefined();
    }
  });

  it.each([
    ['an https link shows the contact button', { primary: ' https://vendor.example/lien-he ' }, 'https://vendor.example/lien-he'],
    ['an http link does not', { primary: 'http://vendor.example/lien-he' }, undefined],
    ['a link with a blank does not', { primary: 'https://vendor.example/a b' }, undefined],
    ['a bare scheme does not', { primary: 'https://' }, undefined],
  ])('services: %s', (_name, override, href) => {
    expect(byId(merged({ services: override }), 'services').primary?.href).toBe(href);
  });

  it('an empty link removes a button; another text keeps the built-in link', () => {
    const news = byId(merged({ news: { primary: '', secondary: 'javascript:alert(1)' } }), 'news');
    expect(news.primary).toBeUndefined();
    expect(news.secondary).toEqual(BUILTIN_TABS[0]!.secondary);
  });

  it('trims and cuts texts and labels; a blank label keeps the built-in one', () => {
    const t = byId(merged({ tutorials: { body: ` ${'b'.repeat(300)} `, title: 'x'.repeat(90), primaryLabel: '   ', secondaryLabel: 'Thêm' } }), 'tutorials');
    expect(t.body).toBe('b'.repeat(240));
    expect(t.title).toBe('x'.repeat(80));
    expect(t.primary?.label).toBe('Xem hướng dẫn');
    expect(t.secondary).toBeUndefined();
    expect(byId(merged({ tutorials: { primaryLabel: ' Xem ngay ' } }), 'tutorials').primary?.label).toBe('Xem ngay');
  });

  it('new texts over a picture that carries the old ones switch to the plain picture', () => {
    const news = byId(merged({ news: { title: 'MẪU MỚI' } }), 'news');
    expect([news.title, news.image, news.baked]).toEqual(['MẪU MỚI', '/hub/news-1.2-plain.jpg', false]);
    // The same texts change nothing.
    expect(byId(merged({ news: { title: ' TRỢ LÝ AI ' } }), 'news')).toEqual(BUILTIN_TABS[0]);
    // An empty text hides it, which is a change too.
    expect(byId(merged({ news: { subtitle: '' } }), 'news').baked).toBe(false);
  });

  it.each([
    ['a picture of the server, baked', `${ORIGIN}/hub/mới.jpg`, true, `${ORIGIN}/hub/mới.jpg`, true],
    ['a picture of the server, baked not true', `${ORIGIN}/hub/a.jpg`, 'yes', `${ORIGIN}/hub/a.jpg`, false],
    ['another host', 'https://elsewhere.example/a.jpg', true, '/hub/news-1.2-plain.jpg', false],
    ['a host that only begins like the server', `${ORIGIN}.evil.example/a.jpg`, true, '/hub/news-1.2-plain.jpg', false],
    ['a quote that would end the CSS value', `${ORIGIN}/a.jpg")`, true, '/hub/news-1.2-plain.jpg', false],
    ['nothing after the slash', `${ORIGIN}/`, true, '/hub/news-1.2-plain.jpg', false],
  ])('%s', (_name, image, baked, wantImage, wantBaked) => {
    const news = byId(merged({ news: { title: 'Mới', image, baked } }), 'news');
    expect([news.image, news.baked]).toEqual([wantImage, wantBaked]);
  });

  it('takes no picture from a server that is not https', () => {
    const news = mergeHubTabs({ version: 1, tabs: { news: { image: 'http://127.0.0.1:9/a.jpg' } } }, 'http://127.0.0.1:9');
    expect(news[0]!.image).toBe('/hub/news-1.2.jpg');
  });
});

describe('loading the hub links', () => {
  let asked: string[];
  beforeEach(() => {
    resetHubForTests();
    asked = [];
  });
  afterEach(() => setInvokeForTests(null));

  it('asks once per run and merges with the account server as the picture host', async () => {
    setInvokeForTests(async (cmd) => {
      asked.push(cmd);
      if (cmd === 'hub_links') return { version: 1, tabs: { news: { image: `${ORIGIN}/n.jpg`, baked: true } } };
      if (cmd === 'account_get') return { baseUrl: `${ORIGIN}/api/v3`, hasToken: true };
      throw cmd;
    });
    await loadHubLinks();
    await loadHubLinks();
    expect(asked).toEqual(['hub_links', 'account_get']);
    expect(useHubTabs.getState().tabs[0]!.image).toBe(`${ORIGIN}/n.jpg`);
  });

  it('keeps the built-in tabs when the document is null or the call fails', async () => {
    setInvokeForTests(async () => null);
    await loadHubLinks();
    expect(useHubTabs.getState().tabs).toEqual(mergeHubTabs(null, null));
    resetHubForTests();
    setInvokeForTests(async () => Promise.reject('boom'));
    await loadHubLinks();
    expect(useHubTabs.getState().tabs).toEqual(mergeHubTabs(null, null));
  });
});

describe('the hub screen', () => {
  let root: Root;
  let host: HTMLElement;
  let opened: string[];
  let closed: number;

  beforeEach(async () => {
    resetHubForTests();
    localStorage.clear();
    opened = [];
    closed = 0;
    setInvokeForTests(async (cmd, args) => {
      if (cmd === 'plugin:opener|open_url') opened.push(args.url as string);
      return null;
    });
    host = document.createElement('div');
    document.body.append(host);
    root = createRoot(host);
    await act(async () => root.render(<HubScreen onClose={() => closed++} />));
  });
  afterEach(async () => {
    await act(async () => root.unmount());
    host.remove();
    setInvokeForTests(null);
  });

  const click = (el: Element | null | undefined) => act(async () => (el as HTMLElement).click());
  const buttons = (sel: string) => Array.from(host.querySelectorAll<HTMLButtonElement>(sel));

  it('opens on the first tab with its picture and texts, and switches tabs', async () => {
    expect(host.querySelector('[role="dialog"]')?.getAttribute('aria-label')).toBe('Trung tâm tài nguyên');
    expect(buttons('.hub-tab').map((b) => [b.textContent, b.classList.contains('on')])).toEqual([
      ['MỚI CẬP NHẬT', true],
      ['HƯỚNG DẪN', false],
      ['DỊCH VỤ', false],
    ]);
    const picture = host.querySelector<HTMLElement>('.hub-picture')!;
    expect(picture.style.backgroundImage).toContain('/hub/news-1.2.jpg');
    expect(picture.getAttribute('aria-label')).toBe(
      'VELMAR DESIGN ALBUM  ·  V1.2 · TRỢ LÝ AI · “VÀ HƠN 100 MẪU MỚI” · Trợ lý AI (bản thử nghiệm) viết chữ, dựng trang theo phong cách mẫu chỉ trong vài giây.',
    );
    // The picture carries the texts: they are not drawn again.
    expect(host.querySelector('.hub-picture-text')).toBeNull();
    await click(buttons('.hub-tab')[2]);
    expect(host.querySelector('.hub-banner h2')?.textContent).toBe('Dịch vụ của chúng tôi');
    expect(host.querySelector('.hub-actions')).toBeNull();
  });

  it('opens links through the opener and draws server texts as text', async () => {
    await act(async () =>
      useHubTabs.setState({ tabs: mergeHubTabs({ version: 1, tabs: { news: { title: '<img src=x onerror=alert(1)>' } } }, null) }),
    );
    expect(host.querySelector('.hub-title')?.textContent).toBe('<img src=x onerror=alert(1)>');
    expect(host.querySelector('.hub-picture img')).toBeNull();
    await click(buttons('.hub-actions .btn')[1]);
    expect(opened).toEqual(['https://velmar.invalid/design-album#tai-nguyen-moi']);
  });

  it('closes from the close buttons and a click outside the panel, not from a click inside', async () => {
    await click(host.querySelector('.modal-head button'));
    await click(host.querySelector('.hub-foot .btn'));
    await click(host.querySelector('.hub-body'));
    await click(host.querySelector('.hub-overlay'));
    expect(closed).toBe(3);
  });

  it('writes the start-up choice at once', async () => {
    const box = host.querySelector<HTMLInputElement>('.hub-startup input')!;
    expect(box.checked).toBe(true);
    await click(box);
    expect(localStorage.getItem('pagemora2.hub.showOnStartup')).toBe('0');
    await click(box);
    expect(localStorage.getItem('pagemora2.hub.showOnStartup')).toBe('1');
  });
});
