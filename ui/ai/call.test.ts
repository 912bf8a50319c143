import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setInvokeForTests } from '../platform/bridge';
import { aiBrand, fixStudioName, matchCase, setAiBrand, studioHandle } from './brand';
import { aiErrorText, callAiImage, callAiText, initAiProvider, makeAiOpId, runAiOperation, useAiProvider, type AiOp } from './call';
import { useAiHistory } from './history';

/** A fake core: answers each command through `reply`, recording the calls. */
function fakeCore(reply: (cmd: string, args: Record<string, unknown>) => unknown) {
  const calls: Array<{ cmd: string; args: Record<string, unknown> }> = [];
  setInvokeForTests(async (cmd, args) => {
    calls.push({ cmd, args });
    return reply(cmd, args);
  });
  return calls;
}

const okText = (provider = 'server') => ({ json: { ok: true }, tokensIn: 10, tokensOut: 4, model: 'm', provider });

beforeEach(() => useAiHistory.setState({ rows: [] }));
afterEach(() => setInvokeForTests(null));

describe('operation ids', () => {
  it('are "op_", the time in base 36 and 12 random hex digits; two in the same millisecond differ only there', () => {
    const t = Date.UTC(2026, 11, 15);
    const a = makeAiOpId(t);
    const b = makeAiOpId(t);
    expect(a).toMatch(/^op_[0-9a-z]{8}[0-9a-f]{12}$/);
    expect(a).toHaveLength(23);
    expect(a.slice(0, 11)).toBe(`op_${t.toString(36)}`);
    expect(b.slice(0, 11)).toBe(a.slice(0, 11));
    expect(b).not.toBe(a);
  });

  it('each action carries its own id and row, also when one starts while another runs', async () => {
    let release!: () => void;
    const held = new Promise<void>((r) => (release = r));
    const calls = fakeCore(async (_cmd, args) => {
      if (args.opId === first?.id) await held;
      return okText();
    });
    let first: AiOp | undefined;
    const one = runAiOperation('Edit text', async (op) => {
      first = op;
      await callAiText(op, [], null, 0.8);
      await callAiText(op, [], null, 0.8);
      return op.id;
    });
    const two = runAiOperation('Text ideas', async (op) => {
      await callAiText(op, [], null, 0.8);
      return op.id;
    });
    const idTwo = await two;
    release();
    const idOne = await one;
    expect(idOne).not.toBe(idTwo);
    expect(calls.map((c) => c.args.opId)).toEqual([idOne, idTwo, idOne]);
    const rows = useAiHistory.getState().rows;
    expect(rows.map((r) => [r.label, r.calls])).toEqual([
      ['Text ideas', 1],
      ['Edit text', 2],
    ]);
  });

  it('a failing action passes its failure on unchanged; the next action gets a fresh id', async () => {
    const calls = fakeCore(() => okText());
    const boom = new Error('boom');
    await expect(runAiOperation('Edit text', () => Promise.reject(boom))).rejects.toBe(boom);
    const ids = [
      await runAiOperation('Edit text', async (op) => (await callAiText(op, [], null, 0), op.id)),
      await runAiOperation('Edit text', async (op) => (await callAiText(op, [], null, 0), op.id)),
    ];
    expect(new Set(ids).size).toBe(2);
    expect(calls.map((c) => c.args.opId)).toEqual(ids);
  });
});

describe('requests', () => {
  it('a text request sends its parts, schema, temperature, levels and the id, and records the call', async () => {
    const calls = fakeCore(() => okText());
    const reply = await runAiOperation('Edit text', (op) => callAiText(op, [{ kind: 'text', text: 'hi' }], { type: 'object' }, 0.8, { thinking: 'low', media: 'low' }));
    expect(reply.json).toEqual({ ok: true });
    expect(calls[0]).toEqual({
      cmd: 'ai_gemini',
      args: { parts: [{ kind: 'text', text: 'hi' }], schema: { type: 'object' }, temperature: 0.8, cheap: { thinking: 'low', media: 'low' }, opId: expect.stringMatching(/^op_/) },
    });
    expect(useAiHistory.getState().rows[0]).toMatchObject({ label: 'Edit text', calls: 1, images: 0, tokensIn: 10, tokensOut: 4, provider: 'server' });
  });

  it('an image request without a tag sends tag null and counts as an image', async () => {
    const calls = fakeCore(() => ({ data: 'AAA', mime: 'image/png', tokensIn: 1, tokensOut: 2, provider: 'server' }));
    await runAiOperation('Build page', (op) => callAiImage(op, { prompt: 'p', images: [], aspect: '1:1', size: '1K' }));
    expect(calls[0]!.cmd).toBe('ai_gemini_image');
    expect(calls[0]!.args).toMatchObject({ prompt: 'p', images: [], aspect: '1:1', size: '1K', tag: null });
    expect(useAiHistory.getState().rows[0]).toMatchObject({ calls: 1, images: 1 });
  });

  it.each([
    ['OFFLINE', 'Không kết nối được máy chủ Velmar — kiểm tra mạng.'],
    ['TIMEOUT', 'Không kết nối được máy chủ Velmar — kiểm tra mạng.'],
    ['{"error":"RATE_LIMIT","status":429}', 'Gọi AI quá nhiều lần — chờ một lát rồi thử lại.'],
    ['{"error":"CALL_LIMIT"}', 'Thao tác này đã dùng hết lượt gọi AI — bấm chạy lại.'],
    ['{"error":"NO_OP"}', 'Lượt AI này đã kết thúc — bấm nút lại lần nữa.'],
  ])('a failure %s rejects with its text and is recorded on the row', async (core, text) => {
    fakeCore(() => Promise.reject(core));
    const run = runAiOperation('Edit text', (op) => callAiText(op, [], null, 0.8));
    await expect(run).rejects.toThrow(text);
    expect(useAiHistory.getState().rows[0]).toMatchObject({ label: 'Edit text', calls: 0, error: text });
  });
});

