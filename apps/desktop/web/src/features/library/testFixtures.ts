import type { AssetRecord, StillMetadata } from "@lumivane/shared-types";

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

// A catalogued image with plain facts; tests override what they look at.
export function assetRecord(id: string, fileName: string, facts: Partial<AssetRecord> = {}): AssetRecord {
  return {
    id,
    catalogId: "c",
    sourcePath: `/fotos/${fileName}`,
    fileName,
    kind: "IMAGE",
    byteSize: 2048,
    contentHash: "0".repeat(64),
    modifiedAt: null,
    indexedAt: "2026-09-10T14:00:00+00:00",
    metadata: null,
    still: null,
    ...facts,
  };
}
