// The shell's keys in the window's persistent web storage: interface state only, never a credential.
export const ACTIVE_SESSION_KEY = "lumivane.activeSessionId";
export const NAV_COLLAPSED_KEY = "lumivane.navCollapsed";

// Storage can be unavailable (disabled, full, or refused by the web view); the shell then runs without it.
export function readStored(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeStored(key: string, value: string | null): void {
  try {
    if (value === null) window.localStorage.removeItem(key);
    else window.localStorage.setItem(key, value);
  } catch {
    // Losing a remembered interface setting is harmless.
  }
}