describe('aiErrorText', () => {
  it.each([
    ['a plain code', 'OFFLINE', 'Không kết nối được máy chủ Velmar — kiểm tra mạng.'],
    ['an error object', new Error('TIMEOUT'), 'Không kết nối được máy chủ Velmar — kiểm tra mạng.'],
    ['a server error with a status', '{"error":"SERVER_ERROR","status":502}', 'Máy chủ Velmar gặp lỗi — thử lại.'],
    ['a busy service', '{"error":"TRY_AGAIN"}', 'AI đang bận — thử lại sau ít phút.'],
    ['a code not in the table', '{"error":"QUOTA_USED"}', 'Lỗi AI (QUOTA_USED) — thử lại.'],
    ['the simulated test failure', 'Lỗi AI giả lập (VELMAR_TEST_AI_FAIL) — chỉ có ở cửa sổ thử', 'Lỗi AI giả lập (VELMAR_TEST_AI_FAIL) — chỉ có ở cửa sổ thử'],
    ['an error that is a number', '{"error":5}', '{"error":5}'],
    ['a leading "Error: "', 'Error: OFFLINE', 'Không kết nối được máy chủ Velmar — kiểm tra mạng.'],
  ])('%s', (_name, failure, want) => {
    expect(aiErrorText(failure)).toBe(want);
  });
});

describe('provider', () => {
  it('is asked once per page; a failed first query is asked once more', async () => {
    let n = 0;
    const calls = fakeCore(() => (n++ === 0 ? Promise.reject('OFFLINE') : 'server'));
    await initAiProvider();
    await initAiProvider();
    expect(calls.map((c) => c.cmd)).toEqual(['ai_provider', 'ai_provider']);
    expect(useAiProvider.getState()).toEqual({ provider: 'server', err: 'OFFLINE' });
  });
});

describe('studio brand', () => {
  const store = (v: string | null) => {
    let value = v;
    return { getItem: () => value, setItem: (_k: string, x: string) => void (value = x) };
  };

  it.each([
    ['nothing stored', null, '@studio'],
    ['blanks around', '  Lotus Studio ', 'Lotus Studio'],
    ["the vendor's word in capitals", 'VELMAR PHOTO', '@studio'],
    ['storage failing', 'throw', '@studio'],
  ])('aiBrand with %s', (_name, stored, want) => {
    const s = stored === 'throw' ? { getItem: () => { throw new Error('denied'); } } : store(stored);
    expect(aiBrand(s)).toBe(want);
  });

  it('setAiBrand stores the name as typed', () => {
    const s = store(null);
    setAiBrand(' An ', s);
    expect(s.getItem()).toBe(' An ');
  });

  it('studioHandle runs the words together after one "@"', () => {
    expect(studioHandle('@@ Lotus  Studio ')).toBe('@LotusStudio');
  });

  it.each([
    ['ABC', 'x y', 'X Y'],
    ['abc', 'X Y', 'x y'],
    ['Abc', 'x Y', 'x Y'],
  ])('matchCase(%s, %s)', (sample, repl, want) => expect(matchCase(sample, repl)).toBe(want));

  it.each([
    ['PHOTO BY VELMAR DESIGN', 'Lotus Studio', 'PHOTO BY LOTUS STUDIO'],
    ['follow @velmar.wedding', 'Lotus Studio', 'follow @lotusstudio'],
    ['by Velmar', 'Lotus Studio', 'by Lotus Studio'],
    ['by VeLmAr', 'Lotus Studio', 'by Lotus Studio'],
    ['by Velmar', 'Velmar Lotus', 'by Velmar'],
    ['by Velmar', '', 'by Velmar'],
    ['by Velmar', '@@', 'by Velmar'],
  ])('fixStudioName(%s) with brand %s', (text, brand, want) => expect(fixStudioName(text, brand)).toBe(want));
});

describe('a request outside the action that made it', () => {
  it('after its action ended is recorded on a row of its own', async () => {
    fakeCore(() => okText());
    let kept: AiOp | undefined;
    await runAiOperation('Edit text', async (op) => {
      kept = op;
    });
    await callAiText(kept!, [], null, 0);
    expect(useAiHistory.getState().rows.map((r) => [r.label, r.calls])).toEqual([['AI', 1]]);
  });
});
