import { Chip } from "../../components/Chip";
import type { AuthController } from "./useAuth";

interface AuthControlProps {
  auth: AuthController;
  configured: boolean;
  onSignedOut?: () => void;
}

/** The sign-in control of the main window's top bar. */
export function AuthControl({ auth, configured, onSignedOut }: AuthControlProps) {
  if (!configured) {
    return <Chip tone="warn">Modo local — el inicio de sesión no está configurado</Chip>;
  }
  const busy = auth.phase === "working" || auth.phase === "starting";
  if (auth.status.authenticated) {
    const user = auth.status.user;
    const who = user?.email || user?.name || "Sesión iniciada";
    return (
      <div className="lv-row">
        <Chip tone="ok">{who}</Chip>
        <button
          type="button"
          className="lv-button"
          disabled={busy}
          onClick={async () => {
            await auth.signOut();
            onSignedOut?.();
          }}
        >
          Cerrar sesión
        </button>
      </div>
    );
  }
  return (
    <div className="lv-row">
      {auth.error !== null && <Chip tone="danger">{auth.error}</Chip>}
      <button
        type="button"
        className="lv-button lv-button--primary"
        disabled={busy}
        onClick={() => void auth.signIn()}
      >
        {busy ? "Abriendo el navegador…" : "Iniciar sesión con RUMA ID"}
      </button>
    </div>
  );
}
