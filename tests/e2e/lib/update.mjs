// The loopback update server (build/velmar-test-update) for end-to-end
// runs, and the release it serves: latest.json and the installer under
// /linux/<version>.
import fs from 'node:fs';
import path from 'node:path';
import { startLoopback } from './loopback.mjs';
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
  return startLoopback(ctx, path.join(buildDir, 'velmar-test-update'), ['--folder', folder, '--pace-ms', String(paceMs)]);
}
