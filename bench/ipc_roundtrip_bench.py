#!/usr/bin/env python3
"""Round trip of a synchronous command from the page: window.lumivane.invoke('app_info') -> host -> dispatcher
-> answer on the GTK main thread -> promise resolved in the page.

  bench/ipc_roundtrip_bench.py [--binary build/bin/lumivane] [--calls 1000]

The page's clock has a resolution of 1 ms, so the calls are timed in batches of 20 sequential calls; the median
round trip is the median of the batch means.
"""

import argparse
import shutil
import statistics

from bench_display import default_binary, ensure_display

SCRIPT = """
const [calls, batch] = [arguments[0], arguments[1]];
const done = arguments[arguments.length - 1];
(async () => {
  for (let i = 0; i < 50; i++) await window.lumivane.invoke('app_info', {});  // warm-up
  const means = [];
  const started = performance.now();
  for (let b = 0; b < calls / batch; b++) {
    const t0 = performance.now();
    for (let i = 0; i < batch; i++) await window.lumivane.invoke('app_info', {});
    means.push((performance.now() - t0) / batch);
  }
  done({ means, total: performance.now() - started });
})().catch((error) => done({ error: String(error) }));
"""


def main():
    ensure_display()
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default=default_binary())
    parser.add_argument("--calls", type=int, default=1000)
    args = parser.parse_args()
    from webdriver_client import Program

    batch = 20
    program = Program(args.binary)
    try:
        program.wait_for_page()
        result = program.execute_async(SCRIPT, args.calls, batch, timeout=600)
    finally:
        program.close()
        shutil.rmtree(program.work, ignore_errors=True)
    if "error" in result:
        raise SystemExit(f"benchmark failed: {result['error']}")
    means = result["means"]
    calls = len(means) * batch
    print(f"ipc_roundtrip app_info: calls={calls}")
    print(f"  median round trip  {statistics.median(means):.3f} ms (median of {len(means)} batch means)")
    print(f"  mean round trip    {result['total'] / calls:.3f} ms")
    print(f"  fastest batch mean {min(means):.3f} ms, slowest {max(means):.3f} ms")


if __name__ == "__main__":
    main()
