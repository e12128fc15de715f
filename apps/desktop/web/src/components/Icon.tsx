// Every icon is one stroked path on a 24 by 24 grid, drawn in the current text colour.
const PATHS = {
  plus: "M12 5v14M5 12h14",
  home: "M3 11l9-7 9 7M5 9.5V20h5v-6h4v6h5V9.5",
  import: "M12 3v12M7 10l5 5 5-5M4 16v4h16v-4",
  film: "M4 4h16v16H4zM8 4v16M16 4v16M4 8h4M4 12h4M4 16h4M16 8h4M16 12h4M16 16h4",
  scissors: "M6 3a3 3 0 1 0 0 6a3 3 0 1 0 0-6zM6 15a3 3 0 1 0 0 6a3 3 0 1 0 0-6zM8.6 7.6L20 18M8.6 16.4L20 6",
  clip: "M4 10h16v10H4zM4 10l1.5-5 14.5 0-1.5 5M9.5 5l-2 5M15 5l-2 5",
  tools: "M14.7 6.3a4 4 0 0 0-5.4 5.4L3 18l3 3 6.3-6.3a4 4 0 0 0 5.4-5.4l-2.5 2.5-2.4-.6-.6-2.4z",
  grid: "M4 4h7v7H4zM13 4h7v7h-7zM4 13h7v7H4zM13 13h7v7h-7z",
  settings:
    "M12 9a3 3 0 1 0 0 6a3 3 0 1 0 0-6zM12 2v3M12 19v3M4.9 4.9L7 7M17 17l2.1 2.1M2 12h3M19 12h3M4.9 19.1L7 17M17 7l2.1-2.1",
  template: "M4 4h16v16H4zM4 9h16M9 9v11",
  panelLeft: "M4 4h16v16H4zM9 4v16",
  chevronDown: "M6 9l6 6 6-6",
  chevronLeft: "M15 6l-6 6 6 6",
  chevronRight: "M9 6l6 6-6 6",
  minimize: "M5 12h14",
  maximize: "M5 5h14v14H5z",
  close: "M6 6l12 12M18 6L6 18",
  play: "M7 4l13 8-13 8z",
  pause: "M8 5v14M16 5v14",
  skipStart: "M6 5v14M19 5l-10 7 10 7z",
  skipEnd: "M18 5v14M5 5l10 7-10 7z",
  undo: "M9 14L4 9l5-5M4 9h11a5 5 0 0 1 0 10h-3",
  redo: "M15 14l5-5-5-5M20 9H9a5 5 0 0 0 0 10h3",
  split: "M12 3v18M6 8l-3 4 3 4M18 8l3 4-3 4",
  trimLeft: "M7 4v16M11 12h9M14 9l-3 3 3 3",
  trimRight: "M17 4v16M13 12H4M10 9l3 3-3 3",
  trash: "M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13M10 11v6M14 11v6",
  marker: "M6 3h12v13l-6 5-6-5z",
  copy: "M9 9h11v11H9zM5 15H4V4h11v1",
  mirror: "M12 3v18M9 6L3 18h6zM15 6l6 12h-6z",
  rotate: "M20 12a8 8 0 1 1-2.3-5.7M20 4v5h-5",
  crop: "M6 2v16h16M2 6h16v16",
  magnet: "M6 4v8a6 6 0 0 0 12 0V4h-4v8a2 2 0 0 1-4 0V4zM6 8h4M14 8h4",
  link: "M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1",
  zoomIn: "M11 4a7 7 0 1 0 0 14a7 7 0 1 0 0-14zM16 16l5 5M8 11h6M11 8v6",
  zoomOut: "M11 4a7 7 0 1 0 0 14a7 7 0 1 0 0-14zM16 16l5 5M8 11h6",
  fit: "M4 9V4h5M15 4h5v5M20 15v5h-5M9 20H4v-5",
  fullscreen: "M4 9V4h5M15 4h5v5M20 15v5h-5M9 20H4v-5",
  camera: "M3 8h4l2-3h6l2 3h4v12H3zM12 10a3.5 3.5 0 1 0 0 7a3.5 3.5 0 1 0 0-7z",
  ratio: "M3 6h18v12H3zM7 12V9h3M17 12v3h-3",
  gauge: "M4 18a8 8 0 1 1 16 0M12 18l4-6",
  sparkles: "M11 3l2 5 5 2-5 2-2 5-2-5-5-2 5-2zM19 15l.8 2.2L22 18l-2.2.8L19 21l-.8-2.2L16 18l2.2-.8z",
  media: "M3 5h18v14H3zM3 15l5-5 4 4 3-3 6 6M15 9h.01",
  audio: "M9 18V5l11-2v13M9 18a3 3 0 1 1-6 0a3 3 0 1 1 6 0zM20 16a3 3 0 1 1-6 0a3 3 0 1 1 6 0z",
  text: "M5 5h14M12 5v14M9 19h6",
  sticker: "M20 12a8 8 0 1 1-8-8h8zM9 14s1 2 3 2 3-2 3-2M9 10h.01M15 10h.01",
  effects: "M5 19L19 5M14 3l1 2 2 1-2 1-1 2-1-2-2-1 2-1zM6 4v4M4 6h4",
  transition: "M3 5h8v14H3zM13 5h8v14h-8zM9 12h6M13 10l2 2-2 2",
  captions: "M3 5h18v14H3zM7 11h4M7 15h10M13 11h4",
  filters:
    "M9 4a5 5 0 1 0 0 10a5 5 0 1 0 0-10zM15 4a5 5 0 1 0 0 10a5 5 0 1 0 0-10zM12 10a5 5 0 1 0 0 10a5 5 0 1 0 0-10z",
  adjust: "M4 6h10M18 6h2M4 12h4M12 12h8M4 18h12M20 18h0M16 4v4M10 10v4M18 16v4",
  lock: "M5 11h14v10H5zM8 11V7a4 4 0 0 1 8 0v4",
  unlock: "M5 11h14v10H5zM8 11V7a4 4 0 0 1 7.5-2",
  eye: "M2 12s4-7 10-7 10 7 10 7-4 7-10 7S2 12 2 12zM12 9a3 3 0 1 0 0 6a3 3 0 1 0 0-6z",
  eyeOff:
    "M3 3l18 18M10.6 5.1A10 10 0 0 1 12 5c6 0 10 7 10 7a17 17 0 0 1-3 3.7M6.6 6.6C3.8 8.4 2 12 2 12s4 7 10 7a9.7 9.7 0 0 0 5.4-1.6M9.9 9.9a3 3 0 0 0 4.2 4.2",
  volume: "M4 9h4l5-4v14l-5-4H4zM16 9a4 4 0 0 1 0 6M19 6a8 8 0 0 1 0 12",
  mute: "M4 9h4l5-4v14l-5-4H4zM16 9l5 6M21 9l-5 6",
  export: "M12 15V3M7 8l5-5 5 5M4 14v6h16v-6",
  folder: "M3 6h6l2 2h10v11H3z",
  file: "M6 3h8l5 5v13H6zM14 3v5h5",
  check: "M5 12l5 5 9-10",
  menu: "M4 6h16M4 12h16M4 18h16",
  search: "M11 4a7 7 0 1 0 0 14a7 7 0 1 0 0-14zM16 16l5 5",
  select: "M5 3l14 8-6 2-3 6z",
  picture: "M4 4h16v16H4zM4 16l5-5 4 4 2-2 5 5M15 8h.01",
  diamond: "M12 3l9 9-9 9-9-9z",
  video: "M3 6h13v12H3zM16 10l5-3v10l-5-3",
  star: "M12 3l2.8 5.8 6.2.9-4.5 4.4 1.1 6.2L12 17.3l-5.6 3 1.1-6.2L3 9.7l6.2-.9z",
  info: "M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18zM12 11v6M12 7.5h.01",
} as const;

export type IconName = keyof typeof PATHS;

export const ICON_NAMES = Object.keys(PATHS) as IconName[];

export function Icon({ name, size = 18 }: { name: IconName; size?: number }) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.8}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      <path d={PATHS[name]} />
    </svg>
  );
}
