import type { ReactElement } from "react";
import { ScreenUnavailable } from "../../components/ScreenUnavailable";
import type { Session } from "@lumivane/shared-types";

export interface IngestViewProps {
  session: Session;
  onOpenEditor: (projectId: string | null) => void;
}

// Stands in until the screen is built; it already takes the properties the shell gives it.
export const IngestView: (props: IngestViewProps) => ReactElement = () => (
  <ScreenUnavailable title="Importar" />
);
