import type { ReactNode } from "react";

interface PanelProps {
  title?: ReactNode;
  hint?: ReactNode;
  actions?: ReactNode;
  children?: ReactNode;
}

export function Panel({ title, hint, actions, children }: PanelProps) {
  const hasHead = title !== undefined || actions !== undefined;
  return (
    <section className="lv-panel">
      {hasHead && (
        <div className="lv-panel__head">
          <div>
            {title !== undefined && <h2 className="lv-panel__title">{title}</h2>}
            {title !== undefined && hint !== undefined && <p className="lv-panel__hint">{hint}</p>}
          </div>
          {actions !== undefined && <div className="lv-panel__actions">{actions}</div>}
        </div>
      )}
      {children}
    </section>
  );
}
