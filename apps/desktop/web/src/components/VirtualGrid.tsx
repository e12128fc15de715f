import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";

export const MIN_TILE = 168;
export const MAX_COLUMNS = 5;
export const GAP = 16;
export const OVERSCAN_ROWS = 2;
export const FALLBACK_ROW_HEIGHT = 320;

export interface RowWindow {
  start: number;
  end: number;
}

export function columnsFor(width: number): number {
  return Math.min(MAX_COLUMNS, Math.max(1, Math.floor((width + GAP) / (MIN_TILE + GAP))));
}

export function visibleRows(
  offset: number,
  viewportHeight: number,
  rowHeight: number,
  rowCount: number,
  overscan: number = OVERSCAN_ROWS,
): RowWindow {
  if (!(rowCount > 0) || !(rowHeight > 0)) return { start: 0, end: 0 };
  const top = Math.max(0, offset);
  const height = Math.max(0, viewportHeight);
  const first = Math.floor(top / rowHeight);
  const last = Math.ceil((top + height) / rowHeight);
  return {
    start: Math.max(0, Math.min(first, rowCount) - overscan),
    end: Math.min(rowCount, Math.max(last, first + 1) + overscan),
  };
}

function scrollParent(element: HTMLElement): HTMLElement | null {
  for (let p = element.parentElement; p !== null; p = p.parentElement) {
    const overflowY = getComputedStyle(p).overflowY;
    if (overflowY === "auto" || overflowY === "scroll") return p;
  }
  return null;
}

interface VirtualGridProps<T> {
  items: readonly T[];
  getKey: (item: T) => string;
  render: (item: T) => ReactNode;
}

/** A grid of tiles in which only the rows near the visible part are in the document. */
export function VirtualGrid<T>({ items, getKey, render }: VirtualGridProps<T>) {
  const rootRef = useRef<HTMLDivElement | null>(null);
  const gridRef = useRef<HTMLDivElement | null>(null);
  const [width, setWidth] = useState(1000);
  const [view, setView] = useState({ offset: 0, height: 800 });
  const [rowHeight, setRowHeight] = useState(FALLBACK_ROW_HEIGHT);

  const frame = useRef<number | null>(null);
  const measure = useCallback(() => {
    if (frame.current !== null) cancelAnimationFrame(frame.current);
    frame.current = requestAnimationFrame(() => {
      frame.current = null;
      const root = rootRef.current;
      if (root === null) return;
      const top = root.getBoundingClientRect().top;
      const parent = scrollParent(root);
      if (parent !== null) {
        setView({ offset: parent.getBoundingClientRect().top - top, height: parent.clientHeight });
      } else {
        setView({ offset: -top, height: window.innerHeight });
      }
    });
  }, []);

  useEffect(() => {
    const root = rootRef.current;
    if (root === null) return;
    const parent = scrollParent(root);
    const scroller: HTMLElement | Window = parent ?? window;
    measure();
    scroller.addEventListener("scroll", measure, { passive: true });
    window.addEventListener("resize", measure);
    let observer: ResizeObserver | null = null;
    if (typeof ResizeObserver === "function") {
      observer = new ResizeObserver((entries) => {
        const w = entries[0]?.contentRect.width;
        if (w !== undefined) {
          setWidth((old) => (old === w ? old : w));
          measure();
        }
      });
      observer.observe(root);
    }
    return () => {
      scroller.removeEventListener("scroll", measure);
      window.removeEventListener("resize", measure);
      observer?.disconnect();
      if (frame.current !== null) cancelAnimationFrame(frame.current);
    };
  }, [measure]);

  const columns = columnsFor(width);
  const rowCount = Math.ceil(items.length / columns);
  const rows = visibleRows(view.offset, view.height, rowHeight, rowCount);
  const drawn = items.slice(rows.start * columns, rows.end * columns);

  // All rows share the height of the first drawn tile, re-measured when the drawn set or the columns change.
  useLayoutEffect(() => {
    const first = gridRef.current?.firstElementChild;
    if (!(first instanceof HTMLElement)) return;
    const h = first.getBoundingClientRect().height;
    if (h > 0) {
      const next = h + GAP;
      setRowHeight((old) => (Math.abs(next - old) > 1 ? next : old));
    }
  }, [drawn.length, columns]);

  return (
    <div ref={rootRef}>
      <div aria-hidden="true" style={{ height: rows.start * rowHeight }} />
      <div ref={gridRef} className="lv-grid">
        {drawn.map((item) => (
          <div key={getKey(item)}>{render(item)}</div>
        ))}
      </div>
      <div aria-hidden="true" style={{ height: Math.max(0, rowCount - rows.end) * rowHeight }} />
    </div>
  );
}
