import { vi } from "vitest";
import type { LumivaneBridge } from "./transport";

/** A stand-in for the window host's bridge; every call resolves with `answer` unless told otherwise. */
export function installFakeBridge(answer: unknown = null) {
  const bridge = {
    invoke: vi.fn<LumivaneBridge["invoke"]>(() => Promise.resolve(answer)),
    host: vi.fn<LumivaneBridge["host"]>(() => Promise.resolve(answer)),
    listen: vi.fn<LumivaneBridge["listen"]>(() => () => {}),
    mediaUrl: vi.fn<LumivaneBridge["mediaUrl"]>(
      (path) => `http://127.0.0.1:1/media?path=${encodeURIComponent(path)}`,
    ),
    windowLabel: "main",
  };
  window.lumivane = bridge;
  return bridge;
}

export function removeFakeBridge() {
  delete window.lumivane;
}
