// Runs a function at most once per animation frame with the latest
// arguments: every live drag writes through one of these.

export interface Throttled<A extends unknown[]> {
  (...args: A): void;
  /** Runs a pending call now. */
  flush(): void;
  /** Drops a pending call. */
  cancel(): void;
}

export function frameThrottle<A extends unknown[]>(
  fn: (...args: A) => void,
  request: (cb: () => void) => number = (cb) => requestAnimationFrame(cb),
  cancelFrame: (id: number) => void = (id) => cancelAnimationFrame(id),
): Throttled<A> {
  let pending: A | null = null;
  let frame: number | null = null;
  const run = () => {
    frame = null;
    const args = pending;
    pending = null;
    if (args) fn(...args);
  };
  const t = ((...args: A) => {
    pending = args;
    if (frame === null) frame = request(run);
  }) as Throttled<A>;
  t.flush = () => {
    if (frame !== null) cancelFrame(frame);
    run();
  };
  t.cancel = () => {
    if (frame !== null) cancelFrame(frame);
    frame = null;
    pending = null;
  };
  return t;
}
