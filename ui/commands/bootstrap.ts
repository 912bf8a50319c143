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

/** The log line of a promise rejection nobody handled. */
export function rejectionLine(reason: unknown): string {
  const msg =
    reason !== null && typeof reason === 'object' && 'message' in reason
      ? String((reason as { message: unknown }).message)
      : String(reason);
  return `unhandledrejection: ${msg}`;
}

/** The log line of a render failure caught by the error boundary. */
export function boundaryLine(message: string, componentStack?: string | null): string {
  const first = (componentStack ?? '').trim().split('\n')[0] ?? '';
  return `ErrorBoundary: ${message} | ${first.trim()}`;
}

let installed = false;

/** Sends uncaught errors and unhandled rejections to the core's log. */
export function installErrorHooks(target: Window = window): void {
  if (installed) return;
  installed = true;
  target.addEventListener('error', (e: ErrorEvent) => {
    logToCore(errorLine(e.message, e.filename, e.lineno, e.colno));
  });
  target.addEventListener('unhandledrejection', (e: PromiseRejectionEvent) => {
    logToCore(rejectionLine(e.reason));
  });
}

/** Test helper: allows installing the hooks again on a fresh window. */
export function resetErrorHooksForTests(): void {
  installed = false;
}
