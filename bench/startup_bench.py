#!/usr/bin/env python3
"""Time from the start of the program's process to the page's first contentful paint.

  bench/startup_bench.py [--binary build/bin/lumivane] [--runs 5]

Each run starts the program with a fresh data folder (so the catalogue is created and migrated, as on a first
start). The paint time comes from the page's own Paint Timing entry (navigation start + first-contentful-paint),
the process start from the launcher that starts the program.
"""

import argparse
import shutil
import statistics
import time

from bench_display import default_binary, ensure_display

FIRST_PAINT = """
const entry = performance.getEntriesByName('first-contentful-paint')[0];
return entry ? performance.timeOrigin + entry.startTime : null;
"""


def one_run(binary):
    from webdriver_client import Program

    program = Program(binary)
    try:
        program.wait_for_page()
        deadline = time.time() + 30
        painted = None
        while painted is None and time.time() < deadline:
            painted = program.execute(FIRST_PAINT)
            if painted is None:
                time.sleep(0.05)
        started = program.program_start_time()
        if painted is None or started is None:
            raise SystemExit("no first paint recorded")
        return painted / 1000.0 - started
    finally:
        program.close()
        shutil.rmtree(program.work, ignore_errors=True)


def main():
    ensure_display()
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=default_binary())
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    times = [one_run(args.binary) for _ in range(args.runs)]
    print(f"startup to first contentful paint: runs={len(times)}")
    print(f"  median {statistics.median(times) * 1000:.0f} ms")
    print(f"  each   {', '.join(f'{t * 1000:.0f}' for t in times)} ms")


if __name__ == "__main__":
    main()
