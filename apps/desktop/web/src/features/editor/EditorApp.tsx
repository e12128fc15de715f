import { useEffect } from "react";
import { ScreenUnavailable } from "../../components/ScreenUnavailable";
import { TipLayer } from "../../components/TipLayer";
import { WindowControls } from "../../components/WindowControls";
import { onDragRegionMouseDown } from "../../app/windowControls";
import { loadFont } from "../../lib/editorFonts";

/** Root of the editor window. The window draws its own bar, so it keeps one to be moved and closed. */
export function EditorApp() {
  // The editor's default title font is made ready as soon as its window opens.
  useEffect(() => {
    void loadFont();
  }, []);

  return (
    <div className="lv-editor">
      <header className="lv-bar" onMouseDown={onDragRegionMouseDown}>
        <div className="lv-bar__title" data-drag="">
          Editor de video
        </div>
        <WindowControls />
      </header>
      <main className="lv-editor__body">
        <ScreenUnavailable title="Editor de video" />
      </main>
      <TipLayer />
    </div>
  );
}
