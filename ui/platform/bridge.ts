// The shell interface library: the only way the web UI reaches the core and
// the platform shell. Everything else imports from here.
//
// Wire protocol (the native side lives in src/shell/):
// - a call is the JSON text {"id","cmd","args"}, dispatched on the document
//   as the event "__velmar_invoke__"; a script the shell injects into the top
//   frame (in a script world of its own) posts it to the core, or sends it as
//   the body of a POST on an internal path when it is large;
// - a call with binary data (`invokeBytes`) is dispatched as the event
//   "__velmar_invoke_bytes__" carrying {text, body}: the same script sends the
//   bytes as the whole body of one POST and the call's JSON text (its other
//   arguments) beside them; the core hands the bytes to the command as its
//   argument `bytes`;
// - the core answers by calling window.__VELMAR_RESOLVE__(id, ok, value);
// - channel records arrive through window.__VELMAR_CHANNEL__(id, [records]);
// - events ("menu-cmd", "zoom-cmd", "close-requested") through
//   window.__VELMAR_EVENT__(name, payload).

export type InvokeArgs = Record<string, unknown>;
export type InvokeFn = (cmd: string, args: InvokeArgs) => Promise<unknown>;

declare global {
  interface Window {
    __VELMAR_SHELL__?: boolean;
    __VELMAR_RESOLVE__?: (id: number, ok: boolean, value: unknown) => void;
    __VELMAR_CHANNEL__?: (id: number, records: unknown[]) => void;
    __VELMAR_EVENT__?: (event: string, payload: unknown) => void;
  }
}

let nextChannelId = 1;
const channels = new Map<number, Channel<any>>();

/** A progress channel passed to a command as `onEvent`. */
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void;
  constructor(onmessage?: (message: T) => void) {
    this.id = nextChannelId++;
    this.onmessage = onmessage ?? (() => {});
    channels.set(this.id, this);
  }
  /** Stops delivery; records that arrive later are dropped. */
  close(): void {
    channels.delete(this.id);
  }
  toJSON(): { __channel: number } {
    return { __channel: this.id };
  }
}

/** Delivers records to a channel (called by the native side, and by fakes). */
export function deliverChannel(id: number, records: unknown[]): void {
  const ch = channels.get(id);
  if (!ch) return;
  for (const r of records) {
    try {
      ch.onmessage(r as never);
    } catch (e) {
      // One faulty handler must not lose the records after it.
      setTimeout(() => {
        throw e;
      });
    }
  }
}

let invokeImpl: InvokeFn | null = null;

/** Replaces the transport (tests use a fake core). */
export function setInvokeForTests(fn: InvokeFn | null): void {
  invokeImpl = fn;
}

/** True when the page runs inside the desktop shell. */
export function inShell(): boolean {
  return typeof window !== 'undefined' && window.__VELMAR_SHELL__ === true;
}

/** Calls a named command of the core. Rejects with the core's error text. */
export function invoke<T = unknown>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  if (invokeImpl) return invokeImpl(cmd, args) as Promise<T>;
  return nativeInvoke(cmd, args) as Promise<T>;
}

/**
 * Calls a command whose argument `bytes` is binary data: the bytes travel as
 * they are, never as text (no base64, no JSON), so that a large file costs
 * the page no more than its own bytes.
 */
export function invokeBytes<T = unknown>(cmd: string, args: InvokeArgs, bytes: Blob): Promise<T> {
  if (invokeImpl) return invokeImpl(cmd, { ...args, bytes }) as Promise<T>;
  return sendCall(cmd, args, (text) => ({ event: '__velmar_invoke_bytes__', detail: { text, body: bytes } })) as Promise<T>;
}

// ---------------------------------------------------------------- events
type Listener = (event: { event: string; payload: unknown }) => void;
const listeners = new Map<string, Set<Listener>>();

export function emitLocal(event: string, payload: unknown): void {
  for (const l of [...(listeners.get(event) ?? [])]) l({ event, payload });
}

/** Listens to an application event; resolves to the function that stops it. */
export async function listen<T = unknown>(
  event: string,
  handler: (event: { event: string; payload: T }) => void,
): Promise<() => void> {
  let set = listeners.get(event);
  if (!set) listeners.set(event, (set = new Set()));
  const l = handler as Listener;
  set.add(l);
  return () => set!.delete(l);
}

// ---------------------------------------------------------------- files
/** The web view URL of a local file (`asset`) or a store file (`vrkho`). */
export function convertFileSrc(filePath: string, scheme = 'asset'): string {
  return `${scheme}://localhost/${encodeURIComponent(filePath)}`;
}

