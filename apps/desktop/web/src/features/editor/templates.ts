import type { AssetRecord, ReviewItem } from "@lumivane/shared-types";
import type { Project } from "./model";

/** One section of a video template: how long it lasts and the colour of its bar. */
export interface TemplateSection {
  seconds?: number;
  color: string;
}

export interface Template {
  id: string;
  name: string;
  hint: string;
  width: number;
  height: number;
  cover?: string;
  sections: TemplateSection[];
}

/** The built-in templates. None ship until the editor's template library does. */
export const TEMPLATES: readonly Template[] = [];

/** The user's saved templates. None can be saved until the editor's template library exists. */
export function myTemplates(): Template[] {
  return [];
}

/** Builds a video from a template; unreachable while no template exists. */
export function buildFromTemplate(template: Template, items: ReviewItem[], videos: AssetRecord[]): Project {
  void template;
  if (items.length === 0 && videos.length === 0) {
    throw new Error("Este proyecto todavía no tiene fotos ni videos. Importa primero.");
  }
  throw new Error("Las plantillas todavía no están disponibles en esta versión.");
}
