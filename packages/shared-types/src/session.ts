export type SessionStatus =
  "DRAFT" | "INGESTING" | "ANALYSING" | "REVIEWING" | "EXPORTED" | "FAILED" | "ARCHIVED";

/** A session, called a project in the interface. */
export interface Session {
  id: string;
  /** The signed-in user's subject at creation; null for the local workspace. */
  ownerId: string | null;
  catalogId: string | null;
  name: string;
  status: SessionStatus;
  createdAt: string;
  updatedAt: string;
  pipelineVersion: string;
  appVersion: string;
}

export interface SessionMetrics {
  assets: number;
  analysed: number;
  scored: number;
  recommended: number;
  accepted: number;
  rejected: number;
  overrides: number;
  exported: number;
  analysisMs: number;
  timeToResultMs: number | null;
}
