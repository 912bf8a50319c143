// @vitest-environment jsdom
// A render failure replaces the interface by the error panel and is logged.
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, expect, it, vi } from 'vitest';

(globalThis as any).IS_REACT_ACT_ENVIRONMENT = true;

function Broken(): never {
  throw new Error('render failed');
}

afterEach(() => {
  (window as any).__VELMAR_SHELL__ = undefined;
  localStorage.clear();
  document.body.innerHTML = '';
});

it.each([
  ['vi', null, 'Có lỗi xảy ra', 'Tải lại phần mềm'],
  ['en', 'en', 'Something went wrong', 'Reload the app'],
])('shows the panel in %s and logs the failure', async (_n, lang, title, button) => {
  if (lang) localStorage.setItem('pagemora2.lang', lang);
  // The interface language is read once as the modules load.
  vi.resetModules();
  const { setInvokeForTests } = await import('../platform/bridge');
  const { ErrorBoundary } = await import('./ErrorBoundary');
  (window as any).__VELMAR_SHELL__ = true;
  const fake = vi.fn(async () => null);
  setInvokeForTests(fake);
  const spy = vi.spyOn(console, 'error').mockImplementation(() => {});
  const el = document.createElement('div');
  document.body.appendChild(el);
  const root = createRoot(el);
  await act(async () => {
    root.render(
      <ErrorBoundary>
        <Broken />
      </ErrorBoundary>,
    );
  });
  expect(el.querySelector('[role="alert"]')).not.toBeNull();
  expect(el.textContent).toContain(title);
  expect(el.textContent).toContain('render failed');
  expect(el.querySelector('button')?.textContent).toBe(button);
  const lines = fake.mock.calls.map((c: any[]) => c[1].line as string);
  expect(lines.some((l) => l.startsWith('ErrorBoundary: render failed | '))).toBe(true);
  expect(lines.find((l) => l.startsWith('ErrorBoundary'))).toMatch(/\| at Broken/);
  act(() => root.unmount());
  spy.mockRestore();
  setInvokeForTests(null);
});
