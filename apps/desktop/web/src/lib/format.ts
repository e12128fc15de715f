// Numbers and times as a photographer reads them. Every function answers a text and never throws; a value
// that is absent, not a finite number or out of range reads as an em dash.

export const DASH = "\u2014";

export const BINARY_UNITS = ["B", "KiB", "MiB", "GiB", "TiB", "PiB"] as const;

type MaybeNumber = number | null | undefined;

function finite(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

// Rounding: Math.round sends halves up, the rule for every whole value shown here; toFixed rounds the exact
// binary value and takes the larger candidate on an exact tie, so 1.25 gives "1.3" at one decimal. Both are
// only applied to positive values.

function twoDigits(value: number): string {
  return value < 10 ? `0${value}` : String(value);
}

export function formatBytes(bytes: MaybeNumber, decimals = 1): string {
  if (!finite(bytes) || bytes < 0) return DASH;
  if (!Number.isInteger(decimals) || decimals < 0 || decimals > 100) return DASH;
  let value = bytes;
  let unit = 0;
  // The unit is chosen before rounding: 1,048,575 bytes stay 1024.0 KiB rather than becoming 1.0 MiB.
  while (value >= 1024 && unit < BINARY_UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const shown = unit === 0 ? String(Math.round(value)) : value.toFixed(decimals);
  return `${shown} ${BINARY_UNITS[unit]}`;
}

/** h:mm:ss or m:ss. Seconds are truncated, never rounded up: a 9.98 s clip is 0:09. */
export function formatDuration(seconds: MaybeNumber): string {
  if (!finite(seconds) || seconds < 0) return DASH;
  const whole = Math.floor(seconds);
  const h = Math.floor(whole / 3600);
  const m = Math.floor((whole % 3600) / 60);
  const s = whole % 60;
  return h > 0 ? `${h}:${twoDigits(m)}:${twoDigits(s)}` : `${m}:${twoDigits(s)}`;
}

export function formatFrameRate(fps: MaybeNumber): string {
  if (!finite(fps) || fps <= 0) return DASH;
  const rounded = Math.round(fps);
  const shown = Math.abs(fps - rounded) <= 0.001 ? String(rounded) : fps.toFixed(3);
  return `${shown} fps`;
}

/** A long hash as its first 8 and last 4 characters around an ellipsis. */
export function shortHash(hash: string | null | undefined): string {
  if (typeof hash !== "string") return DASH;
  const chars = Array.from(hash);
  if (chars.length <= 12) return hash;
  return `${chars.slice(0, 8).join("")}\u2026${chars.slice(-4).join("")}`;
}

const RFC3339 = /^(\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2}):(\d{2})(\.\d+)?([Zz]|[+-]\d{2}:\d{2})$/;

function daysInMonth(year: number, month: number): number {
  const leap = (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
  return [31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][month - 1];
}

/**
 * The instant named by an RFC 3339 text, or null. Parsed by hand because the platform's date parser accepts
 * texts that are not date-times (a bare year) and differs between engines on long fractions.
 */
export function parseRfc3339(text: string): Date | null {
  const match = RFC3339.exec(text);
  if (!match) return null;
  const [year, month, day, hour, minute, second] = match.slice(1, 7).map(Number);
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return null;
  if (hour > 23 || minute > 59 || second > 60) return null;
  const millis = match[7] ? Math.floor(Number(`0${match[7]}`) * 1000) : 0;
  let offsetMinutes = 0;
  const zone = match[8];
  if (zone !== "Z" && zone !== "z") {
    const [oh, om] = zone.slice(1).split(":").map(Number);
    if (oh > 23 || om > 59) return null;
    offsetMinutes = (zone[0] === "-" ? -1 : 1) * (oh * 60 + om);
  }
  const date = new Date(0);
  // A leap second (:60) is shown as the last second of its minute.
  date.setUTCFullYear(year, month - 1, day);
  date.setUTCHours(hour, minute, Math.min(second, 59), millis);
  date.setTime(date.getTime() - offsetMinutes * 60_000);
  return Number.isNaN(date.getTime()) ? null : date;
}

const TIMESTAMP_FORMAT: Intl.DateTimeFormatOptions = {
  year: "numeric",
  month: "short",
  day: "2-digit",
  hour: "2-digit",
  minute: "2-digit",
};

/** An instant, shown in the user's time zone and locale. */
export function formatTimestamp(text: string | null | undefined): string {
  if (typeof text !== "string" || text === "") return DASH;
  const date = parseRfc3339(text);
  if (!date) return DASH;
  return new Intl.DateTimeFormat(undefined, TIMESTAMP_FORMAT).format(date);
}

export function formatShutter(seconds: MaybeNumber): string {
  if (!finite(seconds) || seconds <= 0) return DASH;
  if (seconds >= 1) {
    const rounded = Math.round(seconds);
    return `${Math.abs(seconds - rounded) <= 0.001 ? String(rounded) : seconds.toFixed(1)}s`;
  }
  const denominator = Math.round(1 / seconds);
  return Number.isFinite(denominator) ? `1/${denominator}` : DASH;
}

/** f/8 rather than f/8.0, as a lens is marked. */
export function formatAperture(fNumber: MaybeNumber): string {
  if (!finite(fNumber) || fNumber <= 0) return DASH;
  const rounded = Math.round(fNumber);
  return `f/${Math.abs(fNumber - rounded) <= 0.05 ? String(rounded) : fNumber.toFixed(1)}`;
}

export function formatFocalLength(millimetres: MaybeNumber): string {
  if (!finite(millimetres) || millimetres <= 0) return DASH;
  return `${Math.round(millimetres)}mm`;
}

export function formatIso(iso: MaybeNumber): string {
  if (!finite(iso) || iso <= 0) return DASH;
  return `ISO ${Math.round(iso)}`;
}

export function formatDimensions(width: MaybeNumber, height: MaybeNumber): string {
  if (!finite(width) || !finite(height) || width <= 0 || height <= 0) return DASH;
  return `${Math.round(width)} \u00d7 ${Math.round(height)}`;
}

const WALL_CLOCK = /^(\d{4}-\d{2}-\d{2})T(\d{2}:\d{2})/;

/**
 * A capture time. With an offset it names an instant and is shown in the user's zone; without one it is the
 * camera's wall-clock time and is never moved to another zone.
 */
export function formatCaptureTime(text: string | null | undefined, hasOffset: boolean): string {
  if (typeof text !== "string" || text === "") return DASH;
  if (hasOffset) return formatTimestamp(text);
  const match = WALL_CLOCK.exec(text);
  return match ? `${match[1]} ${match[2]}` : text;
}
