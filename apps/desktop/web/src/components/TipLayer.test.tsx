import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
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

  function SideBarToggle() {
    const [mini, setMini] = useState(false);
    const label = mini ? "Mostrar la barra lateral" : "Reducir la barra lateral a iconos";
    return (
      <button type="button" aria-label={label} data-tip={label} onClick={() => setMini(!mini)}>
        <span>icono</span>
      </button>
    );
  }

  function rectAt(left: number, top: number): DOMRect {
    return {
      left,
      top,
      width: 32,
      height: 32,
      right: left + 32,
      bottom: top + 32,
      x: left,
      y: top,
    } as DOMRect;
  }

  test.each([
    [
      "pointer: pressed, then focused by the press",
      (button: HTMLElement) => {
        fireEvent.mouseOver(screen.getByText("icono"));
        fireEvent.pointerDown(button);
        fireEvent.focusIn(button);
      },
    ],
    ["keyboard focus", (button: HTMLElement) => fireEvent.focusIn(button)],
  ])("follows a tip that changes while its element stays under the pointer (%s)", async (_name, reach) => {
    render(
      <>
        <SideBarToggle />
        <TipLayer />
      </>,
    );
    const button = screen.getByRole("button");
    vi.spyOn(button, "getBoundingClientRect").mockReturnValue(rectAt(300, 300));
    reach(button);
    expect(screen.getByRole("tooltip").textContent).toBe("Reducir la barra lateral a iconos");
    // jsdom measures the tooltip itself as 0 by 0, so it sits GAP above its element.
    expect(screen.getByRole("tooltip").style.top).toBe("292px");

    // Reducing the side bar moves the toggle as well as changing its text.
    vi.spyOn(button, "getBoundingClientRect").mockReturnValue(rectAt(100, 100));
    fireEvent.click(button);
    expect(button.getAttribute("data-tip")).toBe("Mostrar la barra lateral");
    await waitFor(() => expect(screen.getByRole("tooltip").textContent).toBe("Mostrar la barra lateral"));
    expect(screen.getByRole("tooltip").style.top).toBe("92px");
  });

  test("a tip that is emptied while shown hides, and shows again when it gets a text back", async () => {
    function Switch() {
      const [on, setOn] = useState(true);
      return (
        <button type="button" data-tip={on ? "Crear nuevo" : undefined} onClick={() => setOn(!on)}>
          crear
        </button>
      );
    }
    render(
      <>
        <Switch />
        <TipLayer />
      </>,
    );
    const button = screen.getByRole("button");
    fireEvent.focusIn(button);
    expect(screen.getByRole("tooltip").textContent).toBe("Crear nuevo");
    fireEvent.click(button);
    await waitFor(() => expect(screen.queryByRole("tooltip")).toBeNull());
    fireEvent.click(button);
    await waitFor(() => expect(screen.getByRole("tooltip").textContent).toBe("Crear nuevo"));
  });

  test("a tip changed after a press hid the tooltip stays hidden", async () => {
    render(
      <>
        <SideBarToggle />
        <TipLayer />
      </>,
    );
    const button = screen.getByRole("button");
    fireEvent.mouseOver(screen.getByText("icono"));
    fireEvent.pointerDown(button);
    fireEvent.click(button);
    await act(async () => {});
    expect(button.getAttribute("data-tip")).toBe("Mostrar la barra lateral");
    expect(screen.queryByRole("tooltip")).toBeNull();
  });
});
