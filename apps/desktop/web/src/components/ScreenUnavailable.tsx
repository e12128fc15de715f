import { Empty } from "./Empty";
import { Panel } from "./Panel";

/** Stands in for a screen that this version does not include yet. */
export function ScreenUnavailable({ title }: { title: string }) {
  return (
    <div className="lv-unavailable">
      <Panel title={title}>
        <Empty>Esta pantalla todavía no está disponible en esta versión.</Empty>
      </Panel>
    </div>
  );
}
