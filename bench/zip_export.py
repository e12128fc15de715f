#!/usr/bin/env python3
"""The ZIP export's packing against `zip -0 -r` on the same folder of generated photos.

  bench/zip_export.py BUILD_DIR [--gb 2.2] [--buffer BYTES]

Writes about GB gigabytes of photos (a real JPEG head followed by random bytes) into a scratch folder, reads
them once so the cache is warm, then times each packer with a closing `sync` and prints the wall time, the
ratio (goal: at most 1.0x zip's time) and the peak resident size of both, once for one photo and once for
the whole folder (the packer's should stay flat).
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

PHOTO_BYTES = 8 * 1024 * 1024


def make_photos(folder, total_bytes):
    os.makedirs(folder)
    head = os.path.join(folder, "head.jpg")
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=640x480", "-frames:v", "1",
                    "-q:v", "3", head], check=True)
    jpeg = open(head, "rb").read()
    os.remove(head)
    count = max(1, total_bytes // PHOTO_BYTES)
    block = os.urandom(PHOTO_BYTES)
    for i in range(count):
        with open(os.path.join(folder, f"IMG_{i:05d}.JPG"), "wb") as f:
            f.write(jpeg)
            # Each photo differs in its first bytes after the head, so no two are the same file.
            f.write(i.to_bytes(8, "little"))
            f.write(block[: PHOTO_BYTES - len(jpeg) - 8])
    return count


def warm(folder):
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            while f.read(1 << 20):
                pass


def peak_kib(pid):
    """VmHWM of a running process: its own peak, not counting the interpreter it was forked from."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def timed(argv, cwd=None):
    """Wall seconds including a closing sync, and the child's peak RSS in KiB (sampled every 5 ms)."""
    start = time.monotonic()
    child = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.DEVNULL)
    peak = 0
    while child.poll() is None:
        peak = max(peak, peak_kib(child.pid))
        time.sleep(0.005)
    if child.returncode != 0:
        raise SystemExit(f"{argv[0]} failed with {child.returncode}")
    subprocess.run(["sync"], check=True)
    return time.monotonic() - start, peak


def run_pair(build, folder, scratch, buffer):
    ours_zip = os.path.join(scratch, "ours.zip")
    theirs_zip = os.path.join(scratch, "theirs.zip")
    for path in (ours_zip, theirs_zip):
        if os.path.exists(path):
            os.remove(path)
    warm(folder)
    argv = [os.path.join(build, "bin", "zip_pack_bench"), folder, ours_zip]
    if buffer:
        argv.append(str(buffer))
    ours = timed(argv)
    warm(folder)
    theirs = timed(["zip", "-0", "-r", "-q", theirs_zip, "."], cwd=folder)
    return ours, theirs


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--gb", type=float, default=2.2)
    parser.add_argument("--buffer", type=int, default=0)
    args = parser.parse_args()
    scratch = tempfile.mkdtemp(prefix="lumivane-zip-bench-")
    try:
        one = os.path.join(scratch, "one")
        many = os.path.join(scratch, "many")
        make_photos(one, PHOTO_BYTES)
        count = make_photos(many, int(args.gb * 1e9))
        subprocess.run(["sync"], check=True)  # the photos' own writes are not timed
        for label, folder in (("1 photo", one), (f"{count} photos", many)):
            (ours_s, ours_rss), (zip_s, zip_rss) = run_pair(args.build, folder, scratch, args.buffer)
            print(f"{label}: lumivane {ours_s:.2f} s, zip -0 {zip_s:.2f} s, ratio {ours_s / zip_s:.2f}x; "
                  f"peak RSS lumivane {ours_rss} KiB, zip {zip_rss} KiB")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
