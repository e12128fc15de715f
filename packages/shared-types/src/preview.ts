export type PreviewSize = "GRID" | "LOUPE";

export type PreviewSource = "EMBEDDED" | "DECODED";

export type PreviewUnavailable = "NO_EMBEDDED_PREVIEW" | "UNDECODABLE" | "UNREADABLE" | "NOT_A_STILL";

export interface PreviewImage {
  /** Standard base64 of the whole JPEG file. */
  jpegBase64: string;
  width: number;
  height: number;
  source: PreviewSource;
}

/** A preview, or the reason why a file has none (never a rejection). */
export type PreviewResult =
  { state: "READY"; value: PreviewImage } | { state: "UNAVAILABLE"; value: PreviewUnavailable };
