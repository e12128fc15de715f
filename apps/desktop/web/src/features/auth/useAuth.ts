import { useCallback, useEffect, useRef, useState } from "react";
import type { AuthStatus } from "@lumivane/shared-types";
import { errorMessage, ipc } from "../../ipc";

export type AuthPhase = "starting" | "idle" | "working" | "error";

export interface AuthController {
  status: AuthStatus;
  phase: AuthPhase;
  error: string | null;
  signIn: () => Promise<void>;
  signOut: () => Promise<void>;
}

export const SIGNED_OUT: AuthStatus = { authenticated: false, user: null, expiresAt: null };

/** The sign-in state of the window: restores the stored session at start and drives sign-in and sign-out. */
export function useAuth(authConfigured: boolean): AuthController {
  const [status, setStatus] = useState<AuthStatus>(SIGNED_OUT);
  const [phase, setPhase] = useState<AuthPhase>("starting");
  const [error, setError] = useState<string | null>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    let current = true;
    const restore: Promise<AuthStatus | null> = authConfigured ? ipc.authRestore() : Promise.resolve(null);
    restore
      .then(
        (restored) => {
          if (current && restored !== null) setStatus(restored);
        },
        (cause: unknown) => {
          if (!current) return;
          setStatus(SIGNED_OUT);
          console.warn("session restore did not complete:", errorMessage(cause));
        },
      )
      .finally(() => {
        if (current) setPhase("idle");
      });
    return () => {
      current = false;
    };
  }, [authConfigured]);

  const signIn = useCallback(async () => {
    setPhase("working");
    setError(null);
    try {
      const next = await ipc.authSignIn();
      if (!mounted.current) return;
      setStatus(next);
      setPhase("idle");
    } catch (cause) {
      if (!mounted.current) return;
      setError(errorMessage(cause));
      setPhase("error");
    }
  }, []);

  const signOut = useCallback(async () => {
    setPhase("working");
    setError(null);
    try {
      const next = await ipc.authSignOut();
      if (!mounted.current) return;
      setStatus(next);
      setPhase("idle");
    } catch (cause) {
      if (!mounted.current) return;
      // The back end has already ended the local session, whatever happened to the remote revocation.
      setStatus(SIGNED_OUT);
      setError(errorMessage(cause));
      setPhase("error");
    }
  }, []);

  return { status, phase, error, signIn, signOut };
}
