import type { SessionMetrics } from "@lumivane/shared-types";

/** A promise with its resolve and reject handed out, so a test decides when a command answers. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (cause: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** The metrics of a project holding `assets` files and nothing measured or decided. */
export function metricsWith(assets: number): SessionMetrics {
  return {
    assets,
    analysed: 0,
    scored: 0,
    recommended: 0,
    accepted: 0,
    rejected: 0,
    overrides: 0,
    exported: 0,
    analysisMs: 0,
    timeToResultMs: null,
  };
}
