import type { ReactNode } from "react";

export function Empty({ children }: { children?: ReactNode }) {
  return <p className="lv-empty">{children}</p>;
}
