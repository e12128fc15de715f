import type { Bucket } from "./curation";

export interface LookMeasures {
  colorfulness: number;
  isolation: number;
  placement: number;
}

export interface FaceSummary {
  faces: number;
  eyesChecked: number;
  eyesClosed: number;
  doubtful: number;
  subjectSharpness: number | null;
  /** True when the faces come from the finalist measurement on the source file. */
  deep: boolean;
}

/** An AI critique of one photo, as `session_best` takes it and as a candidate carries it. */
export interface AiOpinion {
  assetId: string;
  /** 0 to 100. */
  score: number;
  people: number;
  eyesClosed: number;
}

/** One photo that a best-N selection may choose. */
export interface Candidate {
  assetId: string;
  bucket: Bucket;
  /** The stored score, 0 to 1; 0 when the photo has none. */
  score: number;
  look: LookMeasures | null;
  faces: FaceSummary | null;
  ai: Omit<AiOpinion, "assetId"> | null;
  hash: string | null;
  /** Seconds since 1970-01-01T00:00:00, or null when unknown. */
  takenAt: number | null;
  sequence: number;
}

export type Tier = "BEST" | "SIMILAR" | "FILLER";

export interface Pick {
  assetId: string;
  rank: number;
  /** Quality x 100, one decimal. */
  quality: number;
  tier: Tier;
  bucket: Bucket;
  why: string;
  moment: number;
  takenAt: number | null;
}

export interface Moment {
  index: number;
  start: number | null;
  end: number | null;
  photos: number;
  good: number;
  share: number;
  picked: number;
}

/** The result of `session_best`. */
export interface Selection {
  requested: number;
  picks: Pick[];
  considered: number;
  withAi: boolean;
  summary: string;
  moments: Moment[];
  coherent: boolean;
  byClock: boolean;
}
