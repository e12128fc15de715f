import type { ReactNode } from "react";

export type Tone = "neutral" | "accent" | "ok" | "warn" | "danger";

export function chipClass(tone: Tone): string {
  return tone === "neutral" ? "lv-chip" : `lv-chip lv-chip--${tone}`;
}

export function Chip({ tone = "neutral", children }: { tone?: Tone; children?: ReactNode }) {
  return (
    <span className={chipClass(tone)}>
      <span className="lv-chip__dot" />
      {children}
    </span>
  );
}
