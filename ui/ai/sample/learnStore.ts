// The state and actions of the Build-from-sample panel, apart from its
// drawing. Work the user may abandon (an analysis, a reuse) carries the
// generation it started in: a new drop, a reuse or Cancel raises it, and a
// result arriving for an older generation is dropped, never written.
// Requests already sent are not aborted. A build remembers the generation
// without raising it, so a drop or Cancel meanwhile stops it before it
// touches the album.
import { create } from 'zustand';
import { useAlbum } from '../../stores/album/albumStore';
import { undo } from '../../stores/album/history';
import { translateUi } from '../../i18n';
import { open as openDialog } from '../../platform/bridge';
import { readStored, STORAGE_KEYS, writeStored } from '../../platform/webStorage';
import { aiImageUri, runAiOperation, type AiOp } from '../call';
import { rememberWritten, tagAiActivity } from '../history';
import type { SampleDecor, SampleText } from '../types';
import { buildLearned, drawDecorPng, drawTextPng, type BuildResult, type LearnedBuild } from './build';
import type { PngLayer } from './design';
import { addAiSample, aiSampleImage, markSampleBuilt, useAiSamples, type AnalysedSample } from './library';
import { learnContent, pickFonts, readSample, type FontPick, type LearnedContent, type LearnOptions } from './read';

/** What the panel calls; tests put their own in. */
export interface LearnSteps {
  readSample(path: string, op: AiOp): Promise<AnalysedSample>;
  learnContent(sample: AnalysedSample, o: LearnOptions, op: AiOp): Promise<LearnedContent>;
  pickFonts(sample: AnalysedSample, texts: Record<string, string>, op: AiOp): Promise<{ picks: Record<string, FontPick> }>;
  drawTextPng(sample: AnalysedSample, block: SampleText, text: string, op: AiOp): Promise<PngLayer>;
  drawDecorPng(sample: AnalysedSample, decor: SampleDecor, op: AiOp): Promise<PngLayer>;
  buildLearned(b: LearnedBuild): Promise<BuildResult>;
  imageUri(path: string, max: number): Promise<string>;
  addSample(s: AnalysedSample): Promise<string>;
  markBuilt(id: string): void;
  sampleImage(id: string): Promise<string | undefined>;
  run<T>(label: string, work: (op: AiOp) => Promise<T>): Promise<T>;
  tag(op: AiOp, sampleId: string): void;
  remember(texts: string[]): void;
  currentSpreadId(): string | null;
  setAddedTextFont(id: string, font: string): void;
  undo(): void;
  chooseFile(): Promise<string | null>;
}

const realSteps: LearnSteps = {
  readSample,
  learnContent,
  pickFonts,
  drawTextPng,
  drawDecorPng,
  buildLearned,
  imageUri: aiImageUri,
  addSample: addAiSample,
  markBuilt: markSampleBuilt,
  sampleImage: aiSampleImage,
  run: runAiOperation,
  tag: (op, id) => tagAiActivity(op.run, id),
  remember: rememberWritten,
  currentSpreadId: () => {
    const s = useAlbum.getState();
    return s.spreads[s.currentIndex]?.id ?? null;
  },
  setAddedTextFont: (id, font) => useAlbum.getState().updateAddedText(id, { font }),
  undo: () => void undo(),
  chooseFile: async () => {
    const p = await openDialog({ multiple: false, filters: [{ name: 'Ảnh', extensions: ['jpg', 'jpeg', 'png', 'webp'] }] });
    return typeof p === 'string' ? p : null;
  },
};

let steps: LearnSteps = realSteps;

/** Replaces what the panel calls (tests); none puts the real steps back. */
export function setLearnSteps(s: Partial<LearnSteps> | null): void {
  steps = s ? { ...realSteps, ...s } : realSteps;
}

export const SAMPLE_GONE = 'The sample image is no longer available — drop it again.';
const PREVIEW_SIDE = 900;
const SAMPLE_SIDE = 1600;

