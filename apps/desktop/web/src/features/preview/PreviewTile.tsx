import { useEffect, useState, type ReactNode } from "react";
import type { AssetRecord, PreviewResult, PreviewSize, PreviewUnavailable } from "@lumivane/shared-types";
import { ipc } from "../../ipc";

/** What the tile shows for a preview it could not get. The back end sends codes; the words live here. */
export function reasonText(code: PreviewUnavailable | string): string {
  switch (code) {
    case "NO_EMBEDDED_PREVIEW":
      return "Este RAW no trae vista previa";
    case "UNDECODABLE":
      return "Lumivane no puede mostrar esta imagen";
    case "UNREADABLE":
      return "No se pudo leer el archivo";
    default:
      return "Sin vista previa";
  }
}

type Answer = PreviewResult | "FAILED";

export interface PreviewTileProps {
  asset: AssetRecord;
  size: PreviewSize;
  /** Drawn over the picture: selection state, a score, whatever the screen needs. */
  overlay?: ReactNode;
  onOpen?: (asset: AssetRecord) => void;
  /** The picture sits on the page with no box around it. */
  bare?: boolean;
}

/** One catalogued file: asks for its own preview and shows it, or says why there is none. */
export function PreviewTile({ asset, size, overlay, onOpen, bare = false }: PreviewTileProps) {
  const key = `${asset.id}:${size}`;
  const [stored, setStored] = useState<{ key: string; answer: Answer } | null>(null);

  useEffect(() => {
    let current = true;
    ipc.assetPreview(asset.id, size).then(
      (result) => {
        if (current) setStored({ key, answer: result });
      },
      () => {
        if (current) setStored({ key, answer: "FAILED" });
      },
    );
    return () => {
      current = false;
    };
  }, [asset.id, size, key]);

  // An answer counts only for the request it was made for: between a change and the new answer the tile
  // shows the loading note, never the previous asset's picture.
  const answer = stored !== null && stored.key === key ? stored.answer : null;

  let body: ReactNode;
  if (answer === null) {
    body = <p className="lv-tile__note lv-tile__note--quiet">Cargando…</p>;
  } else if (answer === "FAILED") {
    body = <p className="lv-tile__note">Vista previa no disponible</p>;
  } else if (answer.state === "UNAVAILABLE") {
    body = <p className="lv-tile__note">{reasonText(answer.value)}</p>;
  } else {
    body = (
      <img
        className="lv-tile__image"
        src={`data:image/jpeg;base64,${answer.value.jpegBase64}`}
        alt={asset.fileName}
        width={answer.value.width}
        height={answer.value.height}
        draggable={false}
      />
    );
  }

  const label =
    answer !== null && answer !== "FAILED" && answer.state === "UNAVAILABLE"
      ? `${asset.fileName}, sin vista previa`
      : asset.fileName;
  const surfaceClass = bare ? "lv-tile__surface" : "lv-tile__surface lv-viewport";

  return (
    <figure className={bare ? "lv-tile lv-tile--bare" : "lv-tile"}>
      {onOpen ? (
        <button
          type="button"
          className={surfaceClass}
          aria-label={`Abrir ${label}`}
          onClick={() => onOpen(asset)}
        >
          {body}
        </button>
      ) : (
        <div className={surfaceClass}>{body}</div>
      )}
      {overlay !== undefined && overlay !== null ? <div className="lv-tile__overlay">{overlay}</div> : null}
      <figcaption className="lv-tile__caption" title={asset.fileName}>
        {asset.fileName}
      </figcaption>
    </figure>
  );
}
