const BIG_SIDE = 26;

/** Outline size of a w by h frame: the longer side is 26 px, the other follows the shape. */
export function ratioOutline(w: number, h: number): { width: number; height: number } {
  return {
    width: w >= h ? BIG_SIDE : Math.round((BIG_SIDE * w) / h),
    height: h >= w ? BIG_SIDE : Math.round((BIG_SIDE * h) / w),
  };
}

export function RatioIcon({ w, h }: { w: number; h: number }) {
  const size = ratioOutline(w, h);
  return (
    <span className="lv-ratio" aria-hidden="true">
      <span className="lv-ratio__shape" style={{ width: size.width, height: size.height }} />
    </span>
  );
}
