import { act, fireEvent, render, screen } from "@testing-library/react";
import { Splash } from "./Splash";

function mockReducedMotion(reduced: boolean) {
  window.matchMedia = vi.fn((query: string) => ({
    matches: reduced && query === "(prefers-reduced-motion: reduce)",
    media: query,
    onchange: null,
    addListener: vi.fn(),
    removeListener: vi.fn(),
    addEventListener: vi.fn(),
    removeEventListener: vi.fn(),
    dispatchEvent: vi.fn(),
  })) as unknown as typeof window.matchMedia;
}

const advance = (ms: number) => act(() => vi.advanceTimersByTime(ms));
const splash = () => screen.getByRole("img", { name: "Lumivane, estudio de fotografía y video con IA" });

describe("Splash timings", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    // @ts-expect-error jsdom has no matchMedia of its own
    delete window.matchMedia;
  });

  test.each([
    ["normal motion", false, 2900],
    ["reduced motion", true, 700],
  ])("with %s it plays %d ms, then leaves for 450 ms", (_name, reduced, play) => {
    mockReducedMotion(reduced);
    const onDone = vi.fn();
    render(<Splash onDone={onDone} />);
    advance(play - 1);
    expect(splash().className).not.toContain("lv-splash--leaving");
    advance(1);
    expect(splash().className).toContain("lv-splash--leaving");
    advance(449);
    expect(onDone).not.toHaveBeenCalled();
    advance(1);
    expect(onDone).toHaveBeenCalledTimes(1);
    advance(10000);
    expect(onDone).toHaveBeenCalledTimes(1);
  });

  test("without matchMedia it plays the full time", () => {
    const onDone = vi.fn();
    render(<Splash onDone={onDone} />);
    advance(2900 + 449);
    expect(onDone).not.toHaveBeenCalled();
    advance(1);
    expect(onDone).toHaveBeenCalledTimes(1);
  });

  test.each([
    ["a pointer press", () => fireEvent.pointerDown(document.body)],
    ["a key press", () => fireEvent.keyDown(window, { key: "Escape" })],
  ])("%s skips: done 300 ms after it, not at the end of the play time", (_name, press) => {
    const onDone = vi.fn();
    render(<Splash onDone={onDone} />);
    advance(1000);
    act(press);
    expect(splash().className).toContain("lv-splash--leaving");
    advance(299);
    expect(onDone).not.toHaveBeenCalled();
    advance(1);
    expect(onDone).toHaveBeenCalledTimes(1);
    // A second press and the old play timer change nothing.
    act(() => {
      fireEvent.keyDown(window, { key: "a" });
    });
    advance(5000);
    expect(onDone).toHaveBeenCalledTimes(1);
  });

  test("unmounting removes every timer and listener", () => {
    const onDone = vi.fn();
    const { unmount } = render(<Splash onDone={onDone} />);
    unmount();
    fireEvent.pointerDown(document.body);
    advance(10000);
    expect(onDone).not.toHaveBeenCalled();
  });

  test("draws sixteen logo copies stepped back 3 px each, ten orbit dots and the texts", () => {
    const { container } = render(<Splash onDone={() => {}} />);
    const layers = container.querySelectorAll<HTMLElement>(".lv-splash__layer");
    expect(layers).toHaveLength(16);
    expect(layers[0].style.transform).toBe("translateZ(-45px)");
    expect(layers[15].style.transform).toBe("translateZ(0px)");
    expect(container.querySelectorAll(".lv-splash__layer--back")).toHaveLength(15);
    expect(container.querySelectorAll(".lv-splash__dot")).toHaveLength(10);
    expect(screen.getByText("Lumivane")).toBeTruthy();
    expect(screen.getByText("AI Photo & Video Studio · by RUMAXEL")).toBeTruthy();
  });
});
