// The video project: one timeline as the editor holds it in memory and saves it as JSON text. Times are
// whole milliseconds; every optional key may be absent in a stored document.

export type TrackKind = "video" | "overlay" | "text" | "audio";
export type ClipKind = "photo" | "video" | "text" | "audio" | "color";

export interface TextSpec {
  content: string;
  size?: number;
  color?: string;
  x?: number;
  y?: number;
  anim?: string;
  band?: boolean;
  font?: string | null;
  outline?: number;
  bold?: boolean;
  italic?: boolean;
  underline?: boolean;
  caseMode?: "none" | "upper" | "lower" | "title";
  align?: "left" | "center" | "right";
  spacing?: number;
  lineHeight?: number;
  opacity?: number;
  rotate?: number;
  stops?: string[] | null;
  strokeColor?: string;
  bgColor?: string;
  bgOpacity?: number;
  bgRadius?: number;
  glowColor?: string;
  glow?: number;
  shadowColor?: string;
  shadow?: number;
  shadowX?: number;
  shadowY?: number;
  curve?: number;
  look?: string | null;
  animIn?: string;
  animOut?: string;
  animLoop?: string;
  animInMs?: number;
  animOutMs?: number;
}

export interface Layout {
  x?: number;
  y?: number;
  scale?: number;
  opacity?: number;
  rotate?: number;
}

export interface Mask {
  shape: "circle" | "rect" | "heart" | "linear" | "mirror";
  x?: number;
  y?: number;
  w?: number;
  h?: number;
  feather?: number;
  invert?: boolean;
}

export interface Chroma {
  color: string;
  similarity?: number;
  blend?: number;
}

export interface Keyframe {
  tMs: number;
  scale: number;
  x?: number;
  y?: number;
}

/** A clip's transition into it, or its entrance or exit animation. */
export interface Transition {
  kind: string;
  durationMs: number;
}

/** One finished picture of a text track, shown for `ms` after the previous one. */
export interface BakedFrame {
  path: string;
  ms: number;
}

export interface Clip {
  id: string;
  kind: ClipKind;
  assetId?: string | null;
  path?: string | null;
  baked?: string | null;
  label?: string;
  startMs?: number;
  durationMs: number;
  inMs?: number;
  speed?: number;
  volume?: number;
  fadeInMs?: number;
  fadeOutMs?: number;
  effect?: string | null;
  transition?: Transition | null;
  keyframes?: Keyframe[];
  text?: TextSpec | null;
  layout?: Layout | null;
  color?: string | null;
  hasAudio?: boolean;
  loopAudio?: boolean;
  duck?: boolean;
  fit?: string | null;
  focusX?: number | null;
  focusY?: number | null;
  brightness?: number;
  contrast?: number;
  saturation?: number;
  rotate?: number;
  flipH?: boolean;
  effectAmount?: number;
  fx?: string | null;
  mask?: Mask | null;
  sticker?: string | null;
  speedCurve?: number[];
  reverse?: boolean;
  freeze?: boolean;
  keepPitch?: boolean;
  gradeLut?: string | null;
  sharpen?: number;
  vignette?: number;
  grain?: number;
  denoise?: number;
  stabilize?: boolean;
  chroma?: Chroma | null;
  blend?: string | null;
  animIn?: Transition | null;
  animOut?: Transition | null;
  disabled?: boolean;
  angle?: number;
  canvasColor?: string | null;
  canvasBlur?: number;
  audioClean?: boolean;
  audioLevel?: boolean;
  // Kept only by the page.
  grade?: Record<string, unknown> | null;
  sourceMs?: number;
  section?: string | null;
  linkClip?: string | null;
  linkSourceMs?: number;
}

export interface Track {
  id: string;
  kind: TrackKind;
  name: string;
  muted: boolean;
  hidden?: boolean;
  locked?: boolean;
  clips: Clip[];
  baked?: BakedFrame[];
}

/** A named part of a template, shown as a coloured band above the timeline. */
export interface SectionBand {
  id: string;
  name: string;
  color: string;
}

export interface GradePreset {
  name: string;
  look: Partial<Clip>;
}

export interface Project {
  name: string;
  width: number;
  height: number;
  fps: number;
  fadeInMs: number;
  fadeOutMs: number;
  tracks: Track[];
  markers: number[];
  cover?: string | null;
  sections?: SectionBand[];
  gradePresets?: GradePreset[];
}

/**
 * Reads a stored project. Anything that is JSON with a `tracks` array is taken as it is; a track whose
 * `clips` is not an array gets an empty one. Nothing else is filled in or checked.
 */
export function parseProject(text: string): Project | null {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== "object" || value === null) return null;
  const project = value as Project;
  if (!Array.isArray(project.tracks)) return null;
  for (const track of project.tracks as unknown[]) {
    if (typeof track === "object" && track !== null && !Array.isArray((track as Track).clips)) {
      (track as Track).clips = [];
    }
  }
  return project;
}

