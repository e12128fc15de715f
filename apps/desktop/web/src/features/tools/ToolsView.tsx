import { ScreenUnavailable } from "../../components/ScreenUnavailable";

export function ToolsView() {
  return <ScreenUnavailable title="Herramientas" />;
}
