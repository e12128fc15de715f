import { render } from "@testing-library/react";
import { columnsFor, visibleRows, VirtualGrid } from "./VirtualGrid";

describe("visibleRows", () => {
  test.each([
    // offset, viewport, row height, rows, overscan, start, end
    [0, 800, 320, 0, 2, 0, 0],
    [0, 800, 320, 10, 2, 0, 5],
    [3200, 800, 320, 100, 2, 8, 15],
    [-500, 800, 320, 10, 2, 0, 5],
    [100000, 800, 320, 10, 2, 8, 10],
    [0, 800, 0, 10, 2, 0, 0],
    [0, 800, 320, -3, 2, 0, 0],
    [640, 0, 320, 10, 2, 0, 5],
    [3200, 800, 320, 100, 0, 10, 13],
    [0, -50, 320, 10, 2, 0, 3],
  ])("offset %d, viewport %d, row %d, %d rows, overscan %d -> (%d, %d)", (o, v, h, n, over, start, end) => {
    expect(visibleRows(o, v, h, n, over)).toEqual({ start, end });
  });

  test("overscan defaults to two rows", () => {
    expect(visibleRows(3200, 800, 320, 100)).toEqual({ start: 8, end: 15 });
  });
});

describe("columnsFor", () => {
  test.each([
    [0, 1],
    [100, 1],
    [351, 1],
    [352, 2],
    [500, 2],
    [1000, 5],
    [10000, 5],
    [-400, 1],
  ])("%d px -> %d columns", (width, columns) => {
    expect(columnsFor(width)).toBe(columns);
  });
});

describe("VirtualGrid", () => {
  test("puts only the rows near the view in the document and keeps the rest as spacers", () => {
    const items = Array.from({ length: 100 }, (_, i) => `tile-${i}`);
    const { container } = render(
      <VirtualGrid items={items} getKey={(s) => s} render={(s) => <span>{s}</span>} />,
    );
    const drawn = container.querySelectorAll(".lv-grid > div");
    // Start width 1000 px gives five columns; the window (768 px high) shows three 320 px rows, plus two below.
    expect(drawn).toHaveLength(25);
    expect(drawn[0].textContent).toBe("tile-0");
    const [top, , bottom] = Array.from(container.firstElementChild!.children) as HTMLElement[];
    expect(top.style.height).toBe("0px");
    expect(bottom.style.height).toBe(`${15 * 320}px`);
    expect(bottom.getAttribute("aria-hidden")).toBe("true");
  });
});
