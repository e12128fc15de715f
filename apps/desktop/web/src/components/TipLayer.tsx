import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";

export const GAP = 8;
export const MARGIN = 8;

export interface TipAnchor {
  left: number;
  top: number;
  width: number;
  height: number;
}

/**
 * Where a tooltip of the given size goes next to an element: above it when there is room under the window's
 * top edge, otherwise below; centred on it and kept MARGIN px inside the side and bottom edges.
 */
export function placeTip(
  anchor: TipAnchor,
  tip: { width: number; height: number },
  view: { width: number; height: number },
): { left: number; top: number } {
  const above = anchor.top - tip.height - GAP;
  let top = above >= MARGIN ? above : anchor.top + anchor.height + GAP;
  const centred = anchor.left + anchor.width / 2 - tip.width / 2;
  const left = Math.max(MARGIN, Math.min(centred, view.width - MARGIN - tip.width));
  top = Math.min(top, view.height - MARGIN - tip.height);
  return { left, top };
}

interface Shown {
  element: Element;
  text: string;
  anchor: TipAnchor;
}

function tipOwner(target: EventTarget | null): Element | null {
  return target instanceof Element ? target.closest("[data-tip]") : null;
}

/** The one tooltip layer of a window: any element with data-tip gets a tooltip with that text. */
export function TipLayer() {
  const [shown, setShown] = useState<Shown | null>(null);
  const [position, setPosition] = useState<{ left: number; top: number } | null>(null);
  const shownRef = useRef<Shown | null>(null);
  const tipRef = useRef<HTMLDivElement | null>(null);

  useEffect(() => {
    const present = (element: Element | null) => {
      const text = element?.getAttribute("data-tip") ?? "";
      let next: Shown | null = null;
      if (element !== null && text !== "") {
        const r = element.getBoundingClientRect();
        next = { element, text, anchor: { left: r.left, top: r.top, width: r.width, height: r.height } };
      }
      shownRef.current = next;
      setPosition(null);
      setShown(next);
    };
    // A control may change its own tip while it stays under the pointer or keeps focus (a toggle that now
    // offers the opposite action), and no new mouseover or focusin comes for that: watch the attribute.
    let watched: Element | null = null;
    const observer = new MutationObserver(() => {
      if (watched === null) return;
      const text = watched.getAttribute("data-tip") ?? "";
      if (text === (shownRef.current?.text ?? "")) return;
      // The same change may have moved or resized the element, so it is measured and placed again.
      present(watched);
    });
    const watch = (element: Element | null) => {
      if (element === watched) return;
      observer.disconnect();
      watched = element;
      if (element !== null) observer.observe(element, { attributes: true, attributeFilter: ["data-tip"] });
    };
    const show = (event: Event) => {
      const element = tipOwner(event.target);
      if (element !== null && element === shownRef.current?.element) return;
      watch(element);
      present(element);
    };
    const hide = () => {
      watch(null);
      if (shownRef.current === null) return;
      shownRef.current = null;
      setPosition(null);
      setShown(null);
    };
    document.addEventListener("mouseover", show);
    document.addEventListener("focusin", show);
    document.addEventListener("focusout", hide, true);
    document.addEventListener("pointerdown", hide, true);
    document.addEventListener("scroll", hide, true);
    window.addEventListener("blur", hide);
    return () => {
      document.removeEventListener("mouseover", show);
      document.removeEventListener("focusin", show);
      document.removeEventListener("focusout", hide, true);
      document.removeEventListener("pointerdown", hide, true);
      document.removeEventListener("scroll", hide, true);
      window.removeEventListener("blur", hide);
      observer.disconnect();
    };
  }, []);

  // Drawn once invisibly at the top left to be measured, then placed.
  useLayoutEffect(() => {
    if (shown === null || position !== null || tipRef.current === null) return;
    const r = tipRef.current.getBoundingClientRect();
    setPosition(
      placeTip(
        shown.anchor,
        { width: r.width, height: r.height },
        { width: window.innerWidth, height: window.innerHeight },
      ),
    );
  }, [shown, position]);

  if (shown === null) return null;
  return createPortal(
    <div
      ref={tipRef}
      className="lv-tip"
      role="tooltip"
      style={
        position === null
          ? { left: 0, top: 0, visibility: "hidden" }
          : { left: position.left, top: position.top }
      }
    >
      {shown.text}
    </div>,
    document.body,
  );
}
