import { screen } from "@testing-library/react";
import { act } from "react";
import { installFakeBridge, removeFakeBridge } from "./ipc/testBridge";

vi.mock("./app/App", () => ({ App: () => <p>ventana principal</p> }));
vi.mock("./features/editor/EditorApp", () => ({ EditorApp: () => <p>ventana del editor</p> }));

describe("page boot", () => {
  beforeEach(() => {
    vi.resetModules();
    document.body.innerHTML = "";
  });
  afterEach(() => removeFakeBridge());

  test("stops with an English error when the root element is missing", async () => {
    await expect(import("./main")).rejects.toThrow("Lumivane could not find its root element");
  });

  test.each([
    ["main", "ventana principal"],
    ["editor", "ventana del editor"],
  ])("the %s window mounts its own root", async (label, text) => {
    const bridge = installFakeBridge();
    bridge.windowLabel = label;
    document.body.innerHTML = '<div id="root"></div>';
    await act(async () => {
      await import("./main");
    });
    expect(await screen.findByText(text)).toBeTruthy();
  });
});
