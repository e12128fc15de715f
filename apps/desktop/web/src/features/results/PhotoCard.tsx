import type { CuratedItem, ReviewItem } from "@lumivane/shared-types";
import { chipClass } from "../../components/Chip";
import { Help } from "../../components/Help";
import { PreviewTile } from "../preview/PreviewTile";
import { badgesOf } from "./derive";

export const REMOVE_HELP =
  "Las fotos eliminadas se quitan solo de este proyecto, no de tu dispositivo. Si la necesitas otra vez, impórtala de nuevo.";

export type CardMode =
  | { kind: "plain" }
  | { kind: "select"; checked: boolean; onToggle: () => void }
  | { kind: "decide"; onKeep: () => void; onRemove: () => void };

interface PhotoCardProps {
  item: ReviewItem;
  curated: CuratedItem | undefined;
  mode: CardMode;
  onOpen: () => void;
  marked?: boolean;
}

/** One photo of the results: preview, score and badges, the note, and the card's actions. */
export function PhotoCard({ item, curated, mode, onOpen, marked = false }: PhotoCardProps) {
  const badges = badgesOf(curated, item.verdict, true);
  const kept = item.verdict === "ACCEPTED";
  return (
    <article className={marked ? "lv-card lv-card--marked" : "lv-card"} data-asset={item.asset.id}>
      <PreviewTile asset={item.asset} size="GRID" onOpen={onOpen} />
      <div className="lv-card__tags">
        {item.score !== null && item.score.value !== null && (
          <span className="lv-tag">{`${Math.round(item.score.value * 100)}%`}</span>
        )}
        {badges.map((badge) => (
          <span key={badge.label} className={chipClass(badge.tone)}>
            {badge.label}
          </span>
        ))}
      </div>
      <p className="lv-card__note">{curated?.note ?? "Sin analizar todavía"}</p>
      {mode.kind === "select" && (
        <label className="lv-card__check">
          <input
            type="checkbox"
            aria-label={`Seleccionar ${item.asset.fileName}`}
            checked={mode.checked}
            onChange={mode.onToggle}
          />
        </label>
      )}
      {mode.kind === "decide" && (
        <div className="lv-row lv-card__actions">
          <button
            type="button"
            className={kept ? "lv-button lv-button--primary" : "lv-button"}
            aria-pressed={kept}
            onClick={mode.onKeep}
          >
            {kept ? "Conservada" : "Conservar"}
          </button>
          <button type="button" className="lv-button" onClick={mode.onRemove}>
            Eliminar
          </button>
          <Help text={REMOVE_HELP} />
        </div>
      )}
    </article>
  );
}
