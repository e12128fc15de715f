import { useEffect, useRef, type KeyboardEvent, type PointerEvent, type ReactNode } from "react";

export const DRAG_STEP = 140;
export const WHEEL_THRESHOLD = 8;
export const RENDERED_NEIGHBOURS = 5;

export function wrapIndex(n: number, count: number): number {
  return ((n % count) + count) % count;
}

/** Place of item i around the ring when a is active: the shortest way round, opposite items negative. */
export function ringOffset(i: number, active: number, count: number): number {
  const half = Math.floor(count / 2);
  return ((i - active + count + half) % count) - half;
}

/** One wheel event moves at most one item; small deltas are left to the page. */
export function wheelStep(dx: number, dy: number): -1 | 0 | 1 {
  if (Math.abs(dx) + Math.abs(dy) < WHEEL_THRESHOLD) return 0;
  return dx + dy > 0 ? 1 : -1;
}

/** Items moved by a drag from startX to x: dragging left moves to later items; halves round up. */
export function dragSteps(startX: number, x: number): number {
  return Math.floor((startX - x) / DRAG_STEP + 0.5);
}

function placement(offset: number): { transform: string; zIndex: number; opacity: number } {
  const distance = Math.abs(offset);
  const turn = offset > 0 ? -48 : offset < 0 ? 48 : 0;
  return {
    transform: `translateX(${offset * 58}%) translateZ(${-distance * 140}px) rotateY(${turn}deg) scale(${
      offset === 0 ? 1 : 0.9
    })`,
    zIndex: 10 - distance,
    opacity: distance > 3 ? 0.35 : 1 - distance * 0.14,
  };
}

interface CoverflowProps<T> {
  items: readonly T[];
  index: number;
  onIndexChange: (index: number) => void;
  onActivate?: (item: T) => void;
  getKey: (item: T) => string;
  render: (item: T, active: boolean) => ReactNode;
  label: string;
}

/** A circular 3D carousel; the caller owns the active index. */
export function Coverflow<T>({
  items,
  index,
  onIndexChange,
  onActivate,
  getKey,
  render,
  label,
}: CoverflowProps<T>) {
  const drag = useRef<{ startX: number; startIndex: number; moved: boolean } | null>(null);
  const suppressClick = useRef(false);
  const rootRef = useRef<HTMLDivElement | null>(null);
  const wheelMove = useRef<(step: number) => void>(() => {});
  const count = items.length;
  const active = count === 0 ? 0 : wrapIndex(index, count);
  const move = (by: number) => onIndexChange(wrapIndex(active + by, count));

  useEffect(() => {
    wheelMove.current = move;
  });

  // React's own wheel listener is passive, so it could not keep the page from scrolling.
  const hasItems = count > 0;
  useEffect(() => {
    const root = rootRef.current;
    if (!hasItems || root === null) return;
    const onWheel = (event: WheelEvent) => {
      const step = wheelStep(event.deltaX, event.deltaY);
      if (step === 0) return;
      event.preventDefault();
      wheelMove.current(step);
    };
    root.addEventListener("wheel", onWheel, { passive: false });
    return () => root.removeEventListener("wheel", onWheel);
  }, [hasItems]);

  if (count === 0) return null;

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === "ArrowRight") {
      event.preventDefault();
      move(1);
    } else if (event.key === "ArrowLeft") {
      event.preventDefault();
      move(-1);
    } else if (event.key === "Enter") {
      onActivate?.(items[active]);
    }
  };

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    drag.current = { startX: event.clientX, startIndex: active, moved: false };
    suppressClick.current = false;
  };
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (d === null) return;
    const wanted = wrapIndex(d.startIndex + dragSteps(d.startX, event.clientX), count);
    if (wanted !== active) {
      d.moved = true;
      onIndexChange(wanted);
    }
  };
  const endDrag = () => {
    if (drag.current?.moved) suppressClick.current = true;
    drag.current = null;
  };

  const onItemClick = (i: number) => {
    if (suppressClick.current) {
      suppressClick.current = false;
      return;
    }
    if (i === active) onActivate?.(items[i]);
    else onIndexChange(i);
  };

  return (
    <div
      ref={rootRef}
      className="lv-coverflow"
      role="listbox"
      aria-label={label}
      tabIndex={0}
      onKeyDown={onKeyDown}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={endDrag}
      onPointerLeave={endDrag}
    >
      {items.map((item, i) => {
        const offset = ringOffset(i, active, count);
        if (Math.abs(offset) > RENDERED_NEIGHBOURS) return null;
        const isActive = offset === 0;
        return (
          <div
            key={getKey(item)}
            className={isActive ? "lv-coverflow__item is-active" : "lv-coverflow__item"}
            role="option"
            aria-selected={isActive}
            style={placement(offset)}
            onClick={() => onItemClick(i)}
          >
            {render(item, isActive)}
          </div>
        );
      })}
    </div>
  );
}
