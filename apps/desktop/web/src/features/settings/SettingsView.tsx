import { useEffect, useState } from "react";
import type { AppInfo, ToolStatus, ToolchainStatus } from "@lumivane/shared-types";
import { Chip } from "../../components/Chip";
import { Notice } from "../../components/Notice";
import { Panel } from "../../components/Panel";
import { errorMessage, ipc } from "../../ipc";
import { formatBytes } from "../../lib/format";
import { EnvironmentPanel } from "./EnvironmentPanel";

export interface SettingsViewProps {
  appInfo: AppInfo | null;
}

/** The version text up to its first " Copyright" (FFmpeg's banner runs on with the licence). */
export function shortVersion(version: string): string {
  const cut = version.indexOf(" Copyright");
  return cut === -1 ? version : version.slice(0, cut);
}

function ToolRow({ tool }: { tool: ToolStatus }) {
  return (
    <tr>
      <td>{tool.name}</td>
      <td>
        <Chip tone={tool.available ? "ok" : "danger"}>{tool.available ? "Encontrada" : "No encontrada"}</Chip>
      </td>
      <td className="lv-mono">{tool.version === null ? "—" : shortVersion(tool.version)}</td>
      <td className="lv-mono">{tool.path ?? "—"}</td>
    </tr>
  );
}

function ToolchainBlock({ status }: { status: ToolchainStatus }) {
  return (
    <>
      <div className="lv-row">
        <Chip tone={status.ready ? "ok" : "danger"}>
          {status.ready ? "Listo para usar" : "No disponible"}
        </Chip>
        <Chip>{status.provider}</Chip>
      </div>
      <div className="lv-table-scroll">
        <table className="lv-table">
          <caption className="lv-sr-only">Herramientas externas de video</caption>
          <thead>
            <tr>
              <th scope="col">Herramienta</th>
              <th scope="col">Estado</th>
              <th scope="col">Versión</th>
              <th scope="col">Ubicación</th>
            </tr>
          </thead>
          <tbody>
            <ToolRow tool={status.ffmpeg} />
            <ToolRow tool={status.ffprobe} />
          </tbody>
        </table>
      </div>
      {!status.ready && (
        <Notice tone="warn">
          Usa «Instalar» en «Entorno del equipo», arriba: Lumivane lo instala por ti. Mientras tanto, las
          fotos siguen funcionando con normalidad.
        </Notice>
      )}
    </>
  );
}

function InstallationTable({ appInfo }: { appInfo: AppInfo }) {
  return (
    <div className="lv-table-scroll">
      <table className="lv-table">
        <caption className="lv-sr-only">Datos de la aplicación</caption>
        <tbody>
          <tr>
            <th scope="row">Producto</th>
            <td>Lumivane — Estudio de fotografía y video con IA</td>
          </tr>
          <tr>
            <th scope="row">Empresa</th>
            <td>{appInfo.vendor}</td>
          </tr>
          <tr>
            <th scope="row">Versión</th>
            <td className="lv-mono">{appInfo.version}</td>
          </tr>
          <tr>
            <th scope="row">Entorno</th>
            <td>
              <Chip tone={appInfo.environment === "production" ? "ok" : "accent"}>{appInfo.environment}</Chip>
            </td>
          </tr>
          <tr>
            <th scope="row">Inicio de sesión</th>
            <td>
              <Chip tone={appInfo.authConfigured ? "ok" : "warn"}>
                {appInfo.authConfigured ? "Configurado" : "No configurado"}
              </Chip>
            </td>
          </tr>
          <tr>
            <th scope="row">Carpeta de datos</th>
            <td className="lv-mono">{appInfo.dataDir}</td>
          </tr>
        </tbody>
      </table>
    </div>
  );
}

/** "Ajustes": the computer, the video tools, the account mode, stored previews, the installation, privacy. */
export function SettingsView({ appInfo }: SettingsViewProps) {
  const [status, setStatus] = useState<ToolchainStatus | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [prunedBytes, setPrunedBytes] = useState<number | null>(null);
  const [cleaning, setCleaning] = useState(false);

  useEffect(() => {
    let shown = true;
    ipc.mediaToolchainStatus().then(
      (answer) => {
        if (shown) setStatus(answer);
      },
      (cause: unknown) => {
        if (shown) setError(errorMessage(cause));
      },
    );
    return () => {
      shown = false;
    };
  }, []);

  const clean = async () => {
    setCleaning(true);
    try {
      setPrunedBytes(await ipc.previewCachePrune());
      setError(null);
    } catch (cause) {
      setError(errorMessage(cause));
    } finally {
      setCleaning(false);
    }
  };

  return (
    <div className="lv-stack">
      {error !== null && <Notice tone="danger">{error}</Notice>}
      <EnvironmentPanel />
      <Panel
        title="Cuenta (RUMA ID)"
        hint="Iniciar sesión con tu cuenta RUMA ID separa tus proyectos de los de otras personas que usen este equipo."
      >
        {appInfo === null ? (
          <p>Cargando…</p>
        ) : appInfo.authConfigured ? (
          <Notice>
            El inicio de sesión está activo. Usa el botón «Iniciar sesión con RUMA ID» de la barra superior:
            se abrirá tu navegador para que elijas tu cuenta de Google. Lumivane nunca ve tu contraseña.
          </Notice>
        ) : (
          <Notice tone="warn">
            Esta instalación no trae configurado el inicio de sesión, así que funciona en modo local. Todo lo
            demás (importar, revisar, exportar) funciona igual.
          </Notice>
        )}
      </Panel>
      <Panel
        title="Herramientas de video (FFmpeg)"
        hint="FFmpeg se instala en tu equipo junto con Lumivane. Sin él puedes trabajar con fotos, pero no con video."
      >
        {status === null ? <p>Comprobando…</p> : <ToolchainBlock status={status} />}
      </Panel>
      <Panel
        title="Almacenamiento"
        hint="Lumivane guarda miniaturas para que la galería sea rápida. Se pueden borrar sin riesgo: se vuelven a crear cuando hacen falta. Tus originales nunca se tocan."
      >
        <div className="lv-row">
          <button type="button" className="lv-button" disabled={cleaning} onClick={() => void clean()}>
            {cleaning ? "Limpiando…" : "Limpiar miniaturas que ya no se usan"}
          </button>
          {prunedBytes !== null && (
            <span>{`Las miniaturas guardadas ocupan ahora ${formatBytes(prunedBytes)}.`}</span>
          )}
        </div>
      </Panel>
      <Panel title="Esta instalación">
        {appInfo === null ? <p>Cargando…</p> : <InstallationTable appInfo={appInfo} />}
      </Panel>
      <Panel title="Privacidad y seguridad">
        <ul>
          <li>Tus fotos y videos originales se abren solo para lectura y nunca se modifican.</li>
          <li>Tus archivos no se suben a ningún servidor: el análisis es local.</li>
          <li>
            El inicio de sesión ocurre fuera de esta ventana. Ninguna clave ni código de acceso llega a la
            interfaz.
          </li>
          <li>La sesión se guarda en el llavero del sistema, no en un archivo.</li>
        </ul>
      </Panel>
    </div>
  );
}
