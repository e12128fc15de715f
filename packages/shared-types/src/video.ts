export interface ToolStatus {
  name: string;
  path: string | null;
  /** First line of the tool's "-version" output; null when it is not available. */
  version: string | null;
  available: boolean;
}

/** The answer of `media_toolchain_status`. */
export interface ToolchainStatus {
  provider: string;
  ffmpeg: ToolStatus;
  ffprobe: ToolStatus;
  ready: boolean;
}

/** One frame of a video. */
export interface VideoFrame {
  positionMs: number;
  /** "data:image/jpeg;base64," followed by the JPEG. */
  dataUrl: string;
}

export type VideoMarkKind = "FRAME" | "RANGE";

export interface VideoMark {
  id: string;
  assetId: string;
  kind: VideoMarkKind;
  startMs: number;
  /** Null for a FRAME mark. */
  endMs: number | null;
  label: string;
  createdAt: string;
}

/** The look applied to a clip export. */
export interface VideoLook {
  brightness: number;
  contrast: number;
  saturation: number;
  warmth: number;
  vignette: number;
  sharpen: number;
  grayscale: boolean;
  speed: number;
}

export interface VideoExportItem {
  markId: string;
  kind: VideoMarkKind;
  fileName: string;
  ok: boolean;
  /** A Spanish sentence for a failed item, null for a successful one. */
  error: string | null;
  verifiedDurationMs: number | null;
  byteSize: number;
}

/** The result of `video_export`. */
export interface VideoExportReport {
  assetId: string;
  items: VideoExportItem[];
  succeeded: number;
  failed: number;
  /** The plan file's name, or null when it could not be written. */
  planFile: string | null;
}
