import type { IconName } from "../components/Icon";

export type ViewId = "home" | "ingest" | "smartcut" | "video" | "tools" | "library" | "settings";

export interface NavEntry {
  label: string;
  icon: IconName;
  /** The view shown, or "editor" for the entry that opens the editor window instead. */
  target: ViewId | "editor";
}

export interface NavGroup {
  title: string | null;
  entries: NavEntry[];
}

export const GROUPS: readonly NavGroup[] = [
  { title: null, entries: [{ label: "Inicio", icon: "home", target: "home" }] },
  {
    title: "Crear",
    entries: [
      { label: "Importar", icon: "import", target: "ingest" },
      { label: "Crear video", icon: "film", target: "editor" },
      { label: "Recorte inteligente", icon: "scissors", target: "smartcut" },
      { label: "Clips", icon: "clip", target: "video" },
    ],
  },
  { title: "Más herramientas", entries: [{ label: "Herramientas", icon: "tools", target: "tools" }] },
  {
    title: "Administración",
    entries: [
      { label: "Biblioteca", icon: "grid", target: "library" },
      { label: "Ajustes", icon: "settings", target: "settings" },
    ],
  },
];
