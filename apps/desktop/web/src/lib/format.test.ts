import { describe, expect, test } from "vitest";
import {
  formatAperture,
  formatBytes,
  formatCaptureTime,
  formatDimensions,
  formatDuration,
  formatFocalLength,
  formatFrameRate,
  formatIso,
  formatShutter,
  formatTimestamp,
  parseRfc3339,
  shortHash,
} from "./format";

const DASH = "\u2014";
// What a screen may hand over from a JSON answer: absent values, non-finite numbers, a number as text.
const notNumbers = [null, undefined, Number.NaN, Number.POSITIVE_INFINITY, "12"] as unknown as number[];

describe("formatBytes", () => {
  test.each<[number, number | undefined, string]>([
    [0, undefined, "0 B"],
    [1, undefined, "1 B"],
    [1023, undefined, "1023 B"],
    [1024, undefined, "1.0 KiB"],
    [1280, undefined, "1.3 KiB"],
    [1536, 2, "1.50 KiB"],
    [1_048_575, undefined, "1024.0 KiB"],
    [1_048_576, 0, "1 MiB"],
    [5_492_165_909, undefined, "5.1 GiB"],
    [1024 ** 6, undefined, "1024.0 PiB"],
    [-1, undefined, DASH],
    [1024, -1, DASH],
  ])("%d bytes with %s decimals -> %s", (bytes, decimals, expected) => {
    expect(formatBytes(bytes, decimals)).toBe(expected);
  });
});

describe("formatDuration", () => {
  test.each([
    [0, "0:00"],
    [9.98, "0:09"],
    [59.999, "0:59"],
    [3599, "59:59"],
    [3600, "1:00:00"],
    [86_399.5, "23:59:59"],
    [100_000, "27:46:40"],
    [-0.5, DASH],
  ])("%d s -> %s", (seconds, expected) => {
    expect(formatDuration(seconds)).toBe(expected);
  });
});

describe("formatFrameRate", () => {
  test.each([
    [25, "25 fps"],
    [30.0004, "30 fps"],
    [29.97, "29.970 fps"],
    [23.976, "23.976 fps"],
    [0, DASH],
  ])("%d -> %s", (fps, expected) => {
    expect(formatFrameRate(fps)).toBe(expected);
  });
});

describe("shortHash", () => {
  const hash = "3f7a9c0e5b2d4a6f8e1c0b9a7d5f3e2c1a0b9c8d7e6f5a4b3c2d1e0f9a8b7c6d";
  test.each([
    [hash, "3f7a9c0e\u20267c6d"],
    ["123456789012", "123456789012"],
    ["1234567890123", "12345678\u20260123"],
    ["", ""],
  ])("%s -> %s", (text, expected) => {
    expect(shortHash(text)).toBe(expected);
  });

  test("a 64-character hash becomes 13 characters", () => {
    expect(Array.from(shortHash(hash))).toHaveLength(13);
  });
});

describe("formatShutter", () => {
  test.each([
    [0.004, "1/250"],
    [0.00025, "1/4000"],
    [0.3, "1/3"],
    [0.5, "1/2"],
    [0.8, "1/1"],
    [1, "1s"],
    [1.0004, "1s"],
    [1.6, "1.6s"],
    [30, "30s"],
    [0, DASH],
    [-1, DASH],
    [5e-324, DASH],
  ])("%d s -> %s", (seconds, expected) => {
    expect(formatShutter(seconds)).toBe(expected);
  });
});

describe("formatAperture", () => {
  test.each([
    [2.8, "f/2.8"],
    [8.0, "f/8"],
    [7.96, "f/8"],
    [2.96, "f/3"],
    [5.6, "f/5.6"],
    [0, DASH],
  ])("%d -> %s", (fNumber, expected) => {
    expect(formatAperture(fNumber)).toBe(expected);
  });
});

describe("focal length, ISO and dimensions", () => {
  test.each([
    [formatFocalLength(49.7), "50mm"],
    [formatFocalLength(0), DASH],
    [formatIso(1600), "ISO 1600"],
    [formatIso(-100), DASH],
    [formatDimensions(6000, 4000), "6000 \u00d7 4000"],
    [formatDimensions(0, 4000), DASH],
    [formatDimensions(6000, null), DASH],
    [formatDimensions(-1, 4000), DASH],
    [formatDimensions(6000, Number.NaN), DASH],
  ])("%s", (actual, expected) => {
    expect(actual).toBe(expected);
  });
});

describe("every number formatter answers a dash for a value that is not a number", () => {
  const formatters: [string, (value: number) => string][] = [
    ["formatBytes", (v) => formatBytes(v)],
    ["formatDuration", formatDuration],
    ["formatFrameRate", formatFrameRate],
    ["formatShutter", formatShutter],
    ["formatAperture", formatAperture],
    ["formatFocalLength", formatFocalLength],
    ["formatIso", formatIso],
    ["formatDimensions (width)", (v) => formatDimensions(v, 10)],
  ];
  test.each(formatters)("%s", (_name, format) => {
    for (const value of notNumbers) expect(format(value)).toBe(DASH);
  });
});

describe("timestamps", () => {
  test.each(["", "not a date", "2026", "2026-09-10", "2026-02-30T10:00:00+00:00", "2026-09-10T24:00:00Z"])(
    "%j is not a date-time",
    (text) => {
      expect(formatTimestamp(text)).toBe(DASH);
    },
  );

  test("reads RFC 3339 offsets and fractions of any length as one instant", () => {
    const instant = Date.UTC(2026, 8, 10, 14, 22, 31, 123);
    for (const text of [
      "2026-09-10T14:22:31.123+00:00",
      "2026-09-10T16:22:31.123456789+02:00",
      "2026-09-10T09:52:31.123-04:30",
      "2026-09-10t14:22:31.123z",
    ]) {
      expect(parseRfc3339(text)?.getTime()).toBe(instant);
    }
    expect(parseRfc3339("2024-02-29T00:00:00Z")?.getTime()).toBe(Date.UTC(2024, 1, 29));
    expect(parseRfc3339("2023-02-29T00:00:00Z")).toBeNull();
  });

  test("shows the same instant the same way whatever its offset, minutes included", () => {
    const shown = formatTimestamp("2026-09-10T14:22:31+00:00");
    expect(shown).not.toBe(DASH);
    expect(formatTimestamp("2026-09-10T16:22:31.5+02:00")).toBe(shown);
    expect(formatTimestamp("2026-09-10T15:22:31+00:00")).not.toBe(shown);
    expect(shown).toContain("2026");
    expect(shown).toContain(String(new Date(Date.UTC(2026, 8, 10, 14, 22)).getMinutes()).padStart(2, "0"));
  });
});

describe("formatCaptureTime", () => {
  test.each<[string | null, boolean, string]>([
    ["2026-09-10T14:22:31", false, "2026-09-10 14:22"],
    ["2026-09-10T14:22", false, "2026-09-10 14:22"],
    ["2026-09-10", false, "2026-09-10"],
    ["10/09/2026 14:22", false, "10/09/2026 14:22"],
    ["", false, DASH],
    [null, true, DASH],
    ["garbage", true, DASH],
  ])("%j with offset %s -> %s", (text, hasOffset, expected) => {
    expect(formatCaptureTime(text, hasOffset)).toBe(expected);
  });

  test("a time with an offset is an instant, shown like a timestamp", () => {
    const text = "2026-09-10T14:22:31+02:00";
    expect(formatCaptureTime(text, true)).toBe(formatTimestamp(text));
  });
});
