// @vitest-environment jsdom
// Log lines of page errors and where they go.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { setInvokeForTests } from '../platform/bridge';
import { boundaryLine, errorLine, firstFrame, installErrorHooks, logToCore, rejectionLine } from './bootstrap';

afterEach(() => {
  setInvokeForTests(null);
  (window as any).__VELMAR_SHELL__ = undefined;
});

describe('log lines', () => {
  it.each([
    ['boom', 'app://localhost/assets/index-abc.js?v=1', 12, 5, 'error: boom @ index-abc.js:12:5'],
    ['inline', '', 0, 0, 'error: inline'],
    ['no file', undefined, undefined, undefined, 'error: no file'],
  ])('errorLine(%s)', (msg, file, line, col, want) => {
    expect(errorLine(msg, file, line, col)).toBe(want);
  });

  it.each([
    ['a text', 'plain reason', 'unhandledrejection: plain reason'],
    ['an error', new TypeError('typed'), 'unhandledrejection: typed'],
    ['an object with a message', { message: 'm' }, 'unhandledrejection: m'],
    ['undefined', undefined, 'unhandledrejection: undefined'],
  ])('rejectionLine(%s)', (_n, reason, want) => {
    expect(rejectionLine(reason)).toBe(want);
  });

  it.each([
    ['Bad', '\n    at Broken (app.tsx:1)\n    at App', 'ErrorBoundary: Bad | at Broken (app.tsx:1)'],
    ['Bad', '', 'ErrorBoundary: Bad | '],
    ['Bad', null, 'ErrorBoundary: Bad | '],
  ])('boundaryLine(%s)', (msg, stack, want) => {
    expect(boundaryLine(msg, stack)).toBe(want);
  });
});

describe('the first stack frame', () => {
  it.each([
    ['V8', { stack: 'TypeError: a@b.c 1:2\n    at Scene (app://localhost/assets/index-x1.js:10:20)\n    at g (app://localhost/assets/index-x1.js:3:4)' }, 'Scene (index-x1.js:10:20)'],
    ['WebKit', { stack: 'PhotoFrameNode@app://localhost/assets/index-x1.js?v=2:7:8\ng@app://localhost/assets/index-x1.js:1:1' }, 'PhotoFrameNode@index-x1.js:7:8'],
    ['an anonymous WebKit frame', { stack: 'app://localhost/assets/index-x1.js:5:6' }, 'index-x1.js:5:6'],
    ['no stack', 'plain', ''],
    ['a stack without frames', Object.assign(new Error('only a message'), { stack: 'Error: only a message' }), ''],
    ['WebKit frames without a place', { stack: 'global code\n@' }, ''],
  ])('%s', (_n, error, want) => {
    expect(firstFrame(error)).toBe(want);
  });

  it('goes after the message of a rejection and of a boundary catch', () => {
    expect(rejectionLine(new Error('m'), 'f@a.js:1:2')).toBe('unhandledrejection: m @ f@a.js:1:2');
    expect(boundaryLine('Bad', '\n    at Broken', 'f@a.js:1:2')).toBe('ErrorBoundary: Bad | at Broken @ f@a.js:1:2');
    expect(boundaryLine('Bad', 'Scene@app://localhost/assets/index-x1.js:9:1\nStage@app://localhost/assets/index-x1.js:1:1')).toBe('ErrorBoundary: Bad | Scene@index-x1.js:9:1');
  });
});

describe('logToCore and the hooks', () => {
  it('sends lines through app_log only inside the shell, ignoring failures', async () => {
    const fake = vi.fn(async () => {
      throw 'down';
    });
    setInvokeForTests(fake);
    logToCore('outside');
    expect(fake).not.toHaveBeenCalled();
    (window as any).__VELMAR_SHELL__ = true;
    logToCore('inside');
    expect(fake).toHaveBeenCalledWith('app_log', { line: 'inside' });
    await Promise.resolve();
  });

  it('logs uncaught errors and unhandled rejections', () => {
    (window as any).__VELMAR_SHELL__ = true;
    const fake = vi.fn(async () => null);
    setInvokeForTests(fake);
    installErrorHooks(window);
    window.dispatchEvent(new ErrorEvent('error', { message: 'boom', filename: 'app://localhost/a/main.js', lineno: 3, colno: 9 }));
    const ev = new Event('unhandledrejection') as any;
    ev.reason = 'nope';
    window.dispatchEvent(ev);
    expect(fake.mock.calls.map((c: any[]) => c[1].line)).toEqual(['error: boom @ main.js:3:9', 'unhandledrejection: nope']);
  });

  it('logs a rejection with an error with the first frame of its stack', () => {
    (window as any).__VELMAR_SHELL__ = true;
    const fake = vi.fn(async () => null);
    setInvokeForTests(fake);
    installErrorHooks(window);
    const ev = new Event('unhandledrejection') as any;
    ev.reason = Object.assign(new Error('lost'), { stack: 'save@app://localhost/assets/index-x1.js:4:2' });
    window.dispatchEvent(ev);
    expect(fake.mock.calls.map((c: any[]) => c[1].line)).toEqual(['unhandledrejection: lost @ save@index-x1.js:4:2']);
  });
});