// ---------------------------------------------------------------- native transport
type Pending = { resolve: (v: unknown) => void; reject: (e: unknown) => void };
const pending = new Map<number, Pending>();
let nextCallId = 1;
let receiversInstalled = false;

function settle(id: number, ok: boolean, value: unknown): void {
  const p = pending.get(id);
  if (!p) return;
  pending.delete(id);
  if (ok) p.resolve(value);
  else p.reject(value);
}

function installReceivers(): void {
  if (receiversInstalled || typeof window === 'undefined') return;
  receiversInstalled = true;
  window.__VELMAR_RESOLVE__ = settle;
  window.__VELMAR_CHANNEL__ = deliverChannel;
  window.__VELMAR_EVENT__ = (event, payload) => emitLocal(event, payload);
  document.addEventListener('__velmar_invoke_failed__', (e) => {
    const detail = (e as CustomEvent).detail;
    if (typeof detail !== 'string') return;
    try {
      const { id, error } = JSON.parse(detail) as { id: number; error: string };
      settle(id, false, error);
    } catch {
      // not ours
    }
  });
}

// Receivers exist from the first evaluation so that events sent before any
// call (menu commands, close requests) are not lost.
if (inShell()) installReceivers();

function nativeInvoke(cmd: string, args: InvokeArgs): Promise<unknown> {
  return sendCall(cmd, args, (text) => ({ event: '__velmar_invoke__', detail: text }));
}

/** Numbers a call, writes its JSON text and hands it to the injected script as the event `message` makes of it. */
function sendCall(
  cmd: string,
  args: InvokeArgs,
  message: (text: string) => { event: string; detail: unknown },
): Promise<unknown> {
  if (!inShell()) return Promise.reject(`command ${cmd} not available`);
  installReceivers();
  const id = nextCallId++;
  let text: string;
  try {
    // The id leads the text: the shell reads it without parsing the rest.
    // One stringify gives one flat string: a large call is then cut into
    // parts without first copying a joined text.
    text = JSON.stringify({ id, cmd, args: args ?? {} });
  } catch (e) {
    return Promise.reject(`invalid args for command ${cmd}: ${e instanceof Error ? e.message : String(e)}`);
  }
  const { event, detail } = message(text);
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject });
    document.dispatchEvent(new CustomEvent(event, { detail }));
  });
}

// ---------------------------------------------------------------- app
/** The running application's version text. */
export function getVersion(): Promise<string> {
  return invoke<string>('plugin:app|version');
}

// ---------------------------------------------------------------- dialogs
export type DialogFilter = { name: string; extensions: string[] };
export type OpenDialogOptions = {
  title?: string;
  multiple?: boolean;
  directory?: boolean;
  filters?: DialogFilter[];
  defaultPath?: string;
};
export type SaveDialogOptions = { title?: string; filters?: DialogFilter[]; defaultPath?: string };
export type MessageKind = 'info' | 'warning' | 'error';
export type MessageOptions = { title?: string; kind?: MessageKind; okLabel?: string };
export type ConfirmOptions = MessageOptions & { cancelLabel?: string };

/** File or folder dialog: the chosen path (paths when `multiple`), or null when cancelled. */
export function open(options: OpenDialogOptions & { multiple: true }): Promise<string[] | null>;
export function open(options?: OpenDialogOptions): Promise<string | null>;
export function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke('plugin:dialog|open', { options });
}

/** Save dialog: the chosen path, or null when cancelled. */
export function save(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke('plugin:dialog|save', { options });
}

function boxArgs(message: string, options?: string | ConfirmOptions): InvokeArgs {
  const o: ConfirmOptions = typeof options === 'string' ? { title: options } : (options ?? {});
  return { message, title: o.title, kind: o.kind, okLabel: o.okLabel, cancelLabel: o.cancelLabel };
}

/** Message box with one button. */
export async function message(text: string, options?: string | MessageOptions): Promise<void> {
  await invoke('plugin:dialog|message', boxArgs(text, options));
}

/** Yes/No box: true for Yes. */
export function ask(text: string, options?: string | ConfirmOptions): Promise<boolean> {
  return invoke<boolean>('plugin:dialog|ask', boxArgs(text, options));
}

/** Ok/Cancel box: true for Ok. */
export function confirm(text: string, options?: string | ConfirmOptions): Promise<boolean> {
  return invoke<boolean>('plugin:dialog|confirm', boxArgs(text, options));
}

