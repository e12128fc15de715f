import { afterEach, describe, expect, test, vi } from "vitest";
import { hostCall, listenEvent, mediaUrl, windowLabel } from "./transport";
import { installFakeBridge, removeFakeBridge } from "./testBridge";

afterEach(removeFakeBridge);

describe("with the host bridge", () => {
  test("host operations pass their arguments only when given", async () => {
    const bridge = installFakeBridge(true);
    await expect(hostCall("window.isMaximized")).resolves.toBe(true);
    await hostCall("opener.openUrl", { url: "https://example.org" });
    expect(bridge.host.mock.calls).toEqual([
      ["window.isMaximized"],
      ["opener.openUrl", { url: "https://example.org" }],
    ]);
  });

  test("events, media addresses and the window label come from the bridge", () => {
    const bridge = installFakeBridge();
    const stop = vi.fn();
    bridge.listen.mockReturnValueOnce(stop);
    const handler = vi.fn();
    const unsubscribe = listenEvent("editor-closed", handler);
    expect(bridge.listen).toHaveBeenCalledWith("editor-closed", handler);
    unsubscribe();
    expect(stop).toHaveBeenCalledTimes(1);
    expect(mediaUrl("/v/a b.mp4")).toBe("http://127.0.0.1:1/media?path=%2Fv%2Fa%20b.mp4");
    expect(windowLabel()).toBe("main");
  });
});

describe("without the host bridge", () => {
  test("host operations reject in English, the rest degrade quietly", async () => {
    await expect(hostCall("dialog.open", {})).rejects.toThrow("host bridge unavailable");
    expect(listenEvent("file-drop", () => {})).toBeTypeOf("function");
    expect(mediaUrl("/v/a.mp4")).toBe("");
    expect(windowLabel()).toBe("main");
  });
});
