import { useCallback, useEffect, useRef, useState } from "react";
import { Chip } from "../../components/Chip";
import { Notice } from "../../components/Notice";
import { Panel } from "../../components/Panel";
import { errorMessage, ipc } from "../../ipc";
import type { Environment, EnvironmentItem } from "../../ipc/types";

function itemTone(item: EnvironmentItem) {
  if (item.ok) return "ok" as const;
  return item.restart ? ("warn" as const) : ("danger" as const);
}

/** What this computer offers, with the FFmpeg install and the restart that follows it. */
export function EnvironmentPanel() {
  const [environment, setEnvironment] = useState<Environment | null>(null);
  const [installing, setInstalling] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const shown = useRef(true);

  const check = useCallback(async () => {
    try {
      const answer = await ipc.environmentCheck();
      if (!shown.current) return;
      setEnvironment(answer);
      setError(null);
    } catch (cause) {
      if (shown.current) setError(errorMessage(cause));
    }
  }, []);

  useEffect(() => {
    shown.current = true;
    // Yield once so that a panel shown and hidden at once (StrictMode, fast navigation) asks nothing.
    const timer = setTimeout(() => {
      if (shown.current) void check();
    }, 0);
    return () => {
      shown.current = false;
      clearTimeout(timer);
    };
  }, [check]);

  const install = async (id: string) => {
    setInstalling(id);
    setError(null);
    try {
      await ipc.environmentInstall(id);
      await check();
    } catch (cause) {
      if (shown.current) setError(errorMessage(cause));
    } finally {
      if (shown.current) setInstalling(null);
    }
  };

  const restart = () => {
    // The program restarts; no answer comes back when that works.
    ipc.environmentRestart().catch(() => {});
  };

  return (
    <Panel
      title="Entorno del equipo"
      hint="Lo que Lumivane necesita en esta computadora para todas sus funciones."
    >
      {error !== null && <Notice tone="warn">{error}</Notice>}
      {environment === null ? (
        <p>Revisando el equipo…</p>
      ) : (
        <>
          <div className="lv-row">
            <Chip tone={environment.ready ? "ok" : "warn"}>
              {environment.ready ? "Todo listo para trabajar" : "Falta algo"}
            </Chip>
            <button
              type="button"
              className="lv-button"
              disabled={installing !== null}
              onClick={() => void check()}
            >
              Revisar de nuevo
            </button>
          </div>
          <div className="lv-table-scroll">
            <table className="lv-table">
              <caption className="lv-sr-only">Requisitos de Lumivane</caption>
              <thead>
                <tr>
                  <th scope="col">Requisito</th>
                  <th scope="col">Para qué</th>
                  <th scope="col">Estado</th>
                  <th scope="col" />
                </tr>
              </thead>
              <tbody>
                {environment.items.map((item) => (
                  <tr key={item.id}>
                    <td>{item.label}</td>
                    <td>{item.purpose}</td>
                    <td>
                      <Chip tone={itemTone(item)}>{item.detail}</Chip>
                    </td>
                    <td>
                      {item.fixable && (
                        <button
                          type="button"
                          className="lv-button lv-button--primary"
                          disabled={installing !== null}
                          onClick={() => void install(item.id)}
                        >
                          {installing === item.id ? "Instalando… (1–3 min)" : "Instalar"}
                        </button>
                      )}
                      {item.restart && (
                        <button type="button" className="lv-button lv-button--primary" onClick={restart}>
                          Reiniciar Lumivane
                        </button>
                      )}
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        </>
      )}
    </Panel>
  );
}
