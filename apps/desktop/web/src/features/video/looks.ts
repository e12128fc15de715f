import type { VideoLook } from "@lumivane/shared-types";
import { errorMessage, isIpcError } from "../../ipc/errors";

export const NEUTRAL_LOOK: VideoLook = {
  brightness: 0,
  contrast: 1,
  saturation: 1,
  warmth: 0,
  vignette: 0,
  sharpen: 0,
  grayscale: false,
  speed: 1,
};

export interface LookPreset {
  id: string;
  name: string;
  values: Partial<VideoLook>;
}

export const LOOKS: readonly LookPreset[] = [
  { id: "natural", name: "Natural", values: {} },
  { id: "vivido", name: "Vívido", values: { contrast: 1.15, saturation: 1.45, sharpen: 0.3 } },
  { id: "cine", name: "Cine", values: { contrast: 1.2, saturation: 0.85, warmth: -0.15, vignette: 0.45 } },
  {
    id: "dorado",
    name: "Hora dorada",
    values: { warmth: 0.6, brightness: 0.06, saturation: 1.15, vignette: 0.2 },
  },
  { id: "hielo", name: "Hielo", values: { warmth: -0.6, contrast: 1.1, saturation: 0.9 } },
  { id: "bn", name: "Blanco y negro", values: { grayscale: true, contrast: 1.25 } },
  {
    id: "vintage",
    name: "Vintage",
    values: { saturation: 0.7, warmth: 0.35, vignette: 0.55, contrast: 0.95 },
  },
  {
    id: "dramatico",
    name: "Dramático",
    values: { contrast: 1.4, saturation: 0.8, vignette: 0.5, sharpen: 0.5 },
  },
  { id: "lenta", name: "Cámara lenta", values: { speed: 0.5 } },
  { id: "rapida", name: "Rápido ×2", values: { speed: 2 } },
];

/** The identifier of a look changed by hand. */
export const CUSTOM_LOOK = "custom";

export const STEPS: readonly { label: string; ms: number }[] = [
  { label: "−5 s", ms: -5000 },
  { label: "−1 s", ms: -1000 },
  { label: "−0,1 s", ms: -100 },
  { label: "+0,1 s", ms: 100 },
  { label: "+1 s", ms: 1000 },
  { label: "+5 s", ms: 5000 },
];

export const FFMPEG_ADVICE =
  "No se pudo leer este video. Puede que FFmpeg no esté instalado o que el archivo esté dañado. Revisa «Ajustes → Herramientas de video».";

/** "m:ss.mmm"; minutes are not limited. */
export function clock(ms: number): string {
  const total = Math.max(0, Math.round(ms));
  const minutes = Math.floor(total / 60000);
  const seconds = Math.floor((total % 60000) / 1000);
  const millis = total % 1000;
  return `${minutes}:${String(seconds).padStart(2, "0")}.${String(millis).padStart(3, "0")}`;
}

/** The text for a failed call: the FFmpeg advice for toolchain failures, the command's own message otherwise. */
export function describeError(cause: unknown): string {
  if (isIpcError(cause) && cause.code === "MEDIA_TOOLCHAIN") return FFMPEG_ADVICE;
  return errorMessage(cause);
}

/** The CSS filter that previews a look; vignette and sharpen only show in the export. */
export function cssFilter(look: VideoLook): string {
  const parts = [
    `brightness(${1 + look.brightness * 0.6})`,
    `contrast(${look.contrast})`,
    `saturate(${look.saturation})`,
  ];
  if (look.grayscale) parts.push("grayscale(1)");
  if (look.warmth > 0) parts.push(`sepia(${look.warmth * 0.35})`, `hue-rotate(${-look.warmth * 12}deg)`);
  if (look.warmth < 0) parts.push(`hue-rotate(${-look.warmth * 18}deg)`);
  return parts.join(" ");
}

/** The neutral look with a preset's values laid over it. */
export function presetLook(id: string): VideoLook {
  const preset = LOOKS.find((p) => p.id === id);
  return { ...NEUTRAL_LOOK, ...(preset?.values ?? {}) };
}

/** The edit text a video's look is stored as. */
export function lookEditText(look: VideoLook, lookId: string): string {
  return JSON.stringify({ kind: "video-look", look, lookId });
}

/** A stored edit read back as a look, or null when it is not a saved video look. */
export function parseSavedLook(text: string | null): { look: VideoLook; lookId: string } | null {
  if (text === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const saved = value as { kind?: unknown; look?: unknown; lookId?: unknown };
  if (saved.kind !== "video-look" || typeof saved.look !== "object" || saved.look === null) return null;
  const look: VideoLook = { ...NEUTRAL_LOOK };
  for (const key of Object.keys(NEUTRAL_LOOK) as (keyof VideoLook)[]) {
    const stored = (saved.look as Record<string, unknown>)[key];
    if (typeof stored === typeof NEUTRAL_LOOK[key])
      (look as unknown as Record<string, unknown>)[key] = stored;
  }
  return { look, lookId: typeof saved.lookId === "string" ? saved.lookId : "natural" };
}

/** The export button's text. */
export function exportLabel(marks: number, busy: boolean): string {
  if (busy) return "Exportando…";
  return `Exportar ${marks}${marks === 1 ? " marca" : " marcas"}`;
}