export interface LearnState {
  sample: AnalysedSample | null;
  preview: { path: string; image: string } | null;
  content: string;
  lang: 'vi' | 'en';
  texts: Record<string, string>;
  emphasis: Record<string, string[]>;
  meanings: Record<string, string>;
  unticked: string[];
  /** Per block or ornament id: drawn as PNG or not; absent means the default. */
  png: Record<string, boolean>;
  /** True: "Text + ornaments"; false: "Text only". */
  whole: boolean;
  progress: string | null;
  rewriting: string | null;
  error: string | null;
  picks: { key: string; picks: Record<string, FontPick> } | null;
  chosen: Record<string, string>;
  /** Drawn layers: block id + ":" + the text drawn, or "decor:" + the ornament id. */
  layers: Record<string, PngLayer>;
  lastBuild: { textIds: Record<string, string>; spreadId: string } | null;
  focused: string | null;
  libraryId: string | null;
  target: string | null;
  gen: number;
}

const readWhole = () => readStored(STORAGE_KEYS.aiLearnDecor) !== 'text';

const initial = (): LearnState => ({
  sample: null,
  preview: null,
  content: '',
  lang: 'en',
  texts: {},
  emphasis: {},
  meanings: {},
  unticked: [],
  png: {},
  whole: readWhole(),
  progress: null,
  rewriting: null,
  error: null,
  picks: null,
  chosen: {},
  layers: {},
  lastBuild: null,
  focused: null,
  libraryId: null,
  target: null,
  gen: 0,
});

export const useLearn = create<LearnState>()(() => initial());

/** Back to a fresh panel (tests). */
export function resetLearn(): void {
  useLearn.setState(initial(), true);
}

const get = () => useLearn.getState();
const set = (patch: Partial<LearnState>) => useLearn.setState(patch);
const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));
const tr = (t: string) => translateUi(t);

// ---------------------------------------------------------------- derived

export const currentText = (s: LearnState, t: SampleText) => s.texts[t.id] ?? t.text;

export const textsKey = (s: LearnState) => JSON.stringify((s.sample?.spec.texts ?? []).map((t) => currentText(s, t)));

export const isTicked = (s: LearnState, id: string) => !s.unticked.includes(id);

/** Drawn as lettering: level, ticked, with the PNG choice on (on by default for custom lettering). */
export const drawnAsPng = (s: LearnState, t: SampleText) => t.rot === 0 && isTicked(s, t.id) && (s.png[t.id] ?? t.fx.includes('chu_logo'));

export const builtOrnaments = (s: LearnState) => (s.whole ? (s.sample?.spec.decor ?? []).filter((d) => isTicked(s, d.id)) : []);

export const redrawnOrnaments = (s: LearnState) => builtOrnaments(s).filter((d) => d.kind === 'hoa_tiet' && (s.png[d.id] ?? true));

const resetWork = (): Partial<LearnState> => ({
  error: null,
  lastBuild: null,
  layers: {},
  picks: null,
  chosen: {},
  texts: {},
  emphasis: {},
  meanings: {},
  unticked: [],
  png: {},
});

// ---------------------------------------------------------------- actions

export function setContent(content: string): void {
  set({ content });
}

export function setLang(lang: 'vi' | 'en'): void {
  set({ lang });
}

export function setWhole(whole: boolean): void {
  set({ whole });
  writeStored(STORAGE_KEYS.aiLearnDecor, whole ? 'all' : 'text');
}

export function setBlockText(id: string, text: string): void {
  set({ texts: { ...get().texts, [id]: text } });
}

export function keepSampleText(t: SampleText): void {
  setBlockText(t.id, t.text);
}

export function toggleTick(id: string): void {
  const u = get().unticked;
  set({ unticked: u.includes(id) ? u.filter((x) => x !== id) : [...u, id] });
}

export function setPngChoice(id: string, on: boolean): void {
  set({ png: { ...get().png, [id]: on } });
}

export function focusBlock(id: string | null): void {
  set({ focused: id });
}

