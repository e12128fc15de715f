import type { ReactNode } from "react";

export type NoticeTone = "neutral" | "warn" | "danger";

export function Notice({ tone = "neutral", children }: { tone?: NoticeTone; children?: ReactNode }) {
  return (
    <div
      className={tone === "neutral" ? "lv-notice" : `lv-notice lv-notice--${tone}`}
      role={tone === "danger" ? "alert" : "status"}
    >
      {children}
    </div>
  );
}
