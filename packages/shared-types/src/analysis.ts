export interface Face {
  /** Face box as fractions of the image width and height. */
  x: number;
  y: number;
  w: number;
  h: number;
  sharpness: number;
  luma: number;
  /** Null when the eyes were not checked. */
  eyesOpen: number | null;
}

export interface Detail {
  faces: Face[];
  eyesClosed: number;
  eyesChecked: number;
  motionBlur: number;
  noise: number;
  colorCast: number;
  peakSharpness: number;
  faceCut: boolean;
  facesChecked: boolean;
}

/** The measurements of one photo. */
export interface ImageSignals {
  sharpness: number;
  sharpnessRaw: number;
  meanLuma: number;
  clippedHighlights: number;
  clippedShadows: number;
  contrast: number;
  /** 16 lower-case hexadecimal digits. */
  perceptualHash: string;
  /** Left out entirely when the photo has no loupe-level measurements. */
  detail?: Detail;
}

export interface ScoreComponents {
  sharpness: number;
  exposure: number;
  contrast: number;
}

export interface Score {
  assetId: string;
  sessionId: string;
  /** Null when the stored value was not a finite number. */
  value: number | null;
  components: ScoreComponents;
  recommended: boolean;
  /** Short Spanish reasons, in the order the score produced them. */
  reasons: string[];
  scorerVersion: string;
  scoredAt: string;
}

/** The result of `session_analyse`. */
export interface AnalysisRunReport {
  total: number;
  analysed: number;
  skipped: number;
  failed: number;
  elapsedMs: number;
  analyserName: string;
  analyserVersion: string;
  isHeuristic: boolean;
  cancelled: boolean;
}
