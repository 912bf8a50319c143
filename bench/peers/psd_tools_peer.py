# psd-tools beside bench_psd_bench: one operation on one file, timed from
# reading the file (the interpreter's start and imports are not counted).
# Prints "seconds peak-kB note" like the benchmark's own child processes.
#   python3 psd_tools_peer.py OP FILE OUTDIR
#   OP: extract    topil().save() of every visible pixel layer, one PNG each
#       composite  the full-size composite drawn from the layers
import os
import sys
import time

from psd_tools import PSDImage


def peak_kb():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def main():
    op, path, out = sys.argv[1], sys.argv[2], sys.argv[3]
    t0 = time.monotonic()
    psd = PSDImage.open(path)
    if op == "extract":
        os.makedirs(out, exist_ok=True)
        n = 0
        for layer in psd.descendants():
            if layer.is_group() or not layer.is_visible():
                continue
            img = layer.topil()
            if img is None:
                continue
            img.save(os.path.join(out, "%03d.png" % n))
            n += 1
        note = "%d layers" % n
    elif op == "composite":
        img = psd.composite(ignore_preview=True)
        note = "%dx%d" % img.size
    else:
        raise SystemExit("unknown op " + op)
    print("%f %d %s" % (time.monotonic() - t0, peak_kb(), note))


main()
