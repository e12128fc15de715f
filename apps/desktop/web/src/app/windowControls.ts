// Window operations of the frameless windows. The page draws its own title bar, so minimising, maximising,
// closing and dragging all go through the window host. A failure is only logged: a control that does
// nothing is better than an error screen over a window the user is trying to move.
import type { MouseEvent as ReactMouseEvent } from "react";
import { hostCall, type HostOperation } from "../ipc/transport";

function run(operation: HostOperation, args?: Record<string, unknown>): Promise<unknown> {
  return hostCall<unknown>(operation, args).catch((cause: unknown) => {
    console.warn(`window operation ${operation} failed:`, cause);
    return null;
  });
}

export function minimizeWindow(): Promise<unknown> {
  return run("window.minimize");
}

export function toggleMaximizeWindow(): Promise<unknown> {
  return run("window.toggleMaximize");
}

export function closeWindow(): Promise<unknown> {
  return run("window.close");
}

export function startWindowDrag(): Promise<unknown> {
  return run("window.startDragging");
}

/**
 * Mouse-down handler for a drag region: a press on the region itself (not on a control inside it) moves
 * the window, a double press toggles maximise. Elements marked with data-drag count as the region.
 */
export function onDragRegionMouseDown(event: ReactMouseEvent<HTMLElement>): void {
  if (event.button !== 0) return;
  const target = event.target as HTMLElement;
  if (target !== event.currentTarget && !target.hasAttribute("data-drag")) return;
  if (event.detail >= 2) {
    void toggleMaximizeWindow();
  } else {
    void startWindowDrag();
  }
}

/** The host's yes/no question, which stands in for window.confirm; resolves to the answer. */
export async function askConfirm(message: string, title?: string): Promise<boolean> {
  const answer = await hostCall<unknown>(
    "dialog.confirm",
    title === undefined ? { message } : { title, message },
  );
  return answer === true;
}
