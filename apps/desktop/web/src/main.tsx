import "@lumivane/design-tokens/tokens.css";
import "./styles/base.css";
import "./styles/studio.css";
import "./styles/results.css";
import "./styles/editor.css";
import "./styles/cut.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./app/App";
import { ErrorBoundary } from "./app/ErrorBoundary";
import { EditorApp } from "./features/editor/EditorApp";
import { windowLabel } from "./ipc/transport";

const root = document.getElementById("root");
if (root === null) {
  throw new Error("Lumivane could not find its root element");
}

createRoot(root).render(
  <StrictMode>
    <ErrorBoundary>{windowLabel() === "editor" ? <EditorApp /> : <App />}</ErrorBoundary>
  </StrictMode>,
);
