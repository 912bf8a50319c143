import { isDeepStrictEqual } from 'node:util';

// Test registry for the end-to-end runner: test files call `test(...)`.
export const registry = [];

/**
 * Registers a test. `fn(ctx)` gets { binary, cleanup(fn) }. Options:
 * timeout (ms), serial (runs alone, e.g. when it drives the keyboard).
 */
export function test(name, fn, options = {}) {
  registry.push({ name, fn, timeout: options.timeout ?? 45000, serial: !!options.serial });
}

export function assert(cond, message) {
  if (!cond) throw new Error(message);
}

export function assertEqual(actual, expected, message = '') {
  const a = JSON.stringify(actual), e = JSON.stringify(expected);
  if (!isDeepStrictEqual(actual, expected)) throw new Error(`${message}${message ? ': ' : ''}expected ${e}, got ${a}`);
}
