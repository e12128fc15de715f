export type ExportStatus = "COMPLETE" | "PARTIAL" | "FAILED" | "CANCELLED";

/** One export of a session's photos to a folder. */
export interface ExportRecord {
  id: string;
  sessionId: string;
  destination: string;
  status: ExportStatus;
  requested: number;
  copied: number;
  skipped: number;
  failed: number;
  bytesWritten: number;
  startedAt: string;
  finishedAt: string;
  durationMs: number;
}
