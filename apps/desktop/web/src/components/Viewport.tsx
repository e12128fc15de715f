import type { ReactNode } from "react";

/** The media stage. Its sheet rules keep every picture inside it free of tints, filters and blends. */
export function Viewport({ children }: { children?: ReactNode }) {
  return <div className="lv-stage lv-viewport">{children}</div>;
}
