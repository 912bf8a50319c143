// The persistent half of the ink-bounds cache: IndexedDB "vr-text-measure",
// object store "ink", out-of-line string keys, values [left, right, ascent,
// descent] at 100 px. Layout never waits on it: entries are loaded into
// memory once at start-up and new ones are written in batches; any failure
// leaves the engine working from memory.

export type InkEntry = [key: string, value: number[]];

/** What the store needs of a database; IndexedDB in the web view, fakes in tests. */
export interface InkBackend {
  count(): Promise<number>;
  entries(): Promise<InkEntry[]>;
  put(entries: InkEntry[]): Promise<void>;
  clear(): Promise<void>;
}

export const INK_DB = 'vr-text-measure';
export const INK_STORE = 'ink';
/** Above this many stored entries the store is emptied at start-up instead of loaded. */
export const INK_STORE_MAX = 60000;
/** New entries are written this long after the first one was queued. */
export const INK_WRITE_DELAY_MS = 2000;

const validValue = (v: unknown): v is number[] => Array.isArray(v) && v.length === 4 && v.every((n) => typeof n === 'number' && Number.isFinite(n));

export class InkStore {
  private backend: InkBackend | null | undefined;
  private pending = new Map<string, number[]>();
  private timer: ReturnType<typeof setTimeout> | null = null;
  private writes: Promise<void> = Promise.resolve();

  constructor(private readonly open: () => InkBackend | null) {}

  private db(): InkBackend | null {
    if (this.backend === undefined) {
      try {
        this.backend = this.open();
      } catch {
        this.backend = null;
      }
    }
    return this.backend;
  }

  /** Loads the stored entries into `into` without overwriting what is there; clears an oversized store. */
  async warm(into: Map<string, number[]>): Promise<number> {
    const db = this.db();
    if (!db) return 0;
    try {
      if ((await db.count()) > INK_STORE_MAX) {
        await db.clear();
        return 0;
      }
      let n = 0;
      for (const [k, v] of await db.entries()) {
        if (typeof k !== 'string' || !validValue(v) || into.has(k)) continue;
        into.set(k, v);
        n++;
      }
      return n;
    } catch {
      return 0;
    }
  }

  /** Queues an entry; the batch is written in one transaction after the delay. */
  queue(key: string, value: number[]): void {
    if (!this.db()) return;
    this.pending.set(key, value);
    if (this.timer === null) this.timer = setTimeout(() => void this.flush(), INK_WRITE_DELAY_MS);
  }

  /** Writes what is queued now; resolves when written (or failed). */
  flush(): Promise<void> {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    const db = this.db();
    const batch = [...this.pending];
    this.pending.clear();
    if (db && batch.length) this.writes = this.writes.then(() => db.put(batch)).catch(() => {});
    return this.writes;
  }

  /** Drops what is queued and empties the store. */
  async clear(): Promise<void> {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.pending.clear();
    const db = this.db();
    if (!db) return;
    await this.writes;
    try {
      await db.clear();
    } catch {
      // the engine keeps working from memory
    }
  }
}

/** The IndexedDB backend, or null where the web view has none. */
export function indexedDbBackend(factory: IDBFactory | undefined = typeof indexedDB === 'undefined' ? undefined : indexedDB): InkBackend | null {
  if (!factory) return null;
  let opening: Promise<IDBDatabase | null> | null = null;
  const open = () =>
    (opening ??= new Promise<IDBDatabase | null>((resolve) => {
      let req: IDBOpenDBRequest;
      try {
        req = factory.open(INK_DB, 1);
      } catch {
        resolve(null);
        return;
      }
      req.onupgradeneeded = () => {
        const db = req.result;
        if (db.objectStoreNames.contains(INK_STORE)) db.deleteObjectStore(INK_STORE);
        db.createObjectStore(INK_STORE);
      };
      req.onsuccess = () => {
        const db = req.result;
        // Another version wants the database: let it go and open again on the next use.
        db.onversionchange = () => {
          db.close();
          opening = null;
        };
        resolve(db);
      };
      req.onerror = () => resolve(null);
      req.onblocked = () => resolve(null);
    }));
  const run = async <T>(mode: IDBTransactionMode, fn: (store: IDBObjectStore) => () => T): Promise<T> => {
    const db = await open();
    if (!db) throw new Error('no store');
    return new Promise<T>((resolve, reject) => {
      const tx = db.transaction(INK_STORE, mode);
      const result = fn(tx.objectStore(INK_STORE));
      tx.oncomplete = () => resolve(result());
      tx.onerror = () => reject(tx.error);
      tx.onabort = () => reject(tx.error);
    });
  };
  return {
    count: () =>
      run('readonly', (s) => {
        const r = s.count();
        return () => r.result;
      }),
    entries: () =>
      run('readonly', (s) => {
        const keys = s.getAllKeys();
        const values = s.getAll();
        return () => keys.result.map((k, i) => [String(k), values.result[i]] as InkEntry);
      }),
    put: (entries) =>
      run('readwrite', (s) => {
        for (const [k, v] of entries) s.put(v, k);
        return () => undefined;
      }),
    clear: () =>
      run('readwrite', (s) => {
        s.clear();
        return () => undefined;
      }),
  };
}
