import { render, screen } from "@testing-library/react";
import { Chip } from "./Chip";
import { Help } from "./Help";
import { Icon, ICON_NAMES } from "./Icon";
import { Notice } from "./Notice";
import { ratioOutline, RatioIcon } from "./RatioIcon";
import { Viewport } from "./Viewport";

describe("ratioOutline", () => {
  test.each([
    [1080, 1080, 26, 26],
    [1080, 1920, 15, 26],
    [1920, 1080, 26, 15],
    [2520, 1080, 26, 11],
    [1080, 1350, 21, 26],
  ])("%d×%d -> %d by %d", (w, h, width, height) => {
    expect(ratioOutline(w, h)).toEqual({ width, height });
  });

  test("the outline sits in a box hidden from assistive technology", () => {
    const { container } = render(<RatioIcon w={1080} h={1920} />);
    const shape = container.querySelector<HTMLElement>(".lv-ratio__shape")!;
    expect(shape.style.width).toBe("15px");
    expect(container.firstElementChild!.getAttribute("aria-hidden")).toBe("true");
  });
});

describe("Icon", () => {
  test("the set has 69 names, each one stroked path, and fullscreen is drawn as fit", () => {
    expect(ICON_NAMES).toHaveLength(69);
    for (const name of ICON_NAMES) {
      const { container, unmount } = render(<Icon name={name} />);
      const svg = container.querySelector("svg")!;
      expect(svg.querySelectorAll("path")).toHaveLength(1);
      expect(svg.getAttribute("aria-hidden")).toBe("true");
      expect(svg.getAttribute("width")).toBe("18");
      unmount();
    }
    const d = (name: "fit" | "fullscreen") =>
      render(<Icon name={name} />)
        .container.querySelector("path")!
        .getAttribute("d");
    expect(d("fullscreen")).toBe(d("fit"));
  });
});

describe("shared blocks", () => {
  test.each([
    ["neutral", "lv-chip"],
    ["accent", "lv-chip lv-chip--accent"],
    ["danger", "lv-chip lv-chip--danger"],
  ] as const)("a %s chip has class %s", (tone, className) => {
    render(<Chip tone={tone}>texto</Chip>);
    expect(screen.getByText("texto").className).toBe(className);
  });

  test.each([
    ["danger", "alert"],
    ["warn", "status"],
    ["neutral", "status"],
  ] as const)("a %s notice is announced as %s", (tone, role) => {
    render(<Notice tone={tone}>aviso</Notice>);
    expect(screen.getByRole(role).textContent).toBe("aviso");
  });

  test("Help is a focusable note that carries its text as name and tooltip", () => {
    render(<Help text="Se guarda junto al proyecto" />);
    const note = screen.getByRole("note", { name: "Se guarda junto al proyecto" });
    expect(note.tabIndex).toBe(0);
    expect(note.getAttribute("data-tip")).toBe("Se guarda junto al proyecto");
  });

  test("Viewport is both the stage and the neutral viewport", () => {
    const { container } = render(<Viewport>foto</Viewport>);
    expect(container.firstElementChild!.className).toBe("lv-stage lv-viewport");
  });
});
