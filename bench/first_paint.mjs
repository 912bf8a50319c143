// First-paint figures of the real window (run by hand):
//   xvfb-run -a -s '-screen 0 1920x1080x24' node bench/first_paint.mjs [build-dir] [runs]
// Each run starts the executable directly (no WebDriver) with the data
// folder of the runs before it, as a returning user's start, and reads from
// its log when the window was mapped and the page's marks: the start
// window's script evaluated, the frame after index.html's static frame (the
// start chunk is compiled between the two, so it may come after it), the first
// interface frame drawn (two animation frames after the start screen's first
// commit: the hub, or the main window when the hub is off at start) and the
// window interactive (the main window's start-up run: keys, menus, drops and
// the close protocol answered; presses before it wait for it). Beside it, in
// the same run, the floor: a plain WebKitGTK window of the same size showing
// a static page (build/bench-plain-window), timed from its start to its
// window mapped and its page's first frame. A warm-up start of each is not
// counted. Prints each run and the medians with their ratio, and the medians
// of the core's start-up steps up to the window mapped (the "start step" lines
// of its log; "exec" is the process start to the first line of the log).
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { makeEnv, sleep, waitFor } from '../tests/e2e/lib/app.mjs';

const build = path.resolve(process.argv[2] ?? 'build');
const runs = Number(process.argv[3] ?? 5);
const binary = path.join(build, 'velmar-design-album');
const floorBinary = path.join(build, 'bench-plain-window');
const root = fs.mkdtempSync(path.join(os.tmpdir(), 'velmar-paint-'));
const title = '[bench first paint]';
const { env, dataDir } = makeEnv(root, title);
env.VELMAR_TEST_OFFSCREEN = '0';
const logFile = path.join(dataDir, 'logs', 'app.log');
// Whether the app's web view composited (it does not without a GPU render node).
let compositing = true;

/** The log's lines since `from` (a byte offset) with their times in ms since the epoch. */
function logSince(from) {
  if (!fs.existsSync(logFile)) return [];
  // `from` counts bytes: the log holds more than ASCII.
  const text = fs.readFileSync(logFile).subarray(from).toString('utf8');
  return text
    .split('\n')
    .filter(Boolean)
    .map((l) => {
      const m = /^(\d{4}-\d\d-\d\d) (\d\d:\d\d:\d\d\.\d{3}) \[\d+\] (.*)$/.exec(l);
      return m ? { at: new Date(`${m[1]}T${m[2]}`).getTime(), text: m[3] } : null;
    })
    .filter(Boolean);
}

async function appRun() {
  const from = fs.existsSync(logFile) ? fs.statSync(logFile).size : 0;
  const t0 = Date.now();
  const child = spawn(binary, [], { env, stdio: ['ignore', 'ignore', 'ignore'] });
  try {
    const marks = await waitFor(
      'the page marks',
      () => logSince(from).find((l) => l.text.includes('page marks:')),
      60000,
      20,
    );
    const mapped = logSince(from).find((l) => l.text === 'window mapped');
    compositing = !logSince(from).some((l) => l.text.startsWith('no GPU render node'));
    const get = (k) => Number(new RegExp(`${k}=(\\d+)`).exec(marks.text)?.[1]) - t0;
    const lines = logSince(from);
    const first = lines.find((l) => l.text.startsWith('start v'));
    const steps = { exec: first ? first.at - t0 : NaN };
    for (const l of lines) {
      const m = /^start step (.+) ([\d.]+) ms$/.exec(l.text);
      if (m && !(m[1] in steps)) steps[m[1]] = Number(m[2]);
    }
    return { steps, mapped: mapped ? mapped.at - t0 : NaN, shell: get('shell'), script: get('script'), frame: get('frame'), interactive: get('interactive') };
  } finally {
    child.kill('SIGKILL');
    await new Promise((r) => (child.exitCode === null ? child.once('exit', r) : r()));
  }
}

async function floorRun() {
  const t0 = Date.now();
  const child = spawn(floorBinary, ['[bench floor]'], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  const seen = {};
  const lines = readline.createInterface({ input: child.stdout });
  lines.on('line', (l) => {
    const [k, v] = l.split(' ');
    seen[k] = Number(v) - t0;
  });
  await waitFor('the floor page', () => seen.frame !== undefined, 60000, 20);
  child.kill('SIGKILL');
  await new Promise((r) => (child.exitCode === null ? child.once('exit', r) : r()));
  return { mapped: seen.mapped, frame: seen.frame };
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};
const range = (xs) => `${Math.min(...xs)}–${Math.max(...xs)}`;

try {
  await appRun();
  await floorRun();
  const app = [];
  const floor = [];
  for (let i = 0; i < runs; i++) {
    // Alternate, so that a change in the machine's load falls on both.
    const a = await appRun();
    await sleep(300);
    const f = await floorRun();
    await sleep(300);
    app.push(a);
    floor.push(f);
    console.log(
      `run ${i + 1}: app mapped ${a.mapped} ms, static frame ${a.shell} ms, script ${a.script} ms, first frame ${a.frame} ms, interactive ${a.interactive} ms; ` +
        `floor mapped ${f.mapped} ms, first frame ${f.frame} ms`,
    );
  }
  const col = (xs, k) => xs.map((x) => x[k]);
  const line = (k, xs) => `${k} median ${median(col(xs, k))} ms (${range(col(xs, k))})`;
  console.log(`load ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}; app's web view ${compositing ? 'composited' : 'drawn without compositing (no GPU render node)'}, the floor's as WebKit chooses`);
  console.log(`app:   ${['mapped', 'shell', 'script', 'frame', 'interactive'].map((k) => line(k, app)).join('; ')}`);
  console.log(`floor: ${['mapped', 'frame'].map((k) => line(k, floor)).join('; ')}`);
  const stepNames = Object.keys(app[0]?.steps ?? {});
  console.log(`app start steps, median ms: ${stepNames.map((k) => `${k} ${median(app.map((a) => a.steps[k])).toFixed(1)}`).join(', ')}`);
  console.log(
    `ratio app/floor: mapped ${(median(col(app, 'mapped')) / median(col(floor, 'mapped'))).toFixed(2)}, static frame ${(median(col(app, 'shell')) / median(col(floor, 'frame'))).toFixed(2)}, interface frame ${(median(col(app, 'frame')) / median(col(floor, 'frame'))).toFixed(2)}`,
  );
} finally {
  if (!process.env.KEEP) fs.rmSync(root, { recursive: true, force: true });
}
