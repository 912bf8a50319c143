// The loopback servers the end-to-end tests start as programs
// (velmar-test-vendor, velmar-test-update): each prints "listening {base}"
// once it accepts requests, answers "counts" on its standard input with
// "{key} {requests}" lines and "end", answers "ok" to a script line, and
// serves until that input closes.
import { spawn } from 'node:child_process';
import readline from 'node:readline';

/** Starts a loopback server program; resolves {base, counts()}. */
export function startLoopback(ctx, program, args) {
  const child = spawn(program, args, { stdio: ['pipe', 'pipe', 'inherit'] });
  ctx.cleanup(() => child.exitCode === null && child.kill('SIGKILL'));
  const lines = readline.createInterface({ input: child.stdout });
  const waiting = [];
  const acks = [];
  let base = null;
  return new Promise((resolve, reject) => {
    child.on('error', reject);
    child.on('exit', (code) => base === null && reject(new Error(`${program} exited with ${code}`)));
    lines.on('line', (line) => {
      if (base === null && line.startsWith('listening ')) {
        base = line.slice('listening '.length);
        resolve({
          base,
          /** Requests per key (route or path) so far. */
          counts: () =>
            new Promise((res) => {
              waiting.push({ got: {}, res });
              child.stdin.write('counts\n');
            }),
          /** Sends one script line ("answer …", "fault …", "slow …"); resolves on its "ok". */
          tell: (line) =>
            new Promise((res) => {
              acks.push(res);
              child.stdin.write(`${line}\n`);
            }),
        });
        return;
      }
      if (line === 'ok') {
        acks.shift()?.();
        return;
      }
      const w = waiting[0];
      if (!w) return;
      if (line === 'end') {
        waiting.shift();
        w.res(w.got);
        return;
      }
      const at = line.lastIndexOf(' ');
      w.got[line.slice(0, at)] = Number(line.slice(at + 1));
    });
  });
}
