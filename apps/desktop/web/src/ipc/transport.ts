// The one module that talks to the window host's bridge. Everything else reaches the host through these
// functions, so a missing bridge (tests, the Vite dev server) is handled in one place.

export type HostOperation =
  | "window.minimize"
  | "window.toggleMaximize"
  | "window.close"
  | "window.isMaximized"
  | "window.startDragging"
  | "dialog.open"
  | "dialog.save"
  | "dialog.message"
  | "dialog.confirm"
  | "opener.openUrl"
  | "opener.revealItem"
  | "deepLink.current";

export interface LumivaneBridge {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  host(operation: HostOperation, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
  mediaUrl(path: string): string;
  readonly windowLabel: string;
}

declare global {
  interface Window {
    lumivane?: LumivaneBridge;
  }
}

export const BRIDGE_UNAVAILABLE = "host bridge unavailable";

// Read on every call, never cached: the host injects the bridge before the page runs, and tests install and
// remove fakes between cases.
function bridge(): LumivaneBridge | undefined {
  return typeof window === "undefined" ? undefined : window.lumivane;
}

/** Sends one command; the promise is the host's, unchanged. */
export function invokeCommand<T>(command: string, args: Record<string, unknown>): Promise<T> {
  const b = bridge();
  if (!b) return Promise.reject(new Error(BRIDGE_UNAVAILABLE));
  return b.invoke(command, args) as Promise<T>;
}

/** Runs one host operation (window controls, dialogs, opener, deep link). */
export function hostCall<T>(operation: HostOperation, args?: Record<string, unknown>): Promise<T> {
  const b = bridge();
  if (!b) return Promise.reject(new Error(BRIDGE_UNAVAILABLE));
  return (args === undefined ? b.host(operation) : b.host(operation, args)) as Promise<T>;
}

/** Listens to a back-end event; the returned function stops listening. Without a host no event can come. */
export function listenEvent(event: string, handler: (payload: unknown) => void): () => void {
  const b = bridge();
  if (!b) return () => {};
  return b.listen(event, handler);
}

/** The address under which the host serves an allowed local file; empty without a host. */
export function mediaUrl(path: string): string {
  const b = bridge();
  return b ? b.mediaUrl(path) : "";
}

/** "main" or "editor". Without a host the page behaves as the main window. */
export function windowLabel(): string {
  return bridge()?.windowLabel ?? "main";
}
