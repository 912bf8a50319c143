// The web UI's first code: the hooks that send page errors to the core's
// log, and the two small helpers the rest of the UI uses.
import { inShell, openUrl as openWithSystem } from '../platform/bridge';
import { core } from './commands';

/** Writes one line to the core's log (as "js: ..."); outside the shell, nothing. */
export function logToCore(line: string): void {
  if (!inShell()) return;
  core.app_log({ line }).catch(() => {});
}

/** Opens a link with the system. */
export function openUrl(url: string): Promise<void> {
  return openWithSystem(url);
}

function lastSegment(file: string): string {
  const clean = file.split(/[?#]/)[0];
  const parts = clean.split('/');
  return parts[parts.length - 1] || clean;
}

/** The log line of an uncaught page error. */
export function errorLine(message: string, filename?: string, line?: number, column?: number): string {
  let s = `error: ${message}`;
  if (filename) s += ` @ ${lastSegment(filename)}:${line ?? 0}:${column ?? 0}`;
  return s;
}

/** Page addresses shortened to their file names ("app://localhost/assets/index-x.js:1:2" → "index-x.js:1:2"). */
const shortUrls = (line: string) => line.replace(/[a-z][\w+.-]*:\/\/[^\s()]*\/([^/\s()]+)/gi, (_, file: string) => file.replace(/[?#][^:]*/, ''));

/**
 * The first frame of an error's stack, its address shortened: V8's
 * ("    at f (app://localhost/assets/index.js:1:2)", after its "Name: message"
 * line) and WebKit's ("f@app://localhost/assets/index.js:1:2"); '' without one
 * that has a place.
 */
export function firstFrame(error: unknown): string {
  const stack = error !== null && typeof error === 'object' && 'stack' in error ? (error as { stack: unknown }).stack : undefined;
  if (typeof stack !== 'string') return '';
  const lines = stack.split('\n').map((l) => l.trim()).filter(Boolean);
  // A frame without a place (code the page was handed to run) says nothing of where to look.
  const line = lines.find((l) => /^at\s/.test(l)) ?? lines.find((l) => /:\d+:\d+$/.test(l));
  return shortUrls((line ?? '').replace(/^at\s+/, ''));
}

const withFrame = (line: string, frame?: string) => (frame ? `${line} @ ${frame}` : line);

/** The message of anything thrown: an error's message, else its text. */
export function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (error !== null && typeof error === 'object' && 'message' in error) return String(error.message);
  return String(error);
}

/** The log line of a promise rejection nobody handled (with the first frame of its stack when given). */
export function rejectionLine(reason: unknown, frame?: string): string {
  const msg =
    reason !== null && typeof reason === 'object' && 'message' in reason
      ? String((reason as { message: unknown }).message)
      : String(reason);
  return withFrame(`unhandledrejection: ${msg}`, frame);
}

/** The log line of a render failure caught by an error boundary (with the first frame of the error's stack when given). */
export function boundaryLine(message: string, componentStack?: string | null, frame?: string): string {
  const first = (componentStack ?? '').trim().split('\n')[0] ?? '';
  return withFrame(`ErrorBoundary: ${message} | ${shortUrls(first.trim())}`, frame);
}

let installed = false;

/** Sends uncaught errors and unhandled rejections to the core's log. */
export function installErrorHooks(target: Window = window): void {
  if (installed) return;
  installed = true;
  target.addEventListener('error', (e: ErrorEvent) => {
    // An error without its place (a script of another origin, a rethrow) still has its stack.
    const frame = e.filename ? '' : firstFrame(e.error);
    logToCore(withFrame(errorLine(e.message, e.filename, e.lineno, e.colno), frame));
  });
  target.addEventListener('unhandledrejection', (e: PromiseRejectionEvent) => {
    logToCore(rejectionLine(e.reason, firstFrame(e.reason)));
  });
}

/** Test helper: allows installing the hooks again on a fresh window. */
export function resetErrorHooksForTests(): void {
  installed = false;
}
