import type { ImageSignals, Score } from "./analysis";
import type { AssetRecord } from "./catalog";

export type Bucket = "GOOD" | "REPEATED" | "PROBLEM";

export type Issue = "BLURRY" | "OVEREXPOSED" | "UNDEREXPOSED" | "MOVED" | "MISSED_FOCUS" | "EYES_CLOSED";

export interface CuratedItem {
  assetId: string;
  bucket: Bucket;
  groupId: number | null;
  isGroupBest: boolean;
  issues: Issue[];
  betterThanMe: string | null;
  exactCopy: boolean;
  /** A Spanish sentence about the photo. */
  note: string;
}

export interface RepeatGroup {
  id: number;
  members: string[];
  best: string;
  allIdentical: boolean;
  allFaulty: boolean;
}

/** The result of `session_curate`. */
export interface CurationReport {
  items: CuratedItem[];
  groups: RepeatGroup[];
  good: number;
  repeated: number;
  problems: number;
  unanalysed: number;
}

export type Verdict = "ACCEPTED" | "REJECTED" | "UNDECIDED";

/** The result of `session_decide`. */
export interface Decision {
  assetId: string;
  sessionId: string;
  verdict: Verdict;
  recommended: boolean;
  scoreAtDecision: number;
  scorerVersion: string;
  decidedAt: string;
}

/** One photo of `session_review`. */
export interface ReviewItem {
  asset: AssetRecord;
  signals: ImageSignals | null;
  score: Score | null;
  verdict: Verdict | null;
}
