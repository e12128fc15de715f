import { closeWindow, minimizeWindow, toggleMaximizeWindow } from "../app/windowControls";
import { Icon } from "./Icon";

/** Minimise, maximise and close for a window that draws its own title bar. */
export function WindowControls({ onClose }: { onClose?: () => void }) {
  return (
    <div className="lv-winctl">
      <button type="button" aria-label="Minimizar" data-tip="Minimizar" onClick={() => void minimizeWindow()}>
        <Icon name="minimize" size={15} />
      </button>
      <button
        type="button"
        aria-label="Maximizar"
        data-tip="Maximizar"
        onClick={() => void toggleMaximizeWindow()}
      >
        <Icon name="maximize" size={13} />
      </button>
      <button
        type="button"
        className="lv-winctl__close"
        aria-label="Cerrar"
        data-tip="Cerrar"
        onClick={() => (onClose ? onClose() : void closeWindow())}
      >
        <Icon name="close" size={15} />
      </button>
    </div>
  );
}
