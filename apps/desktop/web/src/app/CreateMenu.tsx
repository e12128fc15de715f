import { RatioIcon } from "../components/RatioIcon";
import { FORMATS } from "../features/editor/model";
import type { ViewId } from "./navigation";

interface CreateMenuProps {
  onTimeline: (formatId: string) => void;
  onGo: (view: ViewId) => void;
}

const PHOTO_ENTRIES: { label: string; sub: string; view: ViewId }[] = [
  { label: "Importar fotos y videos", sub: "Se analizan y separan solas", view: "ingest" },
  { label: "Convertir y rescatar", sub: "JPG, PNG, TIFF, WebP y DNG", view: "tools" },
];

const TOOL_ENTRIES: { label: string; sub: string; view: ViewId }[] = [
  { label: "Recorte inteligente", sub: "De 3 horas a lo importante", view: "smartcut" },
  { label: "Plantillas", sub: "Eventos listos para editar", view: "home" },
];

/** The three columns that open beside the side bar from the create button. */
export function CreateMenu({ onTimeline, onGo }: CreateMenuProps) {
  const column = (title: string, entries: typeof PHOTO_ENTRIES) => (
    <div className="lv-create__col">
      <div className="lv-create__title">{title}</div>
      {entries.map((entry) => (
        <button key={entry.label} type="button" className="lv-create__entry" onClick={() => onGo(entry.view)}>
          <span className="lv-create__text">
            <span>{entry.label}</span>
            <span className="lv-create__sub">{entry.sub}</span>
          </span>
        </button>
      ))}
    </div>
  );
  return (
    <div className="lv-create__menu">
      <div className="lv-create__col">
        <div className="lv-create__title">Video</div>
        {FORMATS.map((format) => (
          <button
            key={format.id}
            type="button"
            className="lv-create__entry"
            onClick={() => onTimeline(format.id)}
          >
            <RatioIcon w={format.w} h={format.h} />
            <span className="lv-create__text">
              <span>{format.label}</span>
              <span className="lv-create__sub">{`${format.w}×${format.h} · ${format.hint}`}</span>
            </span>
          </button>
        ))}
      </div>
      {column("Fotos", PHOTO_ENTRIES)}
      {column("Herramientas", TOOL_ENTRIES)}
    </div>
  );
}
