import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { Coverflow, dragSteps, ringOffset, wheelStep, wrapIndex } from "./Coverflow";

describe("carousel arithmetic", () => {
  test.each([
    [5, 5, 0],
    [-1, 5, 4],
    [-6, 5, 4],
    [12, 5, 2],
    [3, 1, 0],
    [-1, 1, 0],
  ])("index %d of %d wraps to %d", (n, count, wrapped) => {
    expect(wrapIndex(n, count)).toBe(wrapped);
  });

  test.each([
    [1, 0, 2, -1], // two items: the other one sits on the left
    [0, 0, 1, 0],
    [4, 0, 5, -1],
    [1, 0, 5, 1],
    [2, 0, 4, -2], // exactly opposite on an even ring: negative
    [0, 9, 10, 1],
    [7, 0, 20, 7],
  ])("item %d with %d active of %d sits at %d", (i, active, count, offset) => {
    expect(ringOffset(i, active, count)).toBe(offset);
  });

  test.each([
    [3, 4, 0],
    [0, 8, 1],
    [0, -8, -1],
    [-5, -3, -1],
    [10, -2, 1],
    [4, -4, -1], // large enough, but no net direction counts as backward
  ])("wheel (%d, %d) steps %d", (dx, dy, step) => {
    expect(wheelStep(dx, dy)).toBe(step);
  });

  test.each([
    [500, 500, 0],
    [500, 431, 0],
    [500, 430, 1], // half a step rounds up
    [500, 360, 1],
    [500, 220, 2],
    [500, 570, 0], // -0.5 rounds up to 0
    [500, 571, -1],
    [500, 780, -2],
  ])("drag from %d to %d steps %d", (from, to, steps) => {
    expect(dragSteps(from, to)).toBe(steps);
  });
});

function Harness({
  count,
  start = 0,
  onActivate,
}: {
  count: number;
  start?: number;
  onActivate?: (s: string) => void;
}) {
  const [index, setIndex] = useState(start);
  const items = Array.from({ length: count }, (_, i) => `item ${i}`);
  return (
    <>
      <output data-testid="index">{index}</output>
      <Coverflow
        items={items}
        index={index}
        onIndexChange={setIndex}
        onActivate={onActivate}
        getKey={(s) => s}
        render={(s, active) => <span>{active ? `[${s}]` : s}</span>}
        label="Momentos"
      />
    </>
  );
}

const index = () => Number(screen.getByTestId("index").textContent);

describe("Coverflow", () => {
  test("draws nothing without items", () => {
    render(<Harness count={0} />);
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  test("wheel events move one item each, in the direction of the deltas, and small ones are ignored", () => {
    render(<Harness count={6} />);
    const carousel = screen.getByRole("listbox", { name: "Momentos" });
    const small = new WheelEvent("wheel", { deltaX: 3, deltaY: 4, cancelable: true });
    carousel.dispatchEvent(small);
    expect(index()).toBe(0);
    expect(small.defaultPrevented).toBe(false);

    const big = new WheelEvent("wheel", { deltaY: 120, cancelable: true });
    fireEvent(carousel, big);
    expect(index()).toBe(1);
    expect(big.defaultPrevented).toBe(true);

    fireEvent.wheel(carousel, { deltaY: -8 });
    fireEvent.wheel(carousel, { deltaY: -8 });
    expect(index()).toBe(5); // wrapped before the first
  });

  test("dragging to the left moves to later items, one per 140 px from where the drag started", () => {
    render(<Harness count={8} start={2} />);
    const carousel = screen.getByRole("listbox");
    fireEvent.pointerDown(carousel, { clientX: 600 });
    fireEvent.pointerMove(carousel, { clientX: 540 });
    expect(index()).toBe(2);
    fireEvent.pointerMove(carousel, { clientX: 530 });
    expect(index()).toBe(3);
    fireEvent.pointerMove(carousel, { clientX: 300 });
    expect(index()).toBe(4);
    fireEvent.pointerMove(carousel, { clientX: 900 });
    expect(index()).toBe(0);
    fireEvent.pointerUp(carousel);
    fireEvent.pointerMove(carousel, { clientX: 0 });
    expect(index()).toBe(0); // the drag has ended
  });

  test("a click that ends a moving drag does nothing; other clicks select or activate", () => {
    const activate = vi.fn();
    render(<Harness count={5} onActivate={activate} />);
    const carousel = screen.getByRole("listbox");
    fireEvent.pointerDown(carousel, { clientX: 500 });
    fireEvent.pointerMove(carousel, { clientX: 350 });
    fireEvent.pointerUp(carousel);
    fireEvent.click(screen.getByText("[item 1]"));
    expect(activate).not.toHaveBeenCalled();
    expect(index()).toBe(1);

    fireEvent.click(screen.getByText("item 3"));
    expect(index()).toBe(3);
    fireEvent.click(screen.getByText("[item 3]"));
    expect(activate).toHaveBeenCalledWith("item 3");
  });

  test("arrow keys move, Enter activates, and the active item is the selected option", () => {
    const activate = vi.fn();
    render(<Harness count={3} onActivate={activate} />);
    const carousel = screen.getByRole("listbox");
    fireEvent.keyDown(carousel, { key: "ArrowLeft" });
    expect(index()).toBe(2);
    fireEvent.keyDown(carousel, { key: "ArrowRight" });
    fireEvent.keyDown(carousel, { key: "ArrowRight" });
    expect(index()).toBe(1);
    fireEvent.keyDown(carousel, { key: "Enter" });
    expect(activate).toHaveBeenCalledWith("item 1");
    expect(screen.getByRole("option", { selected: true }).textContent).toBe("[item 1]");
  });

  test("a single item wraps every move back to itself", () => {
    render(<Harness count={1} />);
    const carousel = screen.getByRole("listbox");
    fireEvent.keyDown(carousel, { key: "ArrowRight" });
    fireEvent.wheel(carousel, { deltaY: -30 });
    expect(index()).toBe(0);
  });

  test("items more than five places from the active one are not drawn", () => {
    render(<Harness count={20} />);
    expect(screen.getAllByRole("option")).toHaveLength(11);
    expect(screen.queryByText("item 6")).toBeNull();
    expect(screen.getByText("item 15")).toBeTruthy(); // five places before, the other way round
  });
});