/** A dropped or chosen sample file: shown as a preview, abandoning whatever ran. */
export async function dropSample(path: string): Promise<void> {
  const gen = get().gen + 1;
  set({ gen, progress: null, error: null });
  try {
    const image = await steps.imageUri(path, PREVIEW_SIDE);
    if (get().gen !== gen) return;
    set({ preview: { path, image }, sample: null, lastBuild: null });
  } catch (e) {
    if (get().gen === gen) set({ error: messageOf(e) });
  }
}

export async function chooseSample(): Promise<void> {
  const path = await steps.chooseFile().catch(() => null);
  if (path) await dropSample(path);
}

/** Writes the texts of the sample (step 4 of an analysis or reuse); dropped when the generation moved. */
async function writeTexts(sample: AnalysedSample, gen: number, op: AiOp): Promise<void> {
  set({ progress: tr('AI is writing new text…') });
  const s = get();
  const learned = await steps.learnContent(sample, { concept: '', lang: s.lang, content: s.content, spreadId: s.target ?? undefined }, op);
  if (get().gen !== gen) return;
  set({ texts: learned.texts, emphasis: learned.emphasis, meanings: learned.meaning });
}

export async function analyse(): Promise<void> {
  const path = get().preview?.path ?? get().sample?.path;
  if (!path) return;
  const gen = get().gen + 1;
  set({ gen, target: steps.currentSpreadId(), ...resetWork() });
  try {
    await steps.run('Analyse sample', async (op) => {
      set({ progress: tr('AI is reading the sample…') });
      const sample = await steps.readSample(path, op);
      if (get().gen !== gen) return;
      set({ sample });
      let id: string | null = null;
      try {
        id = await steps.addSample(sample);
      } catch {
        id = null;
      }
      if (get().gen !== gen) return;
      set({ libraryId: id });
      if (id) steps.tag(op, id);
      await writeTexts(sample, gen, op);
    });
  } catch (e) {
    if (get().gen === gen) set({ error: messageOf(e) });
  } finally {
    if (get().gen === gen) set({ progress: null });
  }
}

export async function reuseSample(id: string): Promise<void> {
  const entry = useAiSamples.getState().list.find((e) => e.id === id);
  if (!entry) return;
  const gen = get().gen + 1;
  set({ gen, target: steps.currentSpreadId(), ...resetWork(), preview: null });
  try {
    await steps.run('Reuse sample', async (op) => {
      set({ progress: tr('Opening the sample…') });
      let uri = await steps.sampleImage(id).catch(() => undefined);
      if (!uri) uri = await steps.imageUri(entry.path, SAMPLE_SIDE).catch(() => undefined);
      if (!uri) throw new Error(tr(SAMPLE_GONE));
      if (get().gen !== gen) return;
      const sample: AnalysedSample = { path: entry.path, uri, w: entry.w, h: entry.h, spec: entry.spec };
      set({ sample, libraryId: id });
      steps.tag(op, id);
      await writeTexts(sample, gen, op);
    });
  } catch (e) {
    if (get().gen === gen) set({ error: messageOf(e) });
  } finally {
    if (get().gen === gen) set({ progress: null });
  }
}

export function cancel(): void {
  set({ gen: get().gen + 1, progress: null });
}

/** Rewrites every text, or one block (with its group). */
export async function rewrite(blockId?: string): Promise<void> {
  const s = get();
  const sample = s.sample;
  if (!sample) return;
  set({ rewriting: blockId ?? '*', error: null });
  try {
    await steps.run('Rewrite text', async (op) => {
      if (s.libraryId) steps.tag(op, s.libraryId);
      const learned = await steps.learnContent(
        sample,
        { concept: '', lang: s.lang, content: s.content, spreadId: steps.currentSpreadId() ?? undefined, ...(blockId ? { ids: [blockId] } : {}) },
        op,
      );
      const now = get();
      set({
        texts: { ...now.texts, ...learned.texts },
        emphasis: { ...now.emphasis, ...learned.emphasis },
        meanings: blockId ? { ...now.meanings, ...learned.meaning } : learned.meaning,
      });
    });
  } catch (e) {
    set({ error: messageOf(e) });
  } finally {
    set({ rewriting: null });
  }
}

