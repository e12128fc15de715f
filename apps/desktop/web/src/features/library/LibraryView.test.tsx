import { act, configure, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { StrictMode } from "react";
import type { AssetKind, AssetRecord, CatalogSummary, StillMetadata } from "@lumivane/shared-types";
import { ipc } from "../../ipc";
import { installFakeBridge, removeFakeBridge } from "../../ipc/testBridge";
import { formatTimestamp } from "../../lib/format";
import { LibraryView, PAGE_SIZE } from "./LibraryView";
import { assetRecord, NO_STILL_FACTS } from "./testFixtures";

const READING = "Leyendo el catálogo local…";
const NO_FILES =
  "Todavía no hay archivos. Ve a «Importar» y elige una tarjeta o carpeta: los originales solo se leen, nunca se modifican.";
const REFUSED = "Primero archiva los proyectos que todavía usan este catálogo. No se cambió ningún archivo.";
const FIRST_500 =
  "Se muestran los primeros 500 archivos de este catálogo. La pantalla «Importar» sí maneja proyectos completos.";

function catalog(id: string, name: string, facts: Partial<CatalogSummary> = {}): CatalogSummary {
  return {
    id,
    name,
    rootPath: `/fotos/${name.toLowerCase()}`,
    assetCount: 0,
    totalBytes: 0,
    lastIndexedAt: null,
    ...facts,
  };
}

const noFacts: StillMetadata = NO_STILL_FACTS;

const asset = assetRecord;

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (cause: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const BODA = catalog("11111111-1111-4111-8111-111111111111", "Boda", {
  assetCount: 3,
  totalBytes: 1536,
  lastIndexedAt: "2026-09-10T18:30:00+00:00",
});
const BAUTIZO = catalog("22222222-2222-4222-8222-222222222222", "Bautizo");
const PROYECTO = catalog("33333333-3333-4333-8333-333333333333", "Proyecto", {
  rootPath: "lumivane-proyecto://44444444-4444-4444-8444-444444444444",
});
const VIEJO = catalog("55555555-5555-4555-8555-555555555555", "Viejo");

interface Lists {
  active?: CatalogSummary[];
  archived?: CatalogSummary[];
  assets?: Record<string, AssetRecord[]>;
}

function mockClient({ active = [], archived = [], assets = {} }: Lists = {}) {
  return {
    listActive: vi.spyOn(ipc, "catalogListActive").mockResolvedValue(active),
    listArchived: vi.spyOn(ipc, "catalogListArchived").mockResolvedValue(archived),
    listAssets: vi
      .spyOn(ipc, "catalogListAssets")
      .mockImplementation((catalogId) => Promise.resolve(assets[catalogId] ?? [])),
    archive: vi.spyOn(ipc, "catalogArchive").mockResolvedValue(true),
    restore: vi.spyOn(ipc, "catalogRestore").mockResolvedValue(true),
  };
}

/** Lets pending answers land and React render them. */
async function settle() {
  await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
}

function figures(container: HTMLElement): Record<string, string> {
  return Object.fromEntries(
    [...container.querySelectorAll(".lv-metric")].map((metric) => [
      metric.querySelector(".lv-metric__label")!.textContent,
      metric.querySelector(".lv-metric__value")!.textContent,
    ]),
  );
}

function filesPanel(): HTMLElement {
  // The files panel is the one just before the viewer.
  const panels = [...document.querySelectorAll<HTMLElement>(".lv-panel")];
  return panels[panels.length - 2];
}

function panelHint(panel: HTMLElement): string | null {
  return panel.querySelector(".lv-panel__head .lv-panel__hint")?.textContent ?? null;
}

function bodyRows(table: HTMLElement): HTMLTableRowElement[] {
  return [...table.querySelectorAll<HTMLTableRowElement>("tbody tr")];
}

/**
 * The text of a file named relative to this one. The page's types know nothing of Node, so its file module
 * is typed here; the base is taken through a variable so that Vite does not turn the path into an asset URL.
 */
async function readText(relative: string): Promise<string> {
  const here = import.meta.url;
  const url = new URL(relative, here);
  const moduleName = "node:fs/promises";
  const fs = (await import(/* @vite-ignore */ moduleName)) as {
    readFile(path: string, encoding: "utf8"): Promise<string>;
  };
  return fs.readFile(decodeURIComponent(url.pathname), "utf8");
}

function catalogButton(name: string): HTMLElement {
  return screen.getByRole("button", { name });
}

// Role queries walk the whole document; on a busy machine the default second for an answer to show up is
// not always enough, and a slow run is not a failure of the screen.
configure({ asyncUtilTimeout: 5000 });
vi.setConfig({ testTimeout: 20_000 });

let bridge: ReturnType<typeof installFakeBridge>;

beforeEach(() => {
  bridge = installFakeBridge(true);
});

afterEach(() => {
  vi.restoreAllMocks();
  removeFakeBridge();
});

describe("LibraryView", () => {
  test("with no catalogue the figures read zero, no catalogue panel is drawn and the library is empty", async () => {
    const client = mockClient();
    const lists = deferred<CatalogSummary[]>();
    client.listActive.mockReturnValueOnce(lists.promise);
    const { container } = render(<LibraryView />);

    expect(screen.getByText(READING)).toBeTruthy();
    lists.resolve([]);

    expect(await screen.findByText(NO_FILES)).toBeTruthy();
    expect(figures(container)).toEqual({
      Catálogos: "0",
      Archivos: "0",
      "Espacio en disco": "0 B",
      "Última importación": "—",
    });
    expect(screen.queryByRole("heading", { name: "Catálogos" })).toBeNull();
    expect(screen.queryByRole("heading", { name: "Catálogos archivados" })).toBeNull();
    expect(within(filesPanel()).getByRole("heading").textContent).toBe("Biblioteca");
    expect(panelHint(filesPanel())).toBe("Todavía no se ha importado nada.");
    expect(client.listAssets).not.toHaveBeenCalled();
    expect(screen.getByText("Abre una foto desde «Importar» para verla en grande.").className).toBe(
      "lv-stage lv-viewport",
    );
  });

  test("lists active and archived catalogues and shows the first one's files with their kinds", async () => {
    const kinds: [AssetKind, string, string][] = [
      ["IMAGE", "Imagen", "lv-chip"],
      ["RAW_IMAGE", "RAW", "lv-chip lv-chip--accent"],
      ["VIDEO", "Video", "lv-chip"],
      ["AUDIO", "Audio", "lv-chip"],
      ["UNKNOWN", "Desconocido", "lv-chip"],
    ];
    const files = kinds.map(([kind], i) => asset(`a${i}`, `archivo-${i}`, { kind }));
    const client = mockClient({
      active: [BODA, PROYECTO],
      archived: [VIEJO],
      assets: { [BODA.id]: files },
    });
    const user = userEvent.setup();
    const { container } = render(<LibraryView />);

    const table = await screen.findByRole("table");
    expect(client.listAssets).toHaveBeenCalledWith(BODA.id, PAGE_SIZE);
    expect(PAGE_SIZE).toBe(500);
    expect(catalogButton("Boda").getAttribute("aria-pressed")).toBe("true");
    expect(catalogButton("Proyecto").getAttribute("aria-pressed")).toBe("false");
    expect(catalogButton("Restaurar Viejo")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Archivar catálogo" })).toBeTruthy();
    expect(screen.getByText(/^Un catálogo por cada carpeta importada/).textContent).toBe(
      "Un catálogo por cada carpeta importada en este equipo. Archivar solo lo oculta de la Biblioteca.",
    );
    expect(screen.getByText(/^Solo están ocultos/).textContent).toBe(
      "Solo están ocultos. Restaurar nunca toca tus archivos originales.",
    );

    expect(figures(container)).toEqual({
      Catálogos: "2",
      Archivos: "3",
      "Espacio en disco": "1.5 KiB",
      "Última importación": formatTimestamp(BODA.lastIndexedAt),
    });
    expect(container.querySelectorAll(".lv-metric")[1].className).toBe("lv-metric lv-metric--accent");
    expect(within(filesPanel()).getAllByRole("heading")[0].textContent).toBe("Boda");
    expect(panelHint(filesPanel())).toBe("/fotos/boda");

    expect(table.querySelector("caption")!.textContent).toBe(
      "Archivos del catálogo seleccionado, los más recientes primero",
    );
    expect(
      within(table)
        .getAllByRole("columnheader")
        .map((th) => th.textContent),
    ).toEqual([
      "Archivo",
      "Tipo",
      "Fecha de captura",
      "Cámara",
      "Exposición",
      "Tamaño",
      "Duración",
      "Resolución",
    ]);
    const rows = bodyRows(table);
    expect(rows.map((row) => row.cells[0].textContent)).toEqual(files.map((f) => f.fileName));
    rows.forEach((row, i) => {
      const chip = row.cells[1].querySelector(".lv-chip")!;
      expect([chip.textContent, chip.className]).toEqual([kinds[i][1], kinds[i][2]]);
    });
    expect(screen.queryByText(FIRST_500)).toBeNull();

    // A project's own catalogue has an internal root that is not shown.
    await user.click(catalogButton("Proyecto"));
    expect(within(filesPanel()).getAllByRole("heading")[0].textContent).toBe("Proyecto");
    expect(panelHint(filesPanel())).toBeNull();
    expect(figures(container).Archivos).toBe("0");
    expect(await screen.findByText(NO_FILES)).toBeTruthy();
  });

  test("the double mount of strict mode still ends with one loaded screen", async () => {
    mockClient({ active: [BODA], assets: { [BODA.id]: [asset("b1", "boda-1.jpg")] } });
    render(
      <StrictMode>
        <LibraryView />
      </StrictMode>,
    );

    expect(await screen.findByText("boda-1.jpg")).toBeTruthy();
    expect(screen.getAllByRole("button", { name: "Boda" })).toHaveLength(1);
    expect(screen.queryByText(READING)).toBeNull();
  });

  test("the cells of a still and of a video", async () => {
    const still = asset("s1", "DSC_0001.NEF", {
      kind: "RAW_IMAGE",
      byteSize: 5_492_165_909,
      still: {
        ...noFacts,
        pixelWidth: 6000,
        pixelHeight: 4000,
        capturedAt: "2026-09-10T14:22:31",
        cameraMake: "NIKON CORPORATION",
        cameraModel: "NIKON Z 8",
        lensModel: "24-70",
        exposureSeconds: 0.004,
        fNumber: 2.8,
        iso: 1600,
        focalLengthMm: 50,
      },
    });
    const zoned = asset("s2", "IMG_0002.JPG", {
      still: { ...noFacts, capturedAt: "2026-09-10T14:22:31+02:00", capturedAtHasOffset: true },
    });
    const clip = asset("v1", "C0001.MP4", {
      kind: "VIDEO",
      metadata: {
        container: "mov,mp4",
        durationSeconds: 65.9,
        video: { codec: "h264", width: 1920, height: 1080, frameRate: 25, pixelFormat: "yuv420p" },
        audioStreamCount: 1,
      },
    });
    mockClient({ active: [BODA], assets: { [BODA.id]: [still, zoned, clip] } });
    render(<LibraryView />);

    const rows = bodyRows(await screen.findByRole("table"));
    const texts = rows.map((row) => [...row.cells].slice(2).map((cell) => cell.textContent));
    expect(texts).toEqual([
      [
        "2026-09-10 14:22",
        "NIKON Z 8 · 24-70",
        "1/250 · f/2.8 · ISO 1600 · 50mm",
        "5.1 GiB",
        "—",
        "6000 × 4000",
      ],
      [formatTimestamp("2026-09-10T14:22:31+02:00"), "—", "—", "2.0 KiB", "—", "—"],
      ["—", "—", "—", "2.0 KiB", "1:05", "1920 × 1080"],
    ]);
    const tips = rows.map((row) => row.cells[2].getAttribute("data-tip"));
    expect(tips).toEqual(["La cámara no guardó zona horaria. Se muestra tal como la escribió.", null, null]);
    const numeric = [...rows[0].cells].map((cell) => cell.className === "lv-numeric");
    expect(numeric).toEqual([false, false, true, false, true, true, true, true]);
  });

  test.each([
    [PAGE_SIZE, true],
    [PAGE_SIZE - 1, false],
  ])("%d files: note about the first 500 shown is %s", async (count, shown) => {
    const files = Array.from({ length: count }, (_, i) => asset(`a${i}`, `f${i}.jpg`));
    mockClient({ active: [BODA], assets: { [BODA.id]: files } });
    const { container } = render(<LibraryView />);

    // Plain selectors: role queries over a table this size are slow enough to time out on a busy machine.
    const table = await waitFor(() => {
      const found = container.querySelector<HTMLElement>(".lv-table");
      if (found === null) throw new Error("no table yet");
      return found;
    });
    expect(bodyRows(table)).toHaveLength(count);
    const hints = [...container.querySelectorAll<HTMLElement>(".lv-table-scroll + .lv-panel__hint")];
    expect(hints.map((hint) => hint.textContent)).toEqual(shown ? [FIRST_500] : []);
  });

  test("another selection drops the previous rows at once and a late answer for the old one is ignored", async () => {
    const boda1 = deferred<AssetRecord[]>();
    const bautizo = deferred<AssetRecord[]>();
    const boda2 = deferred<AssetRecord[]>();
    const client = mockClient({ active: [BODA, BAUTIZO] });
    client.listAssets
      .mockReturnValueOnce(boda1.promise)
      .mockReturnValueOnce(bautizo.promise)
      .mockReturnValueOnce(boda2.promise);
    const user = userEvent.setup();
    render(<LibraryView />);

    await waitFor(() => expect(client.listAssets).toHaveBeenCalledTimes(1));
    boda1.resolve([asset("b1", "boda-1.jpg")]);
    expect(await screen.findByText("boda-1.jpg")).toBeTruthy();

    // While the next catalogue's files are on their way, the old ones are not shown under its name.
    await user.click(catalogButton("Bautizo"));
    expect(client.listAssets).toHaveBeenLastCalledWith(BAUTIZO.id, PAGE_SIZE);
    expect(screen.queryByText("boda-1.jpg")).toBeNull();
    expect(screen.getByText(READING)).toBeTruthy();
    expect(within(filesPanel()).getAllByRole("heading")[0].textContent).toBe("Bautizo");

    // Back to the first catalogue before the second answers: the second's late answer must not land.
    await user.click(catalogButton("Boda"));
    boda2.resolve([asset("b2", "boda-2.jpg")]);
    expect(await screen.findByText("boda-2.jpg")).toBeTruthy();
    bautizo.resolve([asset("z1", "bautizo-1.jpg")]);
    await settle();
    expect(screen.queryByText("bautizo-1.jpg")).toBeNull();
    expect(screen.getByText("boda-2.jpg")).toBeTruthy();
    expect(catalogButton("Boda").getAttribute("aria-pressed")).toBe("true");
  });

  test("a late failure for a catalogue no longer selected shows no error", async () => {
    const boda = deferred<AssetRecord[]>();
    const client = mockClient({ active: [BODA, BAUTIZO], assets: { [BAUTIZO.id]: [asset("z1", "z.jpg")] } });
    client.listAssets.mockReturnValueOnce(boda.promise);
    const user = userEvent.setup();
    render(<LibraryView />);

    await waitFor(() => expect(client.listAssets).toHaveBeenCalledTimes(1));
    await user.click(catalogButton("Bautizo"));
    expect(await screen.findByText("z.jpg")).toBeTruthy();
    boda.reject({ code: "INVALID_INPUT", message: "Ese catálogo no está disponible." });
    await settle();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByText("z.jpg")).toBeTruthy();
  });

  describe("archive", () => {
    const question =
      "¿Archivar «Boda» de la Biblioteca?\n\nSolo se oculta dentro de Lumivane. Nunca se borran ni modifican " +
      "tus archivos originales. Antes hay que archivar los proyectos que usan este catálogo.";

    test.each<[string, CatalogSummary[], string, string | null]>([
      ["moves the selection to the first remaining catalogue", [BAUTIZO], "Bautizo", "/fotos/bautizo"],
      ["leaves no selection when it was the last one", [], "Biblioteca", "Todavía no se ha importado nada."],
    ])("after a confirmed archive it %s", async (_, remaining, title, hint) => {
      const client = mockClient({ active: [BODA, BAUTIZO], archived: [] });
      client.listActive.mockResolvedValueOnce([BODA, ...remaining]).mockResolvedValueOnce(remaining);
      client.listArchived.mockResolvedValueOnce([]).mockResolvedValueOnce([BODA]);
      const answer = deferred<boolean>();
      client.archive.mockReturnValueOnce(answer.promise);
      const user = userEvent.setup();
      render(<LibraryView />);

      await user.click(await screen.findByRole("button", { name: "Archivar catálogo" }));
      expect(bridge.host).toHaveBeenCalledWith("dialog.confirm", { message: question });
      expect(client.archive).toHaveBeenCalledWith(BODA.id);
      // Only one archive or restore at a time, and the selection cannot change under it.
      for (const button of screen.getAllByRole("button"))
        expect((button as HTMLButtonElement).disabled).toBe(true);

      answer.resolve(true);
      expect(
        await screen.findByText("Se archivó «Boda». Los originales y el historial se conservan."),
      ).toBeTruthy();
      expect(screen.getByRole("status").className).toBe("lv-notice");
      expect(catalogButton("Restaurar Boda")).toBeTruthy();
      expect(screen.queryByRole("button", { name: "Boda" })).toBeNull();
      expect(within(filesPanel()).getAllByRole("heading")[0].textContent).toBe(title);
      expect(panelHint(filesPanel())).toBe(hint);
      if (remaining.length > 0) {
        expect(catalogButton("Bautizo").getAttribute("aria-pressed")).toBe("true");
        expect(client.listAssets).toHaveBeenLastCalledWith(BAUTIZO.id, PAGE_SIZE);
        expect((catalogButton("Bautizo") as HTMLButtonElement).disabled).toBe(false);
      }
    });

    test("a cancelled question archives nothing", async () => {
      const client = mockClient({ active: [BODA] });
      bridge.host.mockResolvedValueOnce(false);
      const user = userEvent.setup();
      render(<LibraryView />);

      await user.click(await screen.findByRole("button", { name: "Archivar catálogo" }));
      expect(bridge.host).toHaveBeenCalledTimes(1);
      expect(client.archive).not.toHaveBeenCalled();
      expect(screen.queryByRole("status")).toBeNull();
    });

    test("a catalogue still used by a project stays, with a neutral notice beside the error shown", async () => {
      const client = mockClient({ active: [BODA, BAUTIZO] });
      client.listAssets.mockRejectedValueOnce({ code: "INTERNAL", message: "the catalog lock is poisoned" });
      client.archive.mockResolvedValueOnce(false);
      const user = userEvent.setup();
      render(<LibraryView />);

      expect((await screen.findByRole("alert")).textContent).toBe("the catalog lock is poisoned");
      await user.click(screen.getByRole("button", { name: "Archivar catálogo" }));

      expect(await screen.findByText(REFUSED)).toBeTruthy();
      expect(screen.getByRole("alert").textContent).toBe("the catalog lock is poisoned");
      expect(client.listActive).toHaveBeenCalledTimes(1);
      expect(catalogButton("Boda").getAttribute("aria-pressed")).toBe("true");
      expect((catalogButton("Boda") as HTMLButtonElement).disabled).toBe(false);
    });
  });

  describe("restore", () => {
    test("brings the catalogue back, selects it and loads its files", async () => {
      const client = mockClient({
        active: [BODA],
        archived: [VIEJO],
        assets: { [VIEJO.id]: [asset("v1", "viejo-1.jpg")] },
      });
      client.listActive.mockResolvedValueOnce([BODA]).mockResolvedValueOnce([BODA, VIEJO]);
      client.listArchived.mockResolvedValueOnce([VIEJO]).mockResolvedValueOnce([]);
      const user = userEvent.setup();
      render(<LibraryView />);

      await user.click(await screen.findByRole("button", { name: "Restaurar Viejo" }));
      expect(client.restore).toHaveBeenCalledWith(VIEJO.id);
      expect(await screen.findByText("Se restauró «Viejo» en la Biblioteca.")).toBeTruthy();
      expect(catalogButton("Viejo").getAttribute("aria-pressed")).toBe("true");
      expect(screen.queryByRole("heading", { name: "Catálogos archivados" })).toBeNull();
      expect(await screen.findByText("viejo-1.jpg")).toBeTruthy();
      expect(client.listAssets).toHaveBeenLastCalledWith(VIEJO.id, PAGE_SIZE);
    });

    test("a catalogue that is gone is reported and the lists are not reloaded", async () => {
      const client = mockClient({ active: [BODA], archived: [VIEJO] });
      client.restore.mockResolvedValueOnce(false);
      const user = userEvent.setup();
      render(<LibraryView />);

      await user.click(await screen.findByRole("button", { name: "Restaurar Viejo" }));
      expect((await screen.findByRole("alert")).textContent).toBe(
        "Ese catálogo archivado ya no está disponible.",
      );
      expect(client.listActive).toHaveBeenCalledTimes(1);
      expect((catalogButton("Restaurar Viejo") as HTMLButtonElement).disabled).toBe(false);
    });
  });

  describe("errors", () => {
    const unavailable = { code: "INVALID_INPUT", message: "Ese catálogo no está disponible." };
    type Client = ReturnType<typeof mockClient>;
    const cases: [string, (client: Client) => void, string | null, string][] = [
      ["the active list", (c) => c.listActive.mockRejectedValueOnce(unavailable), null, unavailable.message],
      [
        "the archived list",
        (c) => c.listArchived.mockRejectedValueOnce(unavailable),
        null,
        unavailable.message,
      ],
      ["the files", (c) => c.listAssets.mockRejectedValueOnce(unavailable), null, unavailable.message],
      [
        "an archive",
        (c) => c.archive.mockRejectedValueOnce(unavailable),
        "Archivar catálogo",
        unavailable.message,
      ],
      [
        "a restore",
        (c) => c.restore.mockRejectedValueOnce(unavailable),
        "Restaurar Viejo",
        unavailable.message,
      ],
      [
        "a rejection of unknown shape",
        (c) => c.listAssets.mockRejectedValueOnce({ code: 7, message: "<b>raw</b>" }),
        null,
        "Something went wrong. Check the application log.",
      ],
      [
        "an error raised in the page",
        (c) => c.restore.mockRejectedValueOnce(new Error("boom")),
        "Restaurar Viejo",
        "boom",
      ],
    ];

    test.each(cases)("a failure of %s is shown in the danger notice", async (_, fail, button, message) => {
      const client = mockClient({ active: [BODA], archived: [VIEJO] });
      fail(client);
      const user = userEvent.setup();
      render(<LibraryView />);

      if (button !== null) await user.click(await screen.findByRole("button", { name: button }));
      const alert = await screen.findByRole("alert");
      expect(alert.textContent).toBe(message);
      expect(alert.className).toBe("lv-notice lv-notice--danger");
      // Loading has ended either way.
      expect(screen.queryByText(READING)).toBeNull();
    });

    test("a failed first load changes neither list", async () => {
      const client = mockClient({ active: [BODA], archived: [VIEJO] });
      client.listArchived.mockRejectedValueOnce(unavailable);
      render(<LibraryView />);

      await screen.findByRole("alert");
      expect(screen.queryByRole("button", { name: "Boda" })).toBeNull();
      expect(screen.getByText(NO_FILES)).toBeTruthy();
    });

    test("a later success clears the error", async () => {
      const client = mockClient({
        active: [BODA, BAUTIZO],
        assets: { [BAUTIZO.id]: [asset("z1", "z.jpg")] },
      });
      client.listAssets.mockRejectedValueOnce(unavailable);
      const user = userEvent.setup();
      render(<LibraryView />);

      await screen.findByRole("alert");
      expect(screen.getByText(NO_FILES)).toBeTruthy();
      await user.click(catalogButton("Bautizo"));
      expect(await screen.findByText("z.jpg")).toBeTruthy();
      expect(screen.queryByRole("alert")).toBeNull();
    });
  });

  test("the selected catalogue is drawn in the accent, and the look moves with the selection", async () => {
    mockClient({ active: [BODA, BAUTIZO] });
    // Vitest hands CSS imports over empty, so the sheets are read from disk; jsdom computes no custom
    // properties, so the page's sheet is loaded with the token values written in.
    const tokenSheet = await readText("../../../../../../packages/design-tokens/tokens.css");
    const baseSheet = await readText("../../styles/base.css");
    const tokens = new Map(
      [...tokenSheet.matchAll(/(--[\w-]+):\s*([^;]+);/g)].map((m) => [m[1], m[2].trim()]),
    );
    expect(tokens.get("--accent-dim")).toBeTruthy();
    const sheet = document.createElement("style");
    sheet.textContent = baseSheet.replace(
      /var\((--[\w-]+)\)/g,
      (whole, name: string) => tokens.get(name) ?? whole,
    );
    document.head.append(sheet);
    try {
      const user = userEvent.setup();
      render(<LibraryView />);
      await waitFor(() => expect(catalogButton("Boda").getAttribute("aria-pressed")).toBe("true"));

      const look = (name: string) => {
        const style = getComputedStyle(catalogButton(name));
        return { border: style.borderTopColor, background: style.backgroundColor, text: style.color };
      };
      const colour = (token: string) => {
        const probe = document.createElement("span");
        probe.style.color = tokens.get(token)!;
        document.body.append(probe);
        const value = getComputedStyle(probe).color;
        probe.remove();
        return value;
      };
      const selected = {
        border: colour("--accent-line"),
        background: colour("--accent-dim"),
        text: colour("--accent"),
      };
      const plain = look("Bautizo");
      expect(look("Boda")).toEqual(selected);
      expect(plain).not.toEqual(selected);
      expect(plain.text).toBe(colour("--ink"));

      await user.click(catalogButton("Bautizo"));
      expect(look("Bautizo")).toEqual(selected);
      expect(look("Boda")).toEqual(plain);
    } finally {
      sheet.remove();
    }
  });
});
