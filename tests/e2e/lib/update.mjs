// The loopback update server (build/velmar-test-update) for end-to-end
// runs, and the release it serves: latest.json and the installer under
// /linux/<version>.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { sha256 } from './vendor.mjs';

/** Writes a release into `folder`: the installer bytes and latest.json naming them. */
export function writeRelease(folder, { version, name, data, notes = null }) {
  fs.mkdirSync(path.join(folder, 'linux'), { recursive: true });
  fs.writeFileSync(path.join(folder, 'linux', version), data);
  const entry = { version, name, size: data.length, sha256: sha256(data), ...(notes === null ? {} : { notes }) };
  fs.writeFileSync(path.join(folder, 'latest.json'), JSON.stringify({ linux: entry }));
  return entry;
}

/** Starts the update server on `folder`, installers paced `paceMs` per 64 KiB; resolves {base, counts()}. */
export function startUpdateServer(ctx, buildDir, folder, paceMs = 0) {
  const child = spawn(path.join(buildDir, 'velmar-test-update'), ['--folder', folder, '--pace-ms', String(paceMs)], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  ctx.cleanup(() => child.exitCode === null && child.kill('SIGKILL'));
  const lines = readline.createInterface({ input: child.stdout });
  const waiting = [];
  let base = null;
  return new Promise((resolve, reject) => {
    child.on('error', reject);
    child.on('exit', (code) => base === null && reject(new Error(`update server exited with ${code}`)));
    lines.on('line', (line) => {
      if (base === null && line.startsWith('listening ')) {
        base = line.slice('listening '.length);
        resolve({
          base,
          /** Requests per served path so far. */
          counts: () =>
            new Promise((res) => {
              waiting.push({ got: {}, res });
              child.stdin.write('counts\n');
            }),
        });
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
