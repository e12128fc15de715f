import { useCallback, useEffect, useRef, useState } from "react";
import type { AssetRecord, CatalogSummary } from "@lumivane/shared-types";
import { askConfirm } from "../../app/windowControls";
import { Chip } from "../../components/Chip";
import { Empty } from "../../components/Empty";
import { Metric } from "../../components/Metric";
import { Notice } from "../../components/Notice";
import { Panel } from "../../components/Panel";
import { Viewport } from "../../components/Viewport";
import { errorMessage, ipc } from "../../ipc";
import { formatBytes, formatCaptureTime, formatDuration, formatTimestamp } from "../../lib/format";
import { cameraLabel, exposureLabel, KIND_LABEL, resolutionLabel } from "./assetLabels";

/** Files asked for per catalogue. The table is not windowed, so this bounds what is drawn at once. */
export const PAGE_SIZE = 500;

/** Root of a catalogue made for one project: an internal address, not a folder worth showing. */
const PROJECT_ROOT_PREFIX = "lumivane-proyecto://";

const ARCHIVE_REFUSED =
  "Primero archiva los proyectos que todavía usan este catálogo. No se cambió ningún archivo.";
const RESTORE_GONE = "Ese catálogo archivado ya no está disponible.";
const NO_OFFSET_TIP = "La cámara no guardó zona horaria. Se muestra tal como la escribió.";

function archiveQuestion(name: string): string {
  return (
    `¿Archivar «${name}» de la Biblioteca?\n\n` +
    "Solo se oculta dentro de Lumivane. Nunca se borran ni modifican tus archivos originales. " +
    "Antes hay que archivar los proyectos que usan este catálogo."
  );
}

// The rows remember which catalogue they belong to, so the table never shows one catalogue's files under
// another catalogue's name while the new list is on its way.
interface AssetPage {
  catalogId: string;
  rows: AssetRecord[];
}

function AssetRow({ asset }: { asset: AssetRecord }) {
  const still = asset.still;
  const capturedAt = still?.capturedAt ?? null;
  const hasOffset = still?.capturedAtHasOffset ?? false;
  return (
    <tr>
      <td>{asset.fileName}</td>
      <td>
        <Chip tone={asset.kind === "RAW_IMAGE" ? "accent" : "neutral"}>{KIND_LABEL[asset.kind]}</Chip>
      </td>
      <td className="lv-numeric" data-tip={capturedAt !== null && !hasOffset ? NO_OFFSET_TIP : undefined}>
        {formatCaptureTime(capturedAt, hasOffset)}
      </td>
      <td>{cameraLabel(asset)}</td>
      <td className="lv-numeric">{exposureLabel(asset)}</td>
      <td className="lv-numeric">{formatBytes(asset.byteSize)}</td>
      <td className="lv-numeric">{formatDuration(asset.metadata?.durationSeconds)}</td>
      <td className="lv-numeric">{resolutionLabel(asset)}</td>
    </tr>
  );
}

