import { useEffect, useRef, useState, type CSSProperties } from "react";
import logoUrl from "../app/assets/lumivane-logo.svg";

export const DURATION = 2900;
export const REDUCED_DURATION = 700;
export const LEAVE_MS = 450;
export const SKIP_MS = 300;
export const LAYERS = 16;
const ORBIT_DOTS = 10;
const ORBIT_RADIUS = 140;

function prefersReducedMotion(): boolean {
  return (
    typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches
  );
}

/** The intro that covers the window while the shell starts underneath; calls onDone once it has faded. */
export function Splash({ onDone }: { onDone: () => void }) {
  const [leaving, setLeaving] = useState(false);
  const onDoneRef = useRef(onDone);
  useEffect(() => {
    onDoneRef.current = onDone;
  });

  useEffect(() => {
    const timers: number[] = [];
    let phase: "playing" | "leaving" = "playing";
    const leave = (after: number) => {
      if (phase !== "playing") return;
      phase = "leaving";
      timers.forEach((t) => window.clearTimeout(t));
      timers.length = 0;
      setLeaving(true);
      timers.push(window.setTimeout(() => onDoneRef.current(), after));
    };
    const skip = () => leave(SKIP_MS);
    timers.push(
      window.setTimeout(() => leave(LEAVE_MS), prefersReducedMotion() ? REDUCED_DURATION : DURATION),
    );
    window.addEventListener("keydown", skip, { once: true });
    window.addEventListener("pointerdown", skip, { once: true });
    return () => {
      timers.forEach((t) => window.clearTimeout(t));
      window.removeEventListener("keydown", skip);
      window.removeEventListener("pointerdown", skip);
    };
  }, []);

  return (
    <div
      className={leaving ? "lv-splash lv-splash--leaving" : "lv-splash"}
      role="img"
      aria-label="Lumivane, estudio de fotografía y video con IA"
    >
      <div className="lv-splash__stage">
        <div className="lv-splash__ring" />
        <div className="lv-splash__ring lv-splash__ring--second" />
        <div className="lv-splash__orbit">
          {Array.from({ length: ORBIT_DOTS }, (_, i) => (
            <span
              key={i}
              className="lv-splash__dot"
              style={
                {
                  "--i": i,
                  transform: `rotate(${i * 36}deg) translateX(${ORBIT_RADIUS}px)`,
                } as CSSProperties
              }
            />
          ))}
        </div>
        <div className="lv-splash__logo">
          {Array.from({ length: LAYERS }, (_, i) => (
            <div
              key={i}
              className={i === LAYERS - 1 ? "lv-splash__layer" : "lv-splash__layer lv-splash__layer--back"}
              style={{ transform: `translateZ(${(i - (LAYERS - 1)) * 3}px)` }}
            >
              <img src={logoUrl} alt="" draggable={false} />
            </div>
          ))}
          <div className="lv-splash__shine" />
        </div>
      </div>
      <p className="lv-splash__title">Lumivane</p>
      <p className="lv-splash__line">AI Photo &amp; Video Studio · by RUMAXEL</p>
    </div>
  );
}
