// Two small stores of the AI area, kept in web storage on this machine:
// - the activity history: one row per AI run the user starts, with the page,
//   the time taken, the requests, images and tokens it used and the error it
//   ended with;
// - the written-text memory: short hashes of every text an AI suggestion put
//   into the album, so that the customer's own wording can be told apart from
//   what the AI wrote earlier.
//
// Every run has a row of its own: a run is given a handle (`AiRun`) and the
// requests made for it name that handle, so two runs that overlap never
// share a row. A request that names no running run gets a row of its own.
import { create } from 'zustand';
import { getTemplate } from '../model/templates/model';
import type { Spread } from '../model/document/types';
import { readStoredJson, STORAGE_KEYS, writeStored } from '../platform/webStorage';

export interface AiHistoryRow {
  id: string;
  label: string;
  at: number;
  durMs: number;
  provider: string;
  calls: number;
  images: number;
  tokensIn: number;
  tokensOut: number;
  page: string;
  error?: string;
  sample?: string;
}

/** One finished AI request. */
export interface AiCallRecord {
  provider: string;
  tokensIn: number;
  tokensOut: number;
  image: boolean;
  ms: number;
}

/** The handle of a run in progress; the request layer names it for every request of the run. */
export interface AiRun {
  readonly rowId: string;
}

const MAX_ROWS = 300;
const MAX_ERROR = 160;
const MAX_WRITTEN = 2000;
/** Labels of rows made for a request outside any run. */
const LONE_IMAGE_LABEL = 'Vẽ ảnh';
const LONE_LABEL = 'AI';

const clip = (text: string, n: number) => Array.from(text).slice(0, n).join('');
const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));
const now = () => (typeof performance !== 'undefined' ? performance.now() : Date.now());

function readRows(): AiHistoryRow[] {
  const v = readStoredJson(STORAGE_KEYS.aiHistory);
  if (!Array.isArray(v)) return [];
  return v.filter((r): r is AiHistoryRow => !!r && typeof r === 'object' && !Array.isArray(r) && typeof r.id === 'string');
}

export interface AiHistoryState {
  /** Newest first. */
  rows: AiHistoryRow[];
  clear(): void;
}

export const useAiHistory = create<AiHistoryState>()((set) => ({
  rows: readRows(),
  clear: () => {
    set({ rows: [] });
    writeStored(STORAGE_KEYS.aiHistory, '[]');
  },
}));

function setRows(rows: AiHistoryRow[]): void {
  useAiHistory.setState({ rows });
  writeStored(STORAGE_KEYS.aiHistory, JSON.stringify(rows));
}

function patchRow(id: string, fn: (row: AiHistoryRow) => AiHistoryRow): void {
  const rows = useAiHistory.getState().rows;
  const i = rows.findIndex((r) => r.id === id);
  if (i < 0) return;
  const next = [...rows];
  next[i] = fn(rows[i]!);
  setRows(next);
}

let pageLabel: () => string = () => '';

/** Installs the source of the page label that new rows carry. */
export function setAiPageLabel(source: () => string): void {
  pageLabel = source;
}

function rowId(): string {
  return Date.now().toString(36) + Math.floor(Math.random() * 36 ** 4).toString(36).padStart(4, '0');
}

function newRow(label: string): AiHistoryRow {
  let page = '';
  try {
    page = pageLabel();
  } catch {
    // a failing label source leaves the page empty
  }
  const row: AiHistoryRow = { id: rowId(), label, at: Date.now(), durMs: 0, provider: '', calls: 0, images: 0, tokensIn: 0, tokensOut: 0, page };
  setRows([row, ...useAiHistory.getState().rows].slice(0, MAX_ROWS));
  return row;
}

/** Rows of the runs still in progress. */
const running = new Set<string>();

/**
 * Runs `work` as one run with its own row under the label; gives what `work`
 * gives, and passes its failure on after recording it. A run that made no
 * request and did not fail leaves no row.
 */
