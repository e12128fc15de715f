import type { ReactElement } from "react";
import { ScreenUnavailable } from "../../components/ScreenUnavailable";
export interface SmartCutViewProps {
  hasSession: boolean;
  onOpenEditor: () => void;
}

// Stands in until the screen is built; it already takes the properties the shell gives it.
export const SmartCutView: (props: SmartCutViewProps) => ReactElement = () => (
  <ScreenUnavailable title="Recorte inteligente" />
);
