/** A "?" next to a control; its text shows through the tooltip layer. It never replaces a label. */
export function Help({ text }: { text: string }) {
  return (
    <span className="lv-help" role="note" tabIndex={0} aria-label={text} data-tip={text}>
      ?
    </span>
  );
}
