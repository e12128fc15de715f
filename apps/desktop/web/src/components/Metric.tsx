import type { Tone } from "./Chip";

export function Metric({ label, value, tone = "neutral" }: { label: string; value: string; tone?: Tone }) {
  return (
    <div className={tone === "neutral" ? "lv-metric" : `lv-metric lv-metric--${tone}`}>
      <div className="lv-metric__label">{label}</div>
      <div className="lv-metric__value">{value}</div>
    </div>
  );
}