// ---------------------------------------------------------------- opener
/** Opens a mail, telephone or web address with the system's own handler. */
export async function openUrl(url: string): Promise<void> {
  await invoke('plugin:opener|open_url', { url });
}

/** Shows a file (or files) selected in the file manager. */
export async function revealItemInDir(path: string | string[]): Promise<void> {
  await invoke('plugin:opener|reveal_item_in_dir', { paths: Array.isArray(path) ? path : [path] });
}

// ---------------------------------------------------------------- paths
export type BaseDirectory = 'home' | 'document' | 'download' | 'picture' | 'desktop' | 'temp' | 'appLocalData' | 'appCache';

function dir(directory: BaseDirectory): Promise<string> {
  return invoke<string>('plugin:path|resolve_directory', { directory });
}
export const homeDir = () => dir('home');
export const documentDir = () => dir('document');
export const downloadDir = () => dir('download');
export const pictureDir = () => dir('picture');
export const desktopDir = () => dir('desktop');
export const tempDir = () => dir('temp');
/** The application's own folder in the platform's local-data folder (not the test data folder). */
export const appLocalDataDir = () => dir('appLocalData');
export const appCacheDir = () => dir('appCache');

/** Joins path parts with "/", dropping empty parts and doubled separators. */
export function joinPath(...parts: string[]): string {
  const kept = parts.filter((p) => p !== '');
  if (kept.length === 0) return '';
  const joined = kept.join('/').replace(/\/{2,}/g, '/');
  return joined.length > 1 ? joined.replace(/\/$/, '') : joined;
}

/** Promise form of joinPath, for callers written against the asynchronous path service. */
export async function join(...parts: string[]): Promise<string> {
  return joinPath(...parts);
}

// ---------------------------------------------------------------- window
export type ResizeDirection =
  | 'East'
  | 'North'
  | 'NorthEast'
  | 'NorthWest'
  | 'South'
  | 'SouthEast'
  | 'SouthWest'
  | 'West';

const win = (cmd: string, args: InvokeArgs = {}) => invoke(`plugin:window|${cmd}`, { label: 'main', ...args });

export async function minimize(): Promise<void> {
  await win('minimize');
}
export async function maximize(): Promise<void> {
  await win('maximize');
}
export async function unmaximize(): Promise<void> {
  await win('unmaximize');
}
export async function toggleMaximize(): Promise<void> {
  await win('toggle_maximize');
}
export function isMaximized(): Promise<boolean> {
  return win('is_maximized') as Promise<boolean>;
}
/** The window's title (the test title in test mode). */
export function windowTitle(): Promise<string> {
  return win('title') as Promise<string>;
}
/** Asks the window to close: a close request, which close-request handlers may hold. */
export async function close(): Promise<void> {
  await win('close');
}
/** Closes the window for good, without a close request. */
export async function destroy(): Promise<void> {
  await win('destroy');
}
/** Starts moving the window with the pointer (call from a primary-button press). */
export async function startDragging(): Promise<void> {
  await win('start_dragging');
}
/** Starts resizing the window from an edge or corner (call from a primary-button press). */
export async function startResizeDragging(direction: ResizeDirection): Promise<void> {
  await win('start_resize_dragging', { value: direction });
}

/** A close request: `preventDefault` keeps the window open. */
export class CloseRequestedEvent {
  private prevented = false;
  /** "signal" when a stop signal asks the process to end (no question is asked then). */
  constructor(readonly reason?: string) {}
  preventDefault(): void {
    this.prevented = true;
  }
  isPreventDefault(): boolean {
    return this.prevented;
  }
}

/**
 * Handles the window's close requests. While a handler is registered the
 * shell holds each request and lets the page decide: unless the handler
 * calls `preventDefault`, the window is destroyed when it returns.
 */
export async function onCloseRequested(
  handler: (event: CloseRequestedEvent) => void | Promise<void>,
): Promise<() => void> {
  const stop = await listen<{ reason?: unknown } | null>('close-requested', (e) => void (async () => {
    const reason = e.payload && typeof e.payload.reason === 'string' ? e.payload.reason : undefined;
    const ev = new CloseRequestedEvent(reason);
    try {
      await handler(ev);
    } finally {
      if (!ev.isPreventDefault()) await destroy().catch(() => {});
    }
  })());
  await invoke('plugin:event|listen', { event: 'close-requested' }).catch(() => {});
  return () => {
    stop();
    invoke('plugin:event|unlisten', { event: 'close-requested' }).catch(() => {});
  };
}
