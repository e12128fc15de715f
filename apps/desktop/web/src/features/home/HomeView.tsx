import type { ReactElement } from "react";
import { ScreenUnavailable } from "../../components/ScreenUnavailable";
import type { Session } from "@lumivane/shared-types";
import type { ViewId } from "../../app/navigation";

export interface HomeViewProps {
  active: Session | null;
  onOpen: (session: Session) => void;
  onChanged: () => void;
  onGo: (view: ViewId) => void;
  onOpenEditor: (projectId: string | null) => void;
  ensureProject: () => Promise<Session>;
  onCleared: (sessionId: string) => void;
}

// Stands in until the screen is built; it already takes the properties the shell gives it.
export const HomeView: (props: HomeViewProps) => ReactElement = () => <ScreenUnavailable title="Inicio" />;
