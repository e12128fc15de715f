import type { IpcError } from "@lumivane/shared-types";

export const FALLBACK_ERROR_MESSAGE = "Something went wrong. Check the application log.";

/** True for a command rejection from the back end: an object whose `code` and `message` are both texts. */
export function isIpcError(value: unknown): value is IpcError {
  if (typeof value !== "object" || value === null) return false;
  const { code, message } = value as { code?: unknown; message?: unknown };
  return typeof code === "string" && typeof message === "string";
}

/**
 * The text to show for a failed call. A rejection of any other shape is never shown as it came: that is
 * exactly when its content is least safe to put on screen.
 */
export function errorMessage(cause: unknown): string {
  if (isIpcError(cause)) return cause.message;
  if (cause instanceof Error) return cause.message;
  return FALLBACK_ERROR_MESSAGE;
}
