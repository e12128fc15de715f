import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { PreviewResult, PreviewSize } from "@lumivane/shared-types";
import { ipc } from "../../ipc";
import { assetRecord } from "../library/testFixtures";
import { PreviewTile } from "./PreviewTile";

const UNO = assetRecord("11111111-1111-4111-8111-111111111111", "IMG_0001.JPG");
const DOS = assetRecord("22222222-2222-4222-8222-222222222222", "IMG_0002.CR3");

const READY: PreviewResult = {
  state: "READY",
  value: { jpegBase64: "/9j/AAAA", width: 320, height: 213, source: "DECODED" },
};

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (cause: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** Each call of assetPreview gets its own pending answer, settled by the test. */
function pendingPreviews() {
  const calls: { assetId: string; size: PreviewSize; answer: ReturnType<typeof deferred<PreviewResult>> }[] =
    [];
  vi.spyOn(ipc, "assetPreview").mockImplementation((assetId, size) => {
    const answer = deferred<PreviewResult>();
    calls.push({ assetId, size, answer });
    return answer.promise;
  });
  return calls;
}

async function settle() {
  await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
}

afterEach(() => {
  vi.restoreAllMocks();
});

describe("PreviewTile", () => {
  it("shows the quiet loading note, then the ready picture", async () => {
    const calls = pendingPreviews();
    const { container } = render(<PreviewTile asset={UNO} size="GRID" />);
    const note = screen.getByText("Cargando…");
    expect(note.className).toBe("lv-tile__note lv-tile__note--quiet");
    expect(calls.map((c) => [c.assetId, c.size])).toEqual([[UNO.id, "GRID"]]);

    calls[0].answer.resolve(READY);
    await settle();
    const image = screen.getByRole("img");
    expect(image.className).toBe("lv-tile__image");
    expect(image.getAttribute("src")).toBe("data:image/jpeg;base64,/9j/AAAA");
    expect(image.getAttribute("alt")).toBe("IMG_0001.JPG");
    expect(image.getAttribute("width")).toBe("320");
    expect(image.getAttribute("height")).toBe("213");
    expect(image.getAttribute("draggable")).toBe("false");
    expect(container.querySelector(".lv-tile__note")).toBeNull();
  });

  it.each([
    ["NO_EMBEDDED_PREVIEW", "Este RAW no trae vista previa"],
    ["UNDECODABLE", "Lumivane no puede mostrar esta imagen"],
    ["UNREADABLE", "No se pudo leer el archivo"],
    ["NOT_A_STILL", "Sin vista previa"],
    ["SOMETHING_NEW", "Sin vista previa"],
  ])("words the reason %s for the photographer", async (code, text) => {
    vi.spyOn(ipc, "assetPreview").mockResolvedValue({ state: "UNAVAILABLE", value: code } as PreviewResult);
    const onOpen = vi.fn();
    render(<PreviewTile asset={UNO} size="GRID" onOpen={onOpen} />);
    await settle();
    expect(screen.getByText(text).className).toBe("lv-tile__note");
    expect(screen.getByRole("button").getAttribute("aria-label")).toBe(
      "Abrir IMG_0001.JPG, sin vista previa",
    );
  });

  it("says the preview is not available when the command is rejected", async () => {
    vi.spyOn(ipc, "assetPreview").mockRejectedValue({
      code: "INTERNAL",
      message: "the catalog lock is poisoned",
    });
    render(<PreviewTile asset={UNO} size="LOUPE" onOpen={() => {}} />);
    await settle();
    expect(screen.getByText("Vista previa no disponible").className).toBe("lv-tile__note");
    expect(screen.getByRole("button").getAttribute("aria-label")).toBe("Abrir IMG_0001.JPG");
  });

  it("drops the answer of a request made stale by a change of asset", async () => {
    const calls = pendingPreviews();
    const { rerender } = render(<PreviewTile asset={UNO} size="GRID" />);
    rerender(<PreviewTile asset={DOS} size="GRID" />);
    expect(calls.map((c) => c.assetId)).toEqual([UNO.id, DOS.id]);

    calls[0].answer.resolve(READY);
    await settle();
    expect(screen.queryByRole("img")).toBeNull();
    expect(screen.getByText("Cargando…")).toBeTruthy();

    calls[1].answer.resolve({ state: "UNAVAILABLE", value: "NO_EMBEDDED_PREVIEW" });
    await settle();
    expect(screen.getByText("Este RAW no trae vista previa")).toBeTruthy();
    expect(screen.getByText("IMG_0002.CR3").className).toBe("lv-tile__caption");
  });

  it("goes back to loading from GRID to LOUPE, even when the GRID answer comes late", async () => {
    const calls = pendingPreviews();
    const { rerender } = render(<PreviewTile asset={UNO} size="GRID" />);
    calls[0].answer.resolve(READY);
    await settle();
    expect(screen.getByRole("img")).toBeTruthy();

    rerender(<PreviewTile asset={UNO} size="LOUPE" />);
    expect(screen.queryByRole("img")).toBeNull();
    expect(screen.getByText("Cargando…")).toBeTruthy();

    // A second GRID request, answered only after the change, is dropped too.
    rerender(<PreviewTile asset={UNO} size="GRID" />);
    rerender(<PreviewTile asset={UNO} size="LOUPE" />);
    expect(calls.map((c) => c.size)).toEqual(["GRID", "LOUPE", "GRID", "LOUPE"]);
    calls[2].answer.resolve(READY);
    await settle();
    expect(screen.getByText("Cargando…")).toBeTruthy();

    calls[3].answer.resolve({
      state: "READY",
      value: { jpegBase64: "/9j/BBBB", width: 1600, height: 1067, source: "EMBEDDED" },
    });
    await settle();
    expect(screen.getByRole("img").getAttribute("width")).toBe("1600");
  });

  it("builds the figure: surface, overlay, caption; a button only with onOpen", async () => {
    vi.spyOn(ipc, "assetPreview").mockResolvedValue(READY);
    const onOpen = vi.fn();
    const { container, rerender } = render(
      <PreviewTile asset={UNO} size="GRID" onOpen={onOpen} overlay={<span>★</span>} />,
    );
    await settle();
    const figure = container.firstElementChild!;
    expect(figure.tagName).toBe("FIGURE");
    expect(figure.className).toBe("lv-tile");
    expect([...figure.children].map((child) => child.className)).toEqual([
      "lv-tile__surface lv-viewport",
      "lv-tile__overlay",
      "lv-tile__caption",
    ]);
    const button = screen.getByRole("button");
    expect(button.getAttribute("type")).toBe("button");
    expect(button.getAttribute("aria-label")).toBe("Abrir IMG_0001.JPG");
    await userEvent.click(button);
    expect(onOpen).toHaveBeenCalledWith(UNO);
    const caption = container.querySelector("figcaption")!;
    expect(caption.textContent).toBe("IMG_0001.JPG");
    expect(caption.getAttribute("title")).toBe("IMG_0001.JPG");

    rerender(<PreviewTile asset={UNO} size="GRID" bare />);
    await settle();
    expect(figure.className).toBe("lv-tile lv-tile--bare");
    expect([...figure.children].map((child) => child.className)).toEqual([
      "lv-tile__surface",
      "lv-tile__caption",
    ]);
    expect(figure.firstElementChild!.tagName).toBe("DIV");
    expect(screen.queryByRole("button")).toBeNull();
  });
});