/** The words of the block's emphasis (or the sample's mixed words) that occur in its text. */
function emphasisFor(s: LearnState, t: SampleText, text: string): string[] {
  const words = s.emphasis[t.id] ?? t.mixWords;
  const lower = text.toLowerCase();
  return words.filter((w) => w && lower.includes(w.toLowerCase()));
}

export async function build(): Promise<void> {
  const s0 = get();
  const sample = s0.sample;
  if (!sample) return;
  const gen = s0.gen;
  const target = steps.currentSpreadId();
  set({ target, error: null, progress: tr('AI is designing…') });
  try {
    await steps.run('Build page', async (op) => {
      if (s0.libraryId) steps.tag(op, s0.libraryId);
      const s = get();
      const texts: Record<string, string> = {};
      const emphasis: Record<string, string[]> = {};
      for (const t of sample.spec.texts) {
        texts[t.id] = currentText(s, t).trim() || t.text;
        emphasis[t.id] = emphasisFor(s, t, texts[t.id]!);
      }
      const key = textsKey(s);
      const lettering = sample.spec.texts.filter((t) => drawnAsPng(s, t));
      const ornaments = redrawnOrnaments(s);
      const layers: Record<string, PngLayer> = {};
      const jobs: Array<Promise<unknown>> = [];
      let picks = s.picks?.key === key ? s.picks.picks : null;
      if (!picks)
        jobs.push(
          steps.pickFonts(sample, texts, op).then((r) => {
            picks = r.picks;
            set({ picks: { key, picks: r.picks } });
          }),
        );
      const cached = (k: string, draw: () => Promise<PngLayer>) => {
        const have = get().layers[k];
        if (have) {
          layers[k] = have;
          return;
        }
        jobs.push(
          draw().then((layer) => {
            layers[k] = layer;
            set({ layers: { ...get().layers, [k]: layer } });
          }),
        );
      };
      for (const t of lettering) cached(`${t.id}:${texts[t.id]}`, () => steps.drawTextPng(sample, t, texts[t.id]!, op));
      for (const d of ornaments) cached(`decor:${d.id}`, () => steps.drawDecorPng(sample, d, op));
      const settled = await Promise.allSettled(jobs);
      const failed = settled.find((r): r is PromiseRejectedResult => r.status === 'rejected');
      if (failed) throw failed.reason;
      if (get().gen !== gen) return;

      const png: Record<string, PngLayer> = {};
      for (const t of lettering) {
        const layer = layers[`${t.id}:${texts[t.id]}`];
        if (layer && layer.ok !== false) png[t.id] = layer;
      }
      const decorPng: Record<string, PngLayer> = {};
      for (const d of ornaments) decorPng[d.id] = layers[`decor:${d.id}`]!;
      const now = get();
      const skip = new Set(now.unticked);
      if (!now.whole) for (const d of sample.spec.decor) skip.add(d.id);
      const result = await steps.buildLearned({
        sample,
        texts,
        emphasis,
        fonts: picks ?? {},
        chosen: now.chosen,
        png,
        skip,
        decorPng,
        ...(target ? { spreadId: target } : {}),
      });
      set({ lastBuild: { textIds: result.textIds, spreadId: result.spreadId } });
      steps.remember(Object.keys(result.textIds).map((id) => texts[id]!));
      if (now.libraryId) steps.markBuilt(now.libraryId);
    });
  } catch (e) {
    set({ error: messageOf(e) });
  } finally {
    // a newer analysis or reuse keeps its own progress line
    if (get().gen === gen) set({ progress: null });
  }
}

export function chooseFont(blockId: string, font: string): void {
  const s = get();
  set({ chosen: { ...s.chosen, [blockId]: font } });
  const textId = s.lastBuild?.textIds[blockId];
  if (textId && s.lastBuild!.spreadId === steps.currentSpreadId()) steps.setAddedTextFont(textId, font);
}

export function undoBuild(): void {
  steps.undo();
  set({ lastBuild: null });
}
