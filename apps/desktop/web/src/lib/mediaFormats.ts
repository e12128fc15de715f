// The extensions that the open dialogs offer, lower case and without the dot. They must stay the same sets
// as the back end's asset kinds (stills: image and raw; video); a native test compares them. Audio is in
// neither list, so these filters never offer audio files.

export const PHOTO_EXT = [
  "jpg",
  "jpeg",
  "png",
  "webp",
  "heic",
  "heif",
  "tif",
  "tiff",
  "cr2",
  "cr3",
  "nef",
  "arw",
  "orf",
  "raf",
  "dng",
  "rw2",
  "raw",
] as const;

export const VIDEO_EXT = [
  "mp4",
  "mov",
  "mxf",
  "avi",
  "mkv",
  "m4v",
  "braw",
  "r3d",
  "webm",
  "mts",
  "m2ts",
  "mpg",
  "mpeg",
  "wmv",
  "3gp",
] as const;

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export const MEDIA_FILTERS: readonly DialogFilter[] = [
  { name: "Fotos y videos", extensions: [...PHOTO_EXT, ...VIDEO_EXT] },
  { name: "Fotos", extensions: [...PHOTO_EXT] },
  { name: "Videos", extensions: [...VIDEO_EXT] },
  { name: "Todos los archivos", extensions: ["*"] },
];
