import type { MediaMetadata, StillMetadata } from "./media";

/** The kind of a catalogued file, decided by its extension. */
export type AssetKind = "IMAGE" | "RAW_IMAGE" | "VIDEO" | "AUDIO" | "UNKNOWN";

/** One catalogued file. */
export interface AssetRecord {
  id: string;
  catalogId: string;
  sourcePath: string;
  fileName: string;
  kind: AssetKind;
  byteSize: number;
  /** 64 lower-case hexadecimal characters. */
  contentHash: string;
  modifiedAt: string | null;
  indexedAt: string;
  metadata: MediaMetadata | null;
  still: StillMetadata | null;
}

/** One catalogue as the library lists it. */
export interface CatalogSummary {
  id: string;
  name: string;
  /** The indexed folder, or "lumivane-proyecto://" and a session id for a project's own catalogue. */
  rootPath: string;
  assetCount: number;
  totalBytes: number;
  lastIndexedAt: string | null;
}

/** The counted result of one ingest (folder indexing or session import). */
export interface IngestReport {
  catalogId: string | null;
  scanned: number;
  added: number;
  unchanged: number;
  skippedNonMedia: number;
  failed: number;
  probeAttempted: number;
  probeSucceeded: number;
  probeFailed: number;
  suspect: number;
  cancelled: boolean;
  elapsedMs: number;
}
