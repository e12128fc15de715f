/** The first video stream of a probed file. */
export interface VideoStreamInfo {
  codec: string | null;
  /** Pixels; 0 when the prober gave none. */
  width: number;
  height: number;
  frameRate: number | null;
  pixelFormat: string | null;
}

/** The probed facts of a video or audio file. */
export interface MediaMetadata {
  container: string | null;
  durationSeconds: number | null;
  video: VideoStreamInfo | null;
  audioStreamCount: number;
}

/** The capture facts of a still, as read from its EXIF data. */
export interface StillMetadata {
  pixelWidth: number | null;
  pixelHeight: number | null;
  /** YYYY-MM-DDTHH:MM:SS, followed by a UTC offset only when `capturedAtHasOffset` is true. */
  capturedAt: string | null;
  capturedAtHasOffset: boolean;
  cameraMake: string | null;
  cameraModel: string | null;
  lensModel: string | null;
  iso: number | null;
  exposureSeconds: number | null;
  fNumber: number | null;
  focalLengthMm: number | null;
  orientation: number | null;
}
