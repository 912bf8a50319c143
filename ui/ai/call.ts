// The AI call layer: every AI feature of the web UI reaches the core's AI
// commands through here.
//
// A user-level AI action runs as one operation (`runAiOperation`): it gets an
// id of its own and a history row of its own, handed to its work as an
// `AiOp`, and every request of the action names that handle. Two actions
// that run at the same time therefore never share an id or a row, and a
// request always carries the id of the action it was made for, however the
// requests of overlapping actions interleave.
import { create } from 'zustand';
import { translateUi } from '../i18n';
import { core } from '../commands/commands';
import { aiActivity, recordAiCall, recordAiError, type AiRun } from './history';
import type { AiCheap, AiFontCatalog, AiImage, AiImageRequest, AiPart, AiReply } from './types';

export { aiBrand, fixStudioName, matchCase, setAiBrand, stripHandle, studioHandle } from './brand';

// ---------------------------------------------------------------- provider

export interface AiProviderState {
  /** Empty until the core has answered. */
  provider: string;
  /** The message of a failed first query. */
  err: string | null;
}

export const useAiProvider = create<AiProviderState>()(() => ({ provider: '', err: null }));

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function readAiProvider(): Promise<string> {
  return core.ai_provider();
}

let providerAsked = false;

/** Asks the core for the provider once per page life; a failure is asked again once. */
export async function initAiProvider(): Promise<void> {
  if (providerAsked) return;
  providerAsked = true;
  try {
    useAiProvider.setState({ provider: await readAiProvider() });
  } catch (e) {
    useAiProvider.setState({ err: messageOf(e) });
    try {
      useAiProvider.setState({ provider: await readAiProvider() });
    } catch {
      // the first failure stays recorded
    }
  }
}

// ---------------------------------------------------------------- operations

/** A running user-level AI action: its id, sent with every request, and its history row. */
export interface AiOp {
  readonly id: string;
  readonly run: AiRun;
}

function randomHex(bytes: number): string {
  const b = new Uint8Array(bytes);
  globalThis.crypto.getRandomValues(b);
  return Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');
}

/** "op_", the time in ms in base 36, and 12 random hexadecimal digits. */
export function makeAiOpId(nowMs: number = Date.now()): string {
  return `op_${nowMs.toString(36)}${randomHex(6)}`;
}

/**
 * Runs one user-level AI action under its history label: a new id and a new
 * row, whatever else is running; the work's result or failure passes on.
 * Work that belongs to the action (a helper that asks the AI) is given the
 * same `op`.
 */
export function runAiOperation<T>(label: string, work: (op: AiOp) => Promise<T>): Promise<T> {
  const id = makeAiOpId();
  return aiActivity(label, (run) => work({ id, run }));
}

// ---------------------------------------------------------------- requests

/** How many images one AI request may carry. */
export const AI_MAX_IMAGES = 6;
export const aiMaxImages = () => AI_MAX_IMAGES;

const clock = () => (typeof performance !== 'undefined' ? performance.now() : Date.now());

async function requestOf<R extends { provider: string; tokensIn: number; tokensOut: number }>(
  op: AiOp,
  image: boolean,
  send: () => Promise<R>,
): Promise<R> {
  const start = clock();
  let reply: R;
  try {
    reply = await send();
  } catch (e) {
    const text = aiErrorText(e);
    recordAiError('', text, op.run);
    throw new Error(text);
  }
  recordAiCall({ provider: reply.provider, tokensIn: reply.tokensIn, tokensOut: reply.tokensOut, image, ms: Math.round(clock() - start) }, op.run);
  return reply;
}

/** A text request of the action; fails with the translated message of the failure. */
export function callAiText(op: AiOp, parts: AiPart[], schema: unknown, temperature: number, cheap?: AiCheap | null): Promise<AiReply> {
  return requestOf(op, false, () => core.ai_gemini({ parts, schema, temperature, cheap: cheap ?? null, opId: op.id }));
}

/** An image request of the action; fails with the translated message of the failure. */
export function callAiImage(op: AiOp, req: AiImageRequest): Promise<AiImage> {
  return requestOf(op, true, () =>
    core.ai_gemini_image({ prompt: req.prompt, images: req.images, aspect: req.aspect, size: req.size, opId: op.id, tag: req.tag ?? null }),
  );
}

/** An image file as a JPEG data URI whose longer side is `max` px. */
export function aiImageUri(path: string, max: number): Promise<string> {
  return core.ai_image({ path, max });
}

export function loadAiFontCatalog(): Promise<AiFontCatalog> {
  return core.ai_font_catalog();
}

// ---------------------------------------------------------------- error texts

const ERROR_TEXTS: Record<string, string> = {
  TOO_MANY_IMAGES: 'Too many images in one AI request — try again with fewer photos on the page.',
  IMAGE_TOO_BIG: 'An image is too large for AI — try again.',
  IMAGES_TOO_BIG: 'Images sent to AI are too heavy — remove some photos from the page and try again.',
  TEXT_TOO_LONG: 'Too much text for one AI request — tick fewer blocks.',
  PARTS: 'The AI request was not valid — try again.',
  CALL_LIMIT: 'This action used up its AI calls — run it again.',
  AI_FAILED: 'AI is busy right now — try again in a moment.',
  TRY_AGAIN: 'AI is busy right now — try again in a moment.',
  RATE_LIMIT: 'Too many AI requests — wait a moment and try again.',
  OP_CLOSED: 'This AI run has ended — press the button again.',
  OP_NOT_FOUND: 'This AI run has ended — press the button again.',
  NO_OP: 'This AI run has ended — press the button again.',
  OFFLINE: 'Cannot reach the Velmar server — check the network.',
  TIMEOUT: 'Cannot reach the Velmar server — check the network.',
  SERVER_ERROR: 'The Velmar server had an error — try again.',
};

/** One translated message for a failure of an AI command (a plain code, a JSON error object or a text). */
export function aiErrorText(failure: unknown): string {
  const message =
    failure instanceof Error
      ? failure.message
      : failure && typeof failure === 'object' && typeof (failure as { message?: unknown }).message === 'string'
        ? (failure as { message: string }).message
        : String(failure);
  const text = message.replace(/^Error: /, '');
  let code = text;
  try {
    const v = JSON.parse(text) as unknown;
    if (v && typeof v === 'object' && typeof (v as { error?: unknown }).error === 'string') code = (v as { error: string }).error;
  } catch {
    // not JSON: the text is the code
  }
  if (Object.prototype.hasOwnProperty.call(ERROR_TEXTS, code)) return translateUi(ERROR_TEXTS[code]!);
  if (code === text) return text;
  return translateUi('AI error ({code}) — try again.', { code });
}