export function LibraryView() {
  const [catalogs, setCatalogs] = useState<CatalogSummary[]>([]);
  const [archivedCatalogs, setArchivedCatalogs] = useState<CatalogSummary[]>([]);
  const [selected, setSelected] = useState<string | null>(null);
  const [assets, setAssets] = useState<AssetPage | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const [catalogBusy, setCatalogBusy] = useState(false);

  // Answers can outlive the screen and each other; these refs let a late answer find out that nobody
  // wants it any more.
  const alive = useRef(false);
  const loadSeq = useRef(0);
  // The state flag only reaches the next render; this one also stops a second archive or restore that
  // starts before then (for example after a confirmation question that stayed open).
  const busy = useRef(false);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  /** Resolves to false when the answer was dropped because the screen left or a newer load started. */
  const loadCatalogs = useCallback(async (): Promise<boolean> => {
    const request = ++loadSeq.current;
    const superseded = () => !alive.current || request !== loadSeq.current;
    let active: CatalogSummary[];
    let archived: CatalogSummary[];
    try {
      [active, archived] = await Promise.all([ipc.catalogListActive(), ipc.catalogListArchived()]);
    } catch (cause) {
      if (superseded()) return false;
      throw cause;
    }
    if (superseded()) return false;
    setCatalogs(active);
    setArchivedCatalogs(archived);
    setSelected((previous) =>
      previous !== null && active.some((c) => c.id === previous) ? previous : (active[0]?.id ?? null),
    );
    return true;
  }, []);

  useEffect(() => {
    let cancelled = false;
    loadCatalogs()
      .then(
        (applied) => {
          if (applied && !cancelled) setError(null);
        },
        (cause: unknown) => {
          if (!cancelled) setError(errorMessage(cause));
        },
      )
      .finally(() => {
        if (!cancelled) setLoading(false);
      });
    return () => {
      cancelled = true;
    };
  }, [loadCatalogs]);

  useEffect(() => {
    if (selected === null) return;
    let cancelled = false;
    ipc.catalogListAssets(selected, PAGE_SIZE).then(
      (rows) => {
        if (cancelled) return;
        setAssets({ catalogId: selected, rows });
        setError(null);
      },
      (cause: unknown) => {
        if (cancelled) return;
        setAssets({ catalogId: selected, rows: [] });
        setError(errorMessage(cause));
      },
    );
    return () => {
      cancelled = true;
    };
  }, [selected]);

  const current = catalogs.find((c) => c.id === selected) ?? null;
  const rowsArrived = selected !== null && assets?.catalogId === selected;
  const rows = rowsArrived ? assets.rows : [];
  const rowsPending = selected !== null && !rowsArrived;

  // Archive and restore: one change at a time; the lists are read again after a change that took effect.
  const changeCatalog = async (change: () => Promise<boolean>, refused: () => void, done: () => void) => {
    busy.current = true;
    setCatalogBusy(true);
    setNotice(null);
    try {
      const changed = await change();
      if (!alive.current) return;
      if (!changed) {
        refused();
        return;
      }
      if (!(await loadCatalogs())) return;
      done();
      setError(null);
    } catch (cause) {
      if (alive.current) setError(errorMessage(cause));
    } finally {
      busy.current = false;
      if (alive.current) setCatalogBusy(false);
    }
  };

  const archiveCurrent = async () => {
    if (current === null) return;
    const target = current;
    let accepted: boolean;
    try {
      accepted = await askConfirm(archiveQuestion(target.name));
    } catch (cause) {
      if (alive.current) setError(errorMessage(cause));
      return;
    }
    if (!accepted || !alive.current || busy.current) return;
    await changeCatalog(
      () => ipc.catalogArchive(target.id),
      () => setNotice(ARCHIVE_REFUSED),
      () => setNotice(`Se archivó «${target.name}». Los originales y el historial se conservan.`),
    );
  };

  const restoreCatalog = async (target: CatalogSummary) => {
    if (busy.current) return;
    await changeCatalog(
      () => ipc.catalogRestore(target.id),
      () => setError(RESTORE_GONE),
      () => {
        setSelected(target.id);
        setNotice(`Se restauró «${target.name}» en la Biblioteca.`);
      },
    );
  };

  let filesHint: string | undefined;
  if (current === null) filesHint = "Todavía no se ha importado nada.";
  else if (!current.rootPath.startsWith(PROJECT_ROOT_PREFIX)) filesHint = current.rootPath;

  let filesBody;
  if (loading || rowsPending) {
    filesBody = <Empty>Leyendo el catálogo local…</Empty>;
  } else if (rows.length === 0) {
    filesBody = (
      <Empty>
        {"Todavía no hay archivos. Ve a «Importar» y elige una tarjeta o carpeta: los originales" +
          " solo se leen, nunca se modifican."}
      </Empty>
    );
  } else {
    filesBody = (
      <>
        <div className="lv-table-scroll">
          <table className="lv-table">
            <caption className="lv-sr-only">
              Archivos del catálogo seleccionado, los más recientes primero
            </caption>
            <thead>
              <tr>
                <th>Archivo</th>
                <th>Tipo</th>
                <th>Fecha de captura</th>
                <th>Cámara</th>
                <th>Exposición</th>
                <th>Tamaño</th>
                <th>Duración</th>
                <th>Resolución</th>
              </tr>
            </thead>
            <tbody>
              {rows.map((asset) => (
                <AssetRow key={asset.id} asset={asset} />
              ))}
            </tbody>
          </table>
        </div>
        {rows.length >= PAGE_SIZE && (
          <p className="lv-panel__hint" style={{ marginTop: "var(--unit)" }}>
            {`Se muestran los primeros ${PAGE_SIZE} archivos de este catálogo. La pantalla` +
              " «Importar» sí maneja proyectos completos."}
          </p>
        )}
      </>
    );
  }

  return (
    <div className="lv-stack">
      {error !== null && <Notice tone="danger">{error}</Notice>}
      {notice !== null && <Notice tone="neutral">{notice}</Notice>}

      <div className="lv-metrics">
        <Metric label="Catálogos" value={String(catalogs.length)} />
        <Metric
          label="Archivos"
          value={String(current?.assetCount ?? 0)}
          tone={current !== null ? "accent" : "neutral"}
        />
        <Metric label="Espacio en disco" value={formatBytes(current?.totalBytes ?? 0)} />
        <Metric label="Última importación" value={formatTimestamp(current?.lastIndexedAt)} />
      </div>

      {catalogs.length > 0 && (
        <Panel
          title="Catálogos"
          hint="Un catálogo por cada carpeta importada en este equipo. Archivar solo lo oculta de la Biblioteca."
          actions={
            current !== null ? (
              <button
                type="button"
                className="lv-button"
                disabled={catalogBusy}
                onClick={() => void archiveCurrent()}
              >
                Archivar catálogo
              </button>
            ) : undefined
          }
        >
          <div className="lv-row">
            {catalogs.map((catalog) => (
              <button
                key={catalog.id}
                type="button"
                className="lv-button"
                aria-pressed={catalog.id === selected}
                disabled={catalogBusy}
                onClick={() => setSelected(catalog.id)}
              >
                {catalog.name}
              </button>
            ))}
          </div>
        </Panel>
      )}

      {archivedCatalogs.length > 0 && (
        <Panel
          title="Catálogos archivados"
          hint="Solo están ocultos. Restaurar nunca toca tus archivos originales."
        >
          <div className="lv-row">
            {archivedCatalogs.map((catalog) => (
              <button
                key={catalog.id}
                type="button"
                className="lv-button"
                disabled={catalogBusy}
                onClick={() => void restoreCatalog(catalog)}
              >
                {`Restaurar ${catalog.name}`}
              </button>
            ))}
          </div>
        </Panel>
      )}

      <Panel title={current?.name ?? "Biblioteca"} hint={filesHint}>
        {filesBody}
      </Panel>

      <Panel
        title="Visor"
        hint="Neutro por diseño: nunca se aplica tinte, brillo, degradado ni desenfoque a las imágenes que estás evaluando."
      >
        <Viewport>Abre una foto desde «Importar» para verla en grande.</Viewport>
      </Panel>
    </div>
  );
}
