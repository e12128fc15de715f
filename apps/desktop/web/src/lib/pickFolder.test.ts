import { afterEach, expect, test } from "vitest";
import { installFakeBridge, removeFakeBridge } from "../ipc/testBridge";
import { pickFolder } from "./pickFolder";

afterEach(removeFakeBridge);

test.each<[string, unknown, string | null]>([
  ["a chosen folder", "/home/ana/Fotos", "/home/ana/Fotos"],
  ["a cancelled dialog", null, null],
  ["several paths", ["/a", "/b"], null],
  ["an empty text", "", null],
])("%s", async (_label, answer, expected) => {
  const bridge = installFakeBridge(answer);
  await expect(pickFolder("Elige la carpeta")).resolves.toBe(expected);
  expect(bridge.host).toHaveBeenCalledWith("dialog.open", {
    title: "Elige la carpeta",
    directory: true,
    multiple: false,
  });
});

test("a failing dialog rejects to the caller", async () => {
  const bridge = installFakeBridge();
  const failure = new Error("dialog failed");
  bridge.host.mockReturnValueOnce(Promise.reject(failure));
  await expect(pickFolder("Destino")).rejects.toBe(failure);
});