export async function aiActivity<T>(label: string, work: (run: AiRun) => Promise<T>): Promise<T> {
  const row = newRow(label);
  const run: AiRun = { rowId: row.id };
  running.add(row.id);
  const start = now();
  try {
    return await work(run);
  } catch (e) {
    patchRow(row.id, (r) => ({ ...r, error: clip(errorText(e), MAX_ERROR) }));
    throw e;
  } finally {
    running.delete(row.id);
    patchRow(row.id, (r) => ({ ...r, durMs: Math.round(now() - start) }));
    const done = useAiHistory.getState().rows.find((r) => r.id === row.id);
    if (done && done.calls === 0 && done.error === undefined) setRows(useAiHistory.getState().rows.filter((r) => r.id !== row.id));
  }
}

/** The row of a run still in progress, else a new row of its own (made with `label`). */
function targetRow(run: AiRun | null | undefined, label: string): { id: string; lone: boolean } {
  if (run && running.has(run.rowId)) return { id: run.rowId, lone: false };
  return { id: newRow(label).id, lone: true };
}

/** Marks the run's row with the sample it used. */
export function tagAiActivity(run: AiRun | null | undefined, sampleId: string): void {
  if (run && running.has(run.rowId)) patchRow(run.rowId, (r) => ({ ...r, sample: sampleId }));
}

/** Adds one finished request to its run's row. */
export function recordAiCall(call: AiCallRecord, run?: AiRun | null): void {
  const target = targetRow(run, call.image ? LONE_IMAGE_LABEL : LONE_LABEL);
  patchRow(target.id, (r) => ({
    ...r,
    provider: !r.provider || r.provider === call.provider ? call.provider : `${r.provider}+${call.provider}`,
    calls: r.calls + 1,
    images: r.images + (call.image ? 1 : 0),
    tokensIn: r.tokensIn + (Number(call.tokensIn) || 0),
    tokensOut: r.tokensOut + (Number(call.tokensOut) || 0),
    durMs: target.lone ? call.ms : r.durMs,
  }));
}

/** Records an error text on its run's row. */
export function recordAiError(provider: string, text: string, run?: AiRun | null): void {
  const target = targetRow(run, LONE_LABEL);
  patchRow(target.id, (r) => ({ ...r, provider: r.provider || provider, error: clip(String(text), MAX_ERROR) }));
}

// ---------------------------------------------------------------- written-text memory

/** Blanks runs made one, trimmed, lower-cased. */
export function normalText(text: string): string {
  return String(text ?? '').replace(/\s+/g, ' ').trim().toLowerCase();
}

/** 32-bit FNV-1a over the UTF-16 units of the normal form, in base 36. */
export function textHash(text: string): string {
  const t = normalText(text);
  let h = 2166136261;
  for (let i = 0; i < t.length; i++) {
    h ^= t.charCodeAt(i);
    h = Math.imul(h, 16777619) >>> 0;
  }
  return (h >>> 0).toString(36);
}

let written: string[] | null = null;

function writtenList(): string[] {
  if (written) return written;
  const v = readStoredJson(STORAGE_KEYS.aiWritten);
  written = Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : [];
  return written;
}

/** Remembers texts as written by the AI; the newest go first. */
export function rememberWritten(texts: readonly string[]): void {
  const fresh: string[] = [];
  for (const t of texts) {
    if (!normalText(t)) continue;
    const h = textHash(t);
    if (!fresh.includes(h)) fresh.push(h);
  }
  if (!fresh.length) return;
  const keep = new Set(fresh);
  written = [...fresh, ...writtenList().filter((h) => !keep.has(h))].slice(0, MAX_WRITTEN);
  writeStored(STORAGE_KEYS.aiWritten, JSON.stringify(written));
}

export function wasWritten(text: string): boolean {
  return writtenList().includes(textHash(text));
}

/** Forgets the memory kept in this page, so that the next use reads storage again (tests). */
export function reloadWrittenMemory(): void {
  written = null;
}

/** The customer's own texts on a spread (not the layout's wording, not the AI's), one per line. */
export function ownTexts(spread: Spread): string {
  const out: string[] = [];
  const layoutTexts = getTemplate(spread.templateId)?.texts ?? [];
  layoutTexts.forEach((t, i) => {
    const edited = String(spread.textEdits?.[i]?.content ?? '').trim();
    if (edited && normalText(edited) !== normalText(String(t.content ?? '')) && !wasWritten(edited)) out.push(edited);
  });
  for (const t of spread.addedTexts ?? []) {
    const content = String(t.content ?? '').trim();
    if (!t.fromDesign && content && !wasWritten(content)) out.push(content);
  }
  return out.join('\n');
}
