// The shell interface library: the only way the web UI reaches the core and
// the platform shell. Everything else imports from here.
//
// Wire protocol (the native side lives in src/shell/):
// - a call posts {id, cmd, args} to webkit.messageHandlers.invoke; large
//   arguments go as the body of a POST to app://localhost/__invoke__/<id>;
// - the core answers by calling window.__VELMAR_RESOLVE__(id, ok, value);
// - channel records arrive through window.__VELMAR_CHANNEL__(id, [records]);
// - events ("menu-cmd", "zoom-cmd") through window.__VELMAR_EVENT__(name, payload).

export type InvokeArgs = Record<string, unknown>;
export type InvokeFn = (cmd: string, args: InvokeArgs) => Promise<unknown>;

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
  for (const r of records) ch.onmessage(r as never);
}

let invokeImpl: InvokeFn | null = null;

/** Replaces the transport (tests use a fake core). */
export function setInvokeForTests(fn: InvokeFn | null): void {
  invokeImpl = fn;
}

/** Calls a named command of the core. Rejects with the core's error text. */
export function invoke<T = unknown>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  if (invokeImpl) return invokeImpl(cmd, args) as Promise<T>;
  return nativeInvoke(cmd, args) as Promise<T>;
}

// ---------------------------------------------------------------- events
type Listener = (event: { event: string; payload: unknown }) => void;
const listeners = new Map<string, Set<Listener>>();

export function emitLocal(event: string, payload: unknown): void {
  for (const l of listeners.get(event) ?? []) l({ event, payload });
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
// Filled in by the desktop shell; until then calls fail with a clear text.
function nativeInvoke(cmd: string, _args: InvokeArgs): Promise<unknown> {
  return Promise.reject(`command ${cmd} not available`);
}
