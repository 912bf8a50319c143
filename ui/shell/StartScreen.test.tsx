// @vitest-environment jsdom
// The start screen is drawn before the main window's chunk is asked for; the
// main window then takes the frame's place under the same hub, which keeps
// its tab and closes from either side; without the hub at start the main
// window loads at once, and a chunk that fails to load is an error shown,
// not a window left on its frame.
import fs from 'node:fs';
import path from 'node:path';
import { act, Component, type ReactNode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setInvokeForTests } from '../platform/bridge';
import { STORAGE_KEYS } from '../platform/webStorage';
import type { AppRootProps } from './AppRoot';
import { StartScreen } from './StartScreen';
import type { StartQueue } from './startQueue';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLElement;
let frames: Array<() => void>;
let handedProps: AppRootProps[];

const queue: StartQueue = { pending: () => [], handOver: () => {} };

function FakeMain(props: AppRootProps) {
  handedProps.push(props);
  return (
    <div className="app">
      <button className="fake-close-hub" onClick={() => props.onHub?.(false)} />
    </div>
  );
}

class Catch extends Component<{ children: ReactNode }, { error: string | null }> {
  state = { error: null as string | null };
  static getDerivedStateFromError(e: unknown) {
    return { error: e instanceof Error ? e.message : String(e) };
  }
  render() {
    return this.state.error ? <p className="caught">{this.state.error}</p> : this.props.children;
  }
}

function deferred() {
  let resolve!: (m: { AppRoot: typeof FakeMain }) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<{ AppRoot: typeof FakeMain }>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

async function start(load: () => Promise<{ AppRoot: typeof FakeMain }>) {
  await act(async () =>
    root.render(
      <Catch>
        <StartScreen queue={queue} load={load} afterFrame={(fn) => frames.push(fn)} />
      </Catch>,
    ),
  );
}

const drawFrame = () => act(async () => frames.splice(0).forEach((f) => f()));
const click = (el: Element | null | undefined) => act(async () => (el as HTMLElement).click());

beforeEach(() => {
  setInvokeForTests(async () => null);
  localStorage.clear();
  frames = [];
  handedProps = [];
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
});

afterEach(async () => {
  await act(async () => root.unmount());
  host.remove();
  setInvokeForTests(null);
});

describe('the start screen', () => {
  it('draws the hub over the frame first and asks for the main window only once that frame is drawn', async () => {
    const chunk = deferred();
    const load = vi.fn(() => chunk.promise);
    await start(load);
    expect(host.querySelector('.hub')).not.toBeNull();
    expect(host.querySelector('.boot')).not.toBeNull();
    expect(load).not.toHaveBeenCalled();
    await drawFrame();
    expect(load).toHaveBeenCalledTimes(1);
    await act(async () => chunk.resolve({ AppRoot: FakeMain }));
    expect(host.querySelector('.boot')).toBeNull();
    expect(host.querySelector('.app')).not.toBeNull();
    expect(handedProps.at(-1)).toMatchObject({ hub: true, startQueue: queue });
  });

  it('draws the frame exactly as index.html drew it, its logo from shapes and not from a picture', async () => {
    await start(() => new Promise(() => {}));
    const html = fs.readFileSync(path.resolve(__dirname, '../../index.html'), 'utf8');
    const page = new DOMParser().parseFromString(html, 'text/html');
    const drawn = page.querySelector('#root > .boot');
    const frame = host.querySelector('.boot');
    expect(drawn).not.toBeNull();
    expect(frame?.isEqualNode(drawn)).toBe(true);
    expect(drawn?.querySelector('svg')).not.toBeNull();
    expect(page.querySelectorAll('#root img, #root image')).toHaveLength(0);
  });

  it('keeps the hub and its tab across the hand-over, and closes it from the main window', async () => {
    const chunk = deferred();
    await start(() => chunk.promise);
    const tabs = [...host.querySelectorAll('.hub-tab')];
    expect(tabs.length).toBeGreaterThan(1);
    await click(tabs[1]);
    const hub = host.querySelector('.hub');
    await drawFrame();
    await act(async () => chunk.resolve({ AppRoot: FakeMain }));
    expect(host.querySelector('.hub')).toBe(hub);
    expect(host.querySelectorAll('.hub-tab')[1].getAttribute('aria-selected')).toBe('true');
    await click(host.querySelector('.fake-close-hub'));
    expect(host.querySelector('.hub')).toBeNull();
    expect(handedProps.at(-1)?.hub).toBe(false);
  });

  it('closed before the main window is there, the hub stays closed when it comes', async () => {
    const chunk = deferred();
    await start(() => chunk.promise);
    await click(host.querySelector('.hub-foot .btn'));
    expect(host.querySelector('.hub')).toBeNull();
    await drawFrame();
    await act(async () => chunk.resolve({ AppRoot: FakeMain }));
    expect(handedProps.at(-1)?.hub).toBe(false);
    expect(host.querySelector('.hub')).toBeNull();
  });

  it('without the hub at start loads the main window at once', async () => {
    localStorage.setItem(STORAGE_KEYS.hubAtStart, '0');
    const load = vi.fn(async () => ({ AppRoot: FakeMain }));
    await start(load);
    expect(load).toHaveBeenCalledTimes(1);
    expect(frames).toEqual([]);
    expect(host.querySelector('.hub')).toBeNull();
    expect(host.querySelector('.app')).not.toBeNull();
  });

  it('shows a main window that fails to load as an error', async () => {
    const chunk = deferred();
    await start(() => chunk.promise);
    await drawFrame();
    await act(async () => chunk.reject(new Error('chunk gone')));
    expect(host.querySelector('.caught')?.textContent).toBe('chunk gone');
  });
});
