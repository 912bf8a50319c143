import { describe, expect, it } from 'vitest';
import { frameThrottle } from './frameThrottle';

describe('frameThrottle', () => {
  it('runs once per frame with the latest arguments; flush runs now, cancel drops', () => {
    const frames: Array<() => void> = [];
    const seen: number[] = [];
    const t = frameThrottle(
      (v: number) => seen.push(v),
      (cb) => frames.push(cb),
      () => frames.pop(),
    );
    t(1);
    t(2);
    expect(frames).toHaveLength(1);
    frames.shift()!();
    expect(seen).toEqual([2]);
    t(3);
    t.flush();
    expect(seen).toEqual([2, 3]);
    t(4);
    t.cancel();
    expect(frames).toHaveLength(0);
    expect(seen).toEqual([2, 3]);
  });
});
