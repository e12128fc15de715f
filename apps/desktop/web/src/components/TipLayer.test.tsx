import { act, fireEvent, render, screen } from "@testing-library/react";
import { placeTip, TipLayer } from "./TipLayer";

const view = { width: 1000, height: 700 };
const tip = { width: 120, height: 30 };

describe("placeTip", () => {
  test.each([
    [
      "room above: above and centred",
      { left: 400, top: 300, width: 100, height: 20 },
      { left: 390, top: 262 },
    ],
    ["at the very top: below", { left: 400, top: 10, width: 100, height: 20 }, { left: 390, top: 38 }],
    ["exactly enough room above", { left: 400, top: 46, width: 100, height: 20 }, { left: 390, top: 8 }],
    ["one pixel short above", { left: 400, top: 45, width: 100, height: 20 }, { left: 390, top: 73 }],
    [
      "at the right edge: shifted left",
      { left: 960, top: 300, width: 40, height: 20 },
      { left: 872, top: 262 },
    ],
    ["at the left edge: shifted right", { left: 0, top: 300, width: 20, height: 20 }, { left: 8, top: 262 }],
    ["top right corner", { left: 970, top: 0, width: 30, height: 44 }, { left: 872, top: 52 }],
    [
      "tall element below the top: bottom kept inside",
      { left: 400, top: 20, width: 100, height: 680 },
      { left: 390, top: 662 },
    ],
  ])("%s", (_name, anchor, expected) => {
    expect(placeTip(anchor, tip, view)).toEqual(expected);
  });
});

describe("TipLayer", () => {
  test("shows the text of the nearest data-tip element at the body, and hides on press and scroll", () => {
    render(
      <>
        <button data-tip="Reducir la barra lateral a iconos">
          <span>icono</span>
        </button>
        <p>sin ayuda</p>
        <TipLayer />
      </>,
    );
    fireEvent.mouseOver(screen.getByText("icono"));
    const shown = screen.getByRole("tooltip");
    expect(shown.textContent).toBe("Reducir la barra lateral a iconos");
    expect(shown.parentElement).toBe(document.body);
    expect(shown.className).toBe("lv-tip");

    fireEvent.pointerDown(document.body);
    expect(screen.queryByRole("tooltip")).toBeNull();

    fireEvent.mouseOver(screen.getByText("icono"));
    expect(screen.getByRole("tooltip")).toBeTruthy();
    act(() => {
      document.dispatchEvent(new Event("scroll"));
    });
    expect(screen.queryByRole("tooltip")).toBeNull();

    fireEvent.focusIn(screen.getByRole("button"));
    expect(screen.getByRole("tooltip")).toBeTruthy();
    fireEvent.mouseOver(screen.getByText("sin ayuda"));
    expect(screen.queryByRole("tooltip")).toBeNull();
  });

  test("an empty data-tip shows nothing", () => {
    render(
      <>
        <span data-tip="">vacío</span>
        <TipLayer />
      </>,
    );
    fireEvent.mouseOver(screen.getByText("vacío"));
    expect(screen.queryByRole("tooltip")).toBeNull();
  });
});
