import { fireEvent, render } from "@testing-library/react";
import { installFakeBridge, removeFakeBridge } from "../ipc/testBridge";
import { askConfirm, onDragRegionMouseDown } from "./windowControls";

afterEach(() => removeFakeBridge());

describe("drag region", () => {
  function bar() {
    return render(
      <header data-testid="bar" onMouseDown={onDragRegionMouseDown}>
        <div data-testid="spacer" data-drag="" />
        <button data-testid="control">x</button>
      </header>,
    );
  }

  test.each([
    ["a press on the bar drags", "bar", { button: 0, detail: 1 }, ["window.startDragging"]],
    ["a press on the spacer drags", "spacer", { button: 0, detail: 1 }, ["window.startDragging"]],
    ["a double press toggles maximise", "spacer", { button: 0, detail: 2 }, ["window.toggleMaximize"]],
    ["a press on a control inside is left to it", "control", { button: 0, detail: 1 }, []],
    ["the right button does nothing", "bar", { button: 2, detail: 1 }, []],
  ])("%s", (_name, target, init, operations) => {
    const bridge = installFakeBridge();
    const { getByTestId } = bar();
    fireEvent.mouseDown(getByTestId(target), init);
    expect(bridge.host.mock.calls.map(([op]) => op)).toEqual(operations);
  });

  test("a failing host operation is logged, never thrown into the page", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { getByTestId } = bar(); // no bridge installed
    fireEvent.mouseDown(getByTestId("bar"), { button: 0, detail: 1 });
    await vi.waitFor(() => expect(warn).toHaveBeenCalled());
    warn.mockRestore();
  });
});

describe("askConfirm", () => {
  test.each([
    [true, true],
    [false, false],
    [null, false],
    ["yes", false],
  ])("the host's answer %s counts as %s", async (answer, expected) => {
    const bridge = installFakeBridge(answer);
    await expect(askConfirm("¿Archivar?", "Biblioteca")).resolves.toBe(expected);
    expect(bridge.host).toHaveBeenCalledWith("dialog.confirm", {
      title: "Biblioteca",
      message: "¿Archivar?",
    });
  });

  test("without a title only the message is sent; a failure of the dialog rejects", async () => {
    const bridge = installFakeBridge(true);
    await askConfirm("¿Seguro?");
    expect(bridge.host).toHaveBeenCalledWith("dialog.confirm", { message: "¿Seguro?" });
    removeFakeBridge();
    await expect(askConfirm("¿Seguro?")).rejects.toThrow("host bridge unavailable");
  });
});
