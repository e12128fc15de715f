// The parts of the video project model that the main window needs to start a timeline.

export type TrackKind = "video" | "overlay" | "text" | "audio";

export interface Track {
  id: string;
  kind: TrackKind;
  name: string;
  muted: boolean;
  hidden?: boolean;
  locked?: boolean;
  clips: unknown[];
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
