import { describe, expect, it } from 'vitest';
import { Channel, deliverChannel, invoke, setInvokeForTests } from './bridge';

describe('bridge', () => {
  it('channels serialise as a reference and receive records in order', () => {
    const got: number[] = [];
    const ch = new Channel<{ n: number }>((m) => got.push(m.n));
    expect(JSON.parse(JSON.stringify({ onEvent: ch }))).toEqual({ onEvent: { __channel: ch.id } });
    deliverChannel(ch.id, [{ n: 1 }, { n: 2 }]);
    deliverChannel(ch.id, [{ n: 3 }]);
    ch.close();
    deliverChannel(ch.id, [{ n: 4 }]);
    expect(got).toEqual([1, 2, 3]);
  });

  it('invoke goes through the installed transport and keeps error texts', async () => {
    setInvokeForTests(async (cmd, args) => {
      if (cmd === 'fail') throw 'Mở lỗi: x';
      return { cmd, args };
    });
    await expect(invoke('echo', { a: 1 })).resolves.toEqual({ cmd: 'echo', args: { a: 1 } });
    await expect(invoke('fail')).rejects.toBe('Mở lỗi: x');
    setInvokeForTests(null);
  });
});
