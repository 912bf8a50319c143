// ag-psd beside bench_psd_bench: one operation on one file, timed from
// reading the file. Prints "seconds peak-kB note (cpu S s)" like the
// benchmark's own child processes (the CPU time is the whole process's).
//   node ag_psd_peer.mjs OP FILE
//   OP: decode  every layer's pixels as raw image data (no canvas, no composite)
import { readFileSync } from 'node:fs';
import { initializeCanvas, readPsd } from 'ag-psd';

// Without a canvas the pixels are kept as plain RGBA arrays.
initializeCanvas(
  () => {
    throw new Error('no canvas in this benchmark');
  },
  (width, height) => ({ width, height, data: new Uint8ClampedArray(width * height * 4) }),
);

function peakKb() {
  const m = /VmHWM:\s+(\d+)/.exec(readFileSync('/proc/self/status', 'utf8'));
  return m ? Number(m[1]) : 0;
}

const [op, file] = process.argv.slice(2);
const t0 = process.hrtime.bigint();
if (op !== 'decode') throw new Error(`unknown op ${op}`);
const psd = readPsd(readFileSync(file), {
  useImageData: true,
  skipCompositeImageData: true,
  skipThumbnail: true,
  totalMemoryLimit: Number.MAX_SAFE_INTEGER,
});
let layers = 0;
const walk = (children) => {
  for (const l of children ?? []) {
    if (l.imageData) layers++;
    walk(l.children);
  }
};
walk(psd.children);
const s = Number(process.hrtime.bigint() - t0) / 1e9;
const cpu = process.cpuUsage();
console.log(`${s.toFixed(6)} ${peakKb()} ${layers} layers (cpu ${((cpu.user + cpu.system) / 1e6).toFixed(2)} s)`);
