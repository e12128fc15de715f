// Payload types of commands whose shapes the shared package does not carry. Field order follows the back
// end's JSON forms.

export interface AiOutcome {
  skill: string;
  model: string;
  /** The skill's own JSON; its shape depends on the skill. */
  result: Record<string, unknown>;
  fromCache: boolean;
  tokensIn: number;
  tokensOut: number;
}

export interface AiSkillInfo {
  id: string;
  label: string;
  hint: string;
  model: string;
  multi: boolean;
}

export interface AiStatus {
  ready: boolean;
  project: string;
  cheapModel: string;
  strongModel: string;
  calls: number;
  tokensIn: number;
  tokensOut: number;
  cacheEntries: number;
  cacheHits: number;
  tokensSaved: number;
}

export interface ProjectSummary {
  id: string;
  name: string;
  sessionId: string;
  durationMs: number;
  clips: number;
  updatedAt: string;
}

export interface ProjectDoc {
  id: string;
  name: string;
  sessionId: string;
  /** The project body as JSON text. */
  json: string;
}

export interface MusicInfo {
  path: string;
  bpm: number;
  style: string;
  seconds: number;
}

export interface RenderReport {
  fileName: string;
  path: string;
  durationMs: number;
  bytes: number;
  elapsedMs: number;
  extras: string[];
}

export interface ExportOptions {
  encoder?: string;
  bitrateKbps?: number;
  container?: string;
  video?: boolean;
  audio?: string | null;
  gifWidth?: number | null;
  srt?: string | null;
  txt?: string | null;
}

export interface EncoderInfo {
  name: string;
  codec: string;
  gpu: boolean;
}

export interface CaptionLine {
  startMs: number;
  endMs: number;
  text: string;
  translation?: string | null;
}

export interface ConvertItem {
  source: string;
  ok: boolean;
  fileName: string | null;
  width: number;
  height: number;
  bytes: number;
  message: string | null;
}

export interface RescueFound {
  index: number;
  offset: number;
  length: number;
  ext: string;
  complete: boolean;
}

export interface RescueScan {
  scannedBytes: number;
  items: RescueFound[];
  cancelled: boolean;
}

export interface RescuedFile {
  fileName: string;
  bytes: number;
  complete: boolean;
  viewable: string | null;
}

export interface CritiqueBrief {
  assetId: string;
  score: number;
  people: number;
  eyesClosed: number;
  fromCache: boolean;
  tokensIn: number;
  tokensOut: number;
  model: string;
  error: string | null;
}

export interface EnvironmentItem {
  id: string;
  label: string;
  purpose: string;
  ok: boolean;
  detail: string;
  fixable: boolean;
  restart: boolean;
}

export interface Environment {
  ready: boolean;
  items: EnvironmentItem[];
}

// Smart-cut results, passed through as the back end sends them.
export interface SmartScene {
  index: number;
  startMs: number;
  endMs: number;
  score: number;
  kept: boolean;
  reason: string;
}

export interface SmartCutReport {
  path: string;
  fileName: string;
  durationMs: number;
  targetMs: number;
  width: number;
  height: number;
  fps: number;
  hasAudio: boolean;
  scenes: SmartScene[];
}

// Results and arguments named only in the command table.

export interface ZipExportResult {
  path: string;
  files: number;
  bytes: number;
}

/** An edited copy of a photo that a ZIP export packs in place of the original. */
export interface EditedFrame {
  assetId: string;
  /** Full path of a JPEG holding the edited version. */
  path: string;
}

export interface BestPrepareReport {
  finalists: number;
  withFaces: number;
  /** Asset ids of the finalists whose eyes need a look. */
  doubtful: string[];
  seconds: number;
}

export interface EditorLaunch {
  sessionId: string;
  projectId: string | null;
}

export interface FollowPoint {
  tMs: number;
  x: number;
  y: number;
  size: number;
}

/** One stretch of a source file to transcribe. */
export interface CaptionSource {
  path: string;
  inMs: number;
  spanMs: number;
  startMs: number;
  speed: number;
}

export interface AiImageResult {
  /** Path of the result picture. */
  preview: string;
  fromCache: boolean;
}

/** A pair of style id and label. */
export type AiImageStyle = [id: string, label: string];

export type RenderQuality = "preview" | "final";

// Progress snapshots, answered at once by the back end while a long command runs.

export interface ZipExportProgress {
  running: boolean;
  done: number;
  total: number;
}

export interface CountProgress {
  done: number;
  total: number;
}

export interface PercentProgress {
  running: boolean;
  percent: number;
}

export interface RescueProgress {
  running: boolean;
  scannedBytes: number;
  totalBytes: number;
}

export interface CaptionsProgress {
  running: boolean;
  done: number;
  total: number;
}
