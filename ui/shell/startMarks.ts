// Marks of the window's start in the page's performance timeline: the
// script evaluated, the first interface frame drawn and the window ready for
// input (before them, the entry marks index.html's static frame "shell").
// Under the start benchmark's test title they also go to the log once, as
// one line: the benchmark starts the executable without a driver.
const PREFIX = 'velmar:';
const NAMES = ['script', 'frame', 'interactive'] as const;
type StartMark = (typeof NAMES)[number];

let sink: ((line: string) => void) | null = null;

/** The test title the start benchmark runs under ("[bench first paint]"). */
export const isStartBenchTitle = (title: string | null | undefined): boolean => !!title && /^\s*\[bench first paint\]/.test(title);

/** The mark's time in ms since the epoch, or null before it was set. */
function markAt(name: StartMark | 'shell'): number | null {
  const [m] = performance.getEntriesByName(PREFIX + name, 'mark');
  return m ? Math.round(performance.timeOrigin + m.startTime) : null;
}

function report(): void {
  if (!sink) return;
  const at = NAMES.map((n) => [n, markAt(n)] as const);
  if (at.some(([, t]) => t === null)) return;
  const log = sink;
  sink = null;
  const shell = markAt('shell');
  log(`page marks: ${at.map(([n, t]) => `${n}=${t}`).join(' ')}${shell === null ? '' : ` shell=${shell}`}`);
}

/** Sets a start mark, once. */
export function markStart(name: StartMark): void {
  if (markAt(name) === null) performance.mark(PREFIX + name);
  report();
}

/** Writes the marks to `log` as "page marks: script=… frame=… interactive=…[ shell=…]" once the three are set. */
export function reportStartMarks(log: (line: string) => void): void {
  sink = log;
  report();
}

/** Runs `fn` once the frame now being prepared has been drawn. */
export function afterNextFrame(fn: () => void): void {
  requestAnimationFrame(() => requestAnimationFrame(fn));
}
