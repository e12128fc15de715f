import type { ReactElement } from "react";
import { ScreenUnavailable } from "../../components/ScreenUnavailable";
import type { AppInfo } from "@lumivane/shared-types";

export interface SettingsViewProps {
  appInfo: AppInfo | null;
}

// Stands in until the screen is built; it already takes the properties the shell gives it.
export const SettingsView: (props: SettingsViewProps) => ReactElement = () => (
  <ScreenUnavailable title="Ajustes" />
);
