import type { AssetRecord, Verdict } from "@lumivane/shared-types";
import type { Badge } from "../results/derive";

export interface StudioItem {
  asset: AssetRecord;
  verdict: Verdict | null;
  note?: string;
  badges?: Badge[];
}

export interface StudioViewProps {
  items: StudioItem[];
  startId: string;
  onClose: () => void;
  onDecide: (assetId: string, verdict: Verdict) => void;
  onRemove?: (assetId: string) => void;
  sessionId?: string;
  onOpenEditor?: (projectId: string | null) => void;
}

/** The photo studio's place over the results; its editing is not part of this build. */
export function StudioView({ items, startId, onClose }: StudioViewProps) {
  const shown = items.find((item) => item.asset.id === startId) ?? items[0];
  return (
    <div className="lv-studio" role="dialog" aria-label="Estudio de fotos">
      <div className="lv-studio__bar">
        <span className="lv-studio__name">{shown?.asset.fileName ?? ""}</span>
        <button type="button" className="lv-button" onClick={onClose}>
          Cerrar
        </button>
      </div>
      <p className="lv-empty">Esta pantalla todavía no está disponible en esta versión.</p>
    </div>
  );
}
