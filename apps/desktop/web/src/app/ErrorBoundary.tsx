import { Component, type ErrorInfo, type ReactNode } from "react";
import { TipLayer } from "../components/TipLayer";
import { WindowControls } from "../components/WindowControls";
import { onDragRegionMouseDown } from "./windowControls";

interface State {
  message: string | null;
}

/** Last-resort screen: keeps the window usable when rendering fails anywhere below it. */
export class ErrorBoundary extends Component<{ children?: ReactNode }, State> {
  state: State = { message: null };

  static getDerivedStateFromError(error: unknown): State {
    return { message: error instanceof Error ? error.message : "Error inesperado en la interfaz" };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error("Lumivane interface error", error, info.componentStack);
  }

  render(): ReactNode {
    if (this.state.message === null) return this.props.children;
    return (
      <div className="lv-fatal">
        <header className="lv-bar" onMouseDown={onDragRegionMouseDown}>
          <div className="lv-bar__title" data-drag="">
            Lumivane
          </div>
          <WindowControls />
        </header>
        <div className="lv-fatal__body" role="alert">
          <h1>La interfaz se detuvo</h1>
          <p>Tu catálogo y tus archivos están intactos. Puedes volver a abrir Lumivane sin riesgo.</p>
          <pre className="lv-fatal__message">{this.state.message}</pre>
          <button
            type="button"
            className="lv-button lv-button--primary"
            onClick={() => this.setState({ message: null })}
          >
            Reintentar
          </button>
        </div>
        <TipLayer />
      </div>
    );
  }
}
