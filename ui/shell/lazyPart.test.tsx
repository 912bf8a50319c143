// @vitest-environment jsdom
// A part in a chunk of its own draws nothing until its chunk is there, then
// itself with its props; the chunk is fetched once, whether first asked for
// by a render or by the load after the first frame.
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { expect, it, vi } from 'vitest';
import { lazyPart, preloadLazyParts } from './lazyPart';

(globalThis as any).IS_REACT_ACT_ENVIRONMENT = true;

function Greeting({ name }: { name: string }) {
  return <p>hello {name}</p>;
}

it('draws nothing until its chunk is loaded, then the part with its props; loads the chunk once', async () => {
  let resolve!: (c: typeof Greeting) => void;
  const load = vi.fn(() => new Promise<typeof Greeting>((r) => (resolve = r)));
  const Part = lazyPart(load);
  const host = document.createElement('div');
  const root = createRoot(host);
  await act(async () => root.render(<Part name="Lan" />));
  expect(host.textContent).toBe('');
  preloadLazyParts();
  await act(async () => resolve(Greeting));
  expect(host.textContent).toBe('hello Lan');
  preloadLazyParts();
  expect(load).toHaveBeenCalledTimes(1);
  await act(async () => root.unmount());
});

it('a chunk loaded after the first frame draws at once when the part is first opened', async () => {
  const load = vi.fn(async () => Greeting);
  const Part = lazyPart(load);
  preloadLazyParts();
  await Promise.resolve();
  const host = document.createElement('div');
  const root = createRoot(host);
  await act(async () => root.render(<Part name="Minh" />));
  expect(host.textContent).toBe('hello Minh');
  expect(load).toHaveBeenCalledTimes(1);
  await act(async () => root.unmount());
});
