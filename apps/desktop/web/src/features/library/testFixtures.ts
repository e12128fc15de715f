import type { StillMetadata } from "@lumivane/shared-types";

// A still whose capture metadata holds nothing; tests spread the facts they need over it.
export const NO_STILL_FACTS: StillMetadata = {
  pixelWidth: null,
  pixelHeight: null,
  capturedAt: null,
  capturedAtHasOffset: false,
  cameraMake: null,
  cameraModel: null,
  lensModel: null,
  iso: null,
  exposureSeconds: null,
  fNumber: null,
  focalLengthMm: null,
  orientation: null,
};
