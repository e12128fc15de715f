import type { MediaMetadata, StillMetadata } from "@lumivane/shared-types";
import { cameraLabel, exposureLabel, resolutionLabel } from "./assetLabels";
import { NO_STILL_FACTS } from "./testFixtures";

const bare: StillMetadata = NO_STILL_FACTS;
const still = (facts: Partial<StillMetadata>): StillMetadata => ({ ...bare, ...facts });
const video = (width: number, height: number): MediaMetadata => ({
  container: "mov,mp4",
  durationSeconds: 12,
  video: { codec: "h264", width, height, frameRate: 25, pixelFormat: "yuv420p" },
  audioStreamCount: 1,
});

describe("cameraLabel", () => {
  test.each<[string, StillMetadata | null, string]>([
    ["no capture facts", null, "—"],
    [
      "model and lens",
      still({ cameraMake: "NIKON CORPORATION", cameraModel: "NIKON Z 8", lensModel: "24-70" }),
      "NIKON Z 8 · 24-70",
    ],
    [
      "maker stands in for a missing model",
      still({ cameraMake: "NIKON CORPORATION", lensModel: "24-70" }),
      "NIKON CORPORATION · 24-70",
    ],
    ["lens alone without a body", still({ lensModel: "24-70" }), "24-70"],
    ["an empty model is no body", still({ cameraMake: "Canon", cameraModel: "", lensModel: "RF50" }), "RF50"],
    ["body without a lens", still({ cameraModel: "X-T5" }), "X-T5"],
    ["body with an empty lens", still({ cameraModel: "X-T5", lensModel: "" }), "X-T5"],
    ["nothing recorded", still({}), "—"],
  ])("%s", (_, facts, expected) => {
    expect(cameraLabel({ still: facts })).toBe(expected);
  });
});

describe("exposureLabel", () => {
  test.each<[string, StillMetadata | null, string]>([
    ["no capture facts", null, "—"],
    [
      "all four parts in order",
      still({ exposureSeconds: 0.004, fNumber: 2.8, iso: 1600, focalLengthMm: 49.7 }),
      "1/250 · f/2.8 · ISO 1600 · 50mm",
    ],
    [
      "a phone picture: shutter and sensitivity only",
      still({ exposureSeconds: 0.01, iso: 100 }),
      "1/100 · ISO 100",
    ],
    ["values that cannot be shown are left out", still({ exposureSeconds: 0, fNumber: 4, iso: -1 }), "f/4"],
    ["nothing left", still({ focalLengthMm: 0 }), "—"],
  ])("%s", (_, facts, expected) => {
    expect(exposureLabel({ still: facts })).toBe(expected);
  });
});

describe("resolutionLabel", () => {
  test.each<[string, StillMetadata | null, MediaMetadata | null, string]>([
    ["a still", still({ pixelWidth: 6000, pixelHeight: 4000 }), null, "6000 × 4000"],
    // A still never borrows the size of a video stream, even when its own size is missing.
    ["a still without its size", still({ pixelWidth: 6000 }), video(1920, 1080), "—"],
    ["a video", null, video(1920, 1080), "1920 × 1080"],
    ["a video stream without a size", null, video(0, 0), "—"],
    ["audio only", null, { ...video(1, 1), video: null }, "—"],
    ["nothing known", null, null, "—"],
  ])("%s", (_, facts, metadata, expected) => {
    expect(resolutionLabel({ still: facts, metadata })).toBe(expected);
  });
});
