import { useCallback, useEffect, useRef, useState } from "react";
import type { IngestReport, Session } from "@lumivane/shared-types";
import type { CountProgress } from "../../ipc/types";
import { errorMessage, ipc } from "../../ipc";
import { hostCall, listenEvent } from "../../ipc/transport";
import { Help } from "../../components/Help";
import { Icon } from "../../components/Icon";
import { Notice } from "../../components/Notice";
import { MEDIA_FILTERS } from "../../lib/mediaFormats";
import { pickFolder } from "../../lib/pickFolder";
import { ResultsView } from "../results/ResultsView";

export interface IngestViewProps {
  session: Session;
  onOpenEditor: (projectId: string | null) => void;
}

export type Stage = "idle" | "importing" | "analysing" | "curating";

export const STAGE_LABEL: Record<Exclude<Stage, "idle">, string> = {
  importing: "Importando…",
  analysing: "Analizando…",
  curating: "Separando lo mejor…",
};

/** How often the analysis progress is asked for while the analysis runs. */
export const PROGRESS_POLL_MS = 500;

/** The paths a native open dialog answered: one path, several, or none when the user cancelled. */
function chosenPaths(answer: unknown): string[] {
  if (typeof answer === "string") return answer === "" ? [] : [answer];
  if (Array.isArray(answer)) return answer.filter((p): p is string => typeof p === "string" && p !== "");
  return [];
}

function droppedPaths(payload: unknown): string[] {
  if (typeof payload !== "object" || payload === null) return [];
  return chosenPaths((payload as { paths?: unknown }).paths);
}

/** "Importar": brings files into the open project, then measures and sorts them, all in one go. */
export function IngestView({ session, onOpenEditor }: IngestViewProps) {
  const [stage, setStage] = useState<Stage>("idle");
  const [path, setPath] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [report, setReport] = useState<IngestReport | null>(null);
  const [version, setVersion] = useState(0);
  // Raised by the results screen after a removal: the media check runs again, the results stay mounted.
  const [mediaCheck, setMediaCheck] = useState(0);
  const [hasMedia, setHasMedia] = useState<boolean | null>(null);
  const [dragging, setDragging] = useState(false);
  const [measured, setMeasured] = useState<CountProgress | null>(null);
  const running = useRef(false);

  useEffect(() => {
    let live = true;
    ipc.sessionMetrics(session.id).then(
      (metrics) => {
        if (live) setHasMedia(metrics.assets > 0);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [session.id, version, mediaCheck]);

  const run = useCallback(
    async (paths: string[]) => {
      if (paths.length === 0 || running.current) return;
      running.current = true;
      setError(null);
      setReport(null);
      setMeasured(null);
      try {
        setStage("importing");
        const imported = await ipc.sessionImport(paths, session.id, true);
        setReport(imported);
        if (!imported.cancelled) {
          setStage("analysing");
          const analysed = await ipc.sessionAnalyse(session.id);
          if (!analysed.cancelled) {
            setStage("curating");
            await ipc.sessionCurate(session.id);
          }
        }
        setPath("");
      } catch (cause) {
        setError(errorMessage(cause));
      } finally {
        running.current = false;
        setStage("idle");
        setVersion((n) => n + 1);
      }
    },
    [session.id],
  );

  useEffect(() => {
    if (stage !== "analysing") return;
    let live = true;
    const timer = window.setInterval(() => {
      ipc.sessionAnalyseProgress().then(
        (progress) => {
          if (live && progress.total > 0) setMeasured(progress);
        },
        () => {},
      );
    }, PROGRESS_POLL_MS);
    return () => {
      live = false;
      window.clearInterval(timer);
    };
  }, [stage]);

  useEffect(() => {
    const stops = [
      listenEvent("file-drag-enter", () => setDragging(true)),
      listenEvent("file-drag-over", () => setDragging(true)),
      listenEvent("file-drag-leave", () => setDragging(false)),
      listenEvent("file-drop", (payload) => {
        setDragging(false);
        void run(droppedPaths(payload));
      }),
    ];
    return () => stops.forEach((stop) => stop());
  }, [run]);

  const importFiles = async () => {
    try {
      const answer = await hostCall<unknown>("dialog.open", {
        title: "Elige tus fotos y videos",
        multiple: true,
        filters: MEDIA_FILTERS,
      });
      await run(chosenPaths(answer));
    } catch (cause) {
      setError(errorMessage(cause));
    }
  };

  const importFolder = async () => {
    try {
      const folder = await pickFolder("Elige la tarjeta o carpeta con tus fotos y videos");
      if (folder !== null) await run([folder]);
    } catch (cause) {
      setError(errorMessage(cause));
    }
  };

  const busy = stage !== "idle";
  const actions = (
    <div className="lv-row lv-ingest__actions">
      <button
        type="button"
        className="lv-button lv-button--primary"
        disabled={busy}
        onClick={() => void importFiles()}
      >
        <Icon name="import" />
        <span>Importar archivos</span>
      </button>
      <button type="button" className="lv-button" disabled={busy} onClick={() => void importFolder()}>
        <Icon name="folder" />
        <span>Importar carpeta</span>
      </button>
      <input
        className="lv-input"
        aria-label="Ruta para importar"
        placeholder="o pega una ruta y pulsa Enter"
        spellCheck={false}
        disabled={busy}
        value={path}
        onChange={(event) => setPath(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter" && path.trim() !== "") void run([path.trim()]);
        }}
      />
      <Help text="Tus originales solo se leen, nunca se modifican. Puedes importar varias veces: todo se suma al proyecto." />
    </div>
  );

  return (
    <div className={dragging ? "lv-stack lv-ingest lv-ingest--dragging" : "lv-stack lv-ingest"}>
      {error !== null && <Notice tone="danger">{error}</Notice>}
      {report !== null && report.suspect > 0 && (
        <Notice tone="warn">{`${report.suspect} imagen(es) parecen cortadas o dañadas. Se importaron igual: revísalas.`}</Notice>
      )}
      {report !== null && report.failed > 0 && (
        <Notice tone="warn">{`No se pudieron leer ${report.failed} archivo(s); el resto sí entró.`}</Notice>
      )}
      {busy && (
        <div className="lv-row lv-ingest__status" role="status">
          <span className="lv-spinner" aria-hidden="true" />
          <span>
            {stage === "analysing" && measured !== null
              ? `Revisando cada foto: ${measured.done} de ${measured.total} (rostros, ojos, enfoque, movimiento)…`
              : STAGE_LABEL[stage]}
          </span>
          <button type="button" className="lv-link" onClick={() => void ipc.taskCancel()}>
            Cancelar
          </button>
        </div>
      )}
      {hasMedia === false ? (
        <section className="lv-ingest__drop">
          <Icon name="import" size={48} />
          <h2 className="lv-ingest__title">Arrastra aquí tus fotos y videos</h2>
          {actions}
        </section>
      ) : (
        <>
          {actions}
          {hasMedia === true && (
            <ResultsView
              key={version}
              session={session}
              onChanged={() => setMediaCheck((n) => n + 1)}
              onOpenEditor={onOpenEditor}
            />
          )}
        </>
      )}
    </div>
  );
}
