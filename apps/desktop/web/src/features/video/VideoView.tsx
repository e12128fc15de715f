import type { ReactElement } from "react";
import { ScreenUnavailable } from "../../components/ScreenUnavailable";
import type { Session } from "@lumivane/shared-types";

export interface VideoViewProps {
  session: Session;
  onGoIngest?: () => void;
}

// Stands in until the screen is built; it already takes the properties the shell gives it.
export const VideoView: (props: VideoViewProps) => ReactElement = () => <ScreenUnavailable title="Clips" />;
