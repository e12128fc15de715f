// The texts of the library's file table that combine several facts of one asset. No missing value is ever
// made up: a part that cannot be shown is left out, and a cell with nothing to show reads as an em dash.
import type { AssetKind, AssetRecord } from "@lumivane/shared-types";
import {
  DASH,
  formatAperture,
  formatDimensions,
  formatFocalLength,
  formatIso,
  formatShutter,
} from "../../lib/format";

export const KIND_LABEL: Record<AssetKind, string> = {
  IMAGE: "Imagen",
  RAW_IMAGE: "RAW",
  VIDEO: "Video",
  AUDIO: "Audio",
  UNKNOWN: "Desconocido",
};

const SEPARATOR = " · ";

function present(text: string | null | undefined): text is string {
  return typeof text === "string" && text !== "";
}

/**
 * Body and lens. The model alone is what a photographer calls the body (cameras often repeat the maker
 * inside the model), so the maker only stands in when the model is missing.
 */
export function cameraLabel(asset: Pick<AssetRecord, "still">): string {
  const still = asset.still;
  if (!still) return DASH;
  const body = still.cameraModel ?? still.cameraMake;
  const lens = still.lensModel;
  if (!present(body)) return present(lens) ? lens : DASH;
  if (!present(lens)) return body;
  return `${body}${SEPARATOR}${lens}`;
}

/** Shutter, aperture, sensitivity and focal length, keeping only the parts the camera recorded. */
export function exposureLabel(asset: Pick<AssetRecord, "still">): string {
  const still = asset.still;
  if (!still) return DASH;
  const parts = [
    formatShutter(still.exposureSeconds),
    formatAperture(still.fNumber),
    formatIso(still.iso),
    formatFocalLength(still.focalLengthMm),
  ].filter((part) => part !== DASH);
  return parts.length === 0 ? DASH : parts.join(SEPARATOR);
}

/** A still's own pixel size (never the video stream's); else the size of the video stream. */
export function resolutionLabel(asset: Pick<AssetRecord, "still" | "metadata">): string {
  if (asset.still) return formatDimensions(asset.still.pixelWidth, asset.still.pixelHeight);
  const video = asset.metadata?.video;
  if (video) return formatDimensions(video.width, video.height);
  return DASH;
}