/**
 * The project as stored text. Every number under a key ending in "Ms", at any depth, becomes a whole
 * millisecond (halves rounded up); numbers in arrays and under `ms` stay as they are. NaN and infinities are
 * written as null.
 */
export function projectJson(project: Project): string {
  return JSON.stringify(project, (key, value: unknown) =>
    typeof value === "number" && key.endsWith("Ms") ? Math.round(value) : value,
  );
}

/** The main track: the first track of kind "video". */
export function mainTrack(project: Project): Track | undefined {
  return project.tracks.find((track) => track.kind === "video");
}

export interface Slot {
  start: number;
  duration: number;
}

/**
 * Where each main-track clip plays: one after another, a clip with a transition (other than "cut") overlapping
 * the one before by min(transition, half the previous clip, half its own), never before 0.
 */
export function mainLayout(clips: readonly Clip[]): Slot[] {
  const slots: Slot[] = [];
  let cursor = 0;
  clips.forEach((clip, i) => {
    let overlap = 0;
    const transition = clip.transition;
    if (i > 0 && transition && transition.kind !== "cut") {
      overlap = Math.min(
        transition.durationMs,
        Math.floor(slots[i - 1].duration / 2),
        Math.floor(clip.durationMs / 2),
      );
    }
    const start = Math.max(0, cursor - overlap);
    slots.push({ start, duration: clip.durationMs });
    cursor = start + clip.durationMs;
  });
  return slots;
}

/** The latest end of any clip; hidden and muted tracks and disabled clips count. */
export function projectDuration(project: Project): number {
  const main = mainTrack(project);
  let longest = 0;
  for (const track of project.tracks) {
    if (track === main) {
      const slots = mainLayout(track.clips);
      const last = slots[slots.length - 1];
      if (last) longest = Math.max(longest, last.start + last.duration);
      continue;
    }
    for (const clip of track.clips) longest = Math.max(longest, (clip.startMs ?? 0) + clip.durationMs);
  }
  return longest;
}

export interface Camera {
  scale: number;
  x: number;
  y: number;
}

/** The camera's zoom and pan at `t` ms into the clip, eased between its keyframes. */
export function cameraAt(clip: Pick<Clip, "keyframes">, t: number): Camera {
  const keys = [...(clip.keyframes ?? [])].sort((a, b) => a.tMs - b.tMs);
  const camera = (k: Keyframe): Camera => ({ scale: k.scale, x: k.x ?? 0, y: k.y ?? 0 });
  if (keys.length === 0) return { scale: 1, x: 0, y: 0 };
  if (keys.length === 1 || t <= keys[0].tMs) return camera(keys[0]);
  const last = keys[keys.length - 1];
  if (t >= last.tMs) return camera(last);
  let i = 0;
  while (keys[i + 1].tMs < t) i += 1;
  const a = camera(keys[i]);
  const b = camera(keys[i + 1]);
  const u = Math.min(1, Math.max(0, (t - keys[i].tMs) / Math.max(1, keys[i + 1].tMs - keys[i].tMs)));
  const s = u * u * (3 - 2 * u);
  return { scale: a.scale + (b.scale - a.scale) * s, x: a.x + (b.x - a.x) * s, y: a.y + (b.y - a.y) * s };
}

export interface VideoFormat {
  id: string;
  label: string;
  hint: string;
  w: number;
  h: number;
}

/** Shapes offered for a new timeline, in menu order; the first is the default. */
export const FORMATS: readonly VideoFormat[] = [
  { id: "9:16", label: "Reel", hint: "Reels, TikTok, Shorts", w: 1080, h: 1920 },
  { id: "16:9", label: "Horizontal", hint: "YouTube, TV", w: 1920, h: 1080 },
  { id: "1:1", label: "Cuadrado", hint: "Instagram", w: 1080, h: 1080 },
  { id: "4:5", label: "Retrato", hint: "Instagram", w: 1080, h: 1350 },
  { id: "4:3", label: "Clásico", hint: "Presentaciones", w: 1440, h: 1080 },
  { id: "3:4", label: "Vertical", hint: "Pinterest", w: 1080, h: 1440 },
  { id: "21:9", label: "Cine", hint: "Panorámico", w: 2520, h: 1080 },
];

export function emptyProject(name: string = "Proyecto nuevo"): Project {
  const track = (id: string, kind: TrackKind, trackName: string): Track => ({
    id,
    kind,
    name: trackName,
    muted: false,
    clips: [],
  });
  return {
    name,
    width: 1920,
    height: 1080,
    fps: 30,
    fadeInMs: 0,
    fadeOutMs: 0,
    tracks: [
      track("main", "video", "Video"),
      track("overlay", "overlay", "Capa"),
      track("titles", "text", "Títulos"),
      track("music", "audio", "Música"),
    ],
    markers: [],
  };
}
