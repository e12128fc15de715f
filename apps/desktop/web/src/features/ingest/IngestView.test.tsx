import { act, configure, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { AnalysisRunReport, IngestReport, Session } from "@lumivane/shared-types";
import { ipc } from "../../ipc";
import { installFakeBridge, removeFakeBridge } from "../../ipc/testBridge";
import { deferred, metricsWith } from "../../ipc/testFixtures";
import { IngestView, PROGRESS_POLL_MS } from "./IngestView";

// The results screen has its own tests; here a stand-in shows where it sits and what it is given.
const results = vi.hoisted(() => ({ mounts: 0, onChanged: null as null | (() => void) }));
vi.mock("../results/ResultsView", async () => {
  const { useEffect } = await import("react");
  return {
    ResultsView: ({ session, onChanged }: { session: Session; onChanged: () => void }) => {
      results.onChanged = onChanged;
      useEffect(() => {
        results.mounts += 1;
      }, []);
      return <div data-testid="results">{session.id}</div>;
    },
  };
});

configure({ asyncUtilTimeout: 5000 });
vi.setConfig({ testTimeout: 20_000 });

const SESSION: Session = {
  id: "aaaaaaaa-0000-4000-8000-000000000001",
  ownerId: null,
  catalogId: null,
  name: "Boda",
  status: "DRAFT",
  createdAt: "2026-09-10T14:00:00+00:00",
  updatedAt: "2026-09-10T14:00:00+00:00",
  pipelineVersion: "1",
  appVersion: "0.1.1",
};

function report(facts: Partial<IngestReport> = {}): IngestReport {
  return {
    catalogId: "cccccccc-0000-4000-8000-000000000001",
    scanned: 3,
    added: 3,
    unchanged: 0,
    skippedNonMedia: 0,
    failed: 0,
    probeAttempted: 0,
    probeSucceeded: 0,
    probeFailed: 0,
    suspect: 0,
    cancelled: false,
    elapsedMs: 5,
    ...facts,
  };
}

const ANALYSED: AnalysisRunReport = {
  total: 3,
  analysed: 3,
  skipped: 0,
  failed: 0,
  elapsedMs: 10,
  analyserName: "local-deterministic",
  analyserVersion: "3",
  isHeuristic: true,
  cancelled: false,
};

async function settle() {
  await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
}

let bridge: ReturnType<typeof installFakeBridge>;
let handlers: Map<string, (payload: unknown) => void>;

function emit(event: string, payload: unknown = {}) {
  act(() => handlers.get(event)?.(payload));
}

beforeEach(() => {
  results.mounts = 0;
  results.onChanged = null;
  bridge = installFakeBridge();
  handlers = new Map();
  bridge.listen.mockImplementation((event, handler) => {
    handlers.set(event, handler);
    return () => handlers.delete(event);
  });
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
  removeFakeBridge();
});

function mockChain(assets = 0) {
  return {
    metrics: vi.spyOn(ipc, "sessionMetrics").mockResolvedValue(metricsWith(assets)),
    import: vi.spyOn(ipc, "sessionImport").mockResolvedValue(report()),
    analyse: vi.spyOn(ipc, "sessionAnalyse").mockResolvedValue(ANALYSED),
    curate: vi.spyOn(ipc, "sessionCurate").mockResolvedValue({} as never),
    progress: vi.spyOn(ipc, "sessionAnalyseProgress").mockResolvedValue({ done: 0, total: 0 }),
    cancel: vi.spyOn(ipc, "taskCancel").mockResolvedValue(undefined),
  };
}

test("a project without media shows the drop zone; a typed path runs import, analysis and curation", async () => {
  const chain = mockChain(0);
  render(<IngestView session={SESSION} onOpenEditor={() => {}} />);
  expect(await screen.findByText("Arrastra aquí tus fotos y videos")).toBeTruthy();
  expect((screen.getByRole("button", { name: "Importar archivos" }) as HTMLButtonElement).disabled).toBe(
    false,
  );
  expect((screen.getByRole("button", { name: "Importar carpeta" }) as HTMLButtonElement).disabled).toBe(
    false,
  );
  expect(screen.getByRole("note").getAttribute("aria-label")).toBe(
    "Tus originales solo se leen, nunca se modifican. Puedes importar varias veces: todo se suma al proyecto.",
  );

  chain.metrics.mockResolvedValue(metricsWith(3));
  const field = screen.getByRole("textbox", { name: "Ruta para importar" });
  expect(field.getAttribute("placeholder")).toBe("o pega una ruta y pulsa Enter");
  await userEvent.type(field, "   {Enter}");
  expect(chain.import).not.toHaveBeenCalled();
  await userEvent.type(field, "/media/tarjeta/DCIM  {Enter}");

  await waitFor(() => expect(chain.curate).toHaveBeenCalledWith(SESSION.id));
  expect(chain.import).toHaveBeenCalledWith(["/media/tarjeta/DCIM"], SESSION.id, true);
  expect(chain.analyse).toHaveBeenCalledWith(SESSION.id);
  // Once the project holds media the drop zone gives way; the field is cleared for the next import.
  await waitFor(() => expect(screen.queryByText("Arrastra aquí tus fotos y videos")).toBeNull());
  expect((screen.getByRole("textbox", { name: "Ruta para importar" }) as HTMLInputElement).value).toBe("");
  expect(screen.queryByRole("status")).toBeNull();
});

test("each stage shows its label and a cancel link; analysis shows the measured count", async () => {
  const chain = mockChain(2);
  const importing = deferred<IngestReport>();
  const analysing = deferred<AnalysisRunReport>();
  const curating = deferred<never>();
  chain.import.mockReturnValue(importing.promise);
  chain.analyse.mockReturnValue(analysing.promise);
  chain.curate.mockReturnValue(curating.promise);
  chain.progress.mockResolvedValue({ done: 4, total: 12 });
  render(<IngestView session={SESSION} onOpenEditor={() => {}} />);
  await settle();

  emit("file-drop", { paths: ["/a", "/b"] });
  expect(await screen.findByText("Importando…")).toBeTruthy();
  expect((screen.getByRole("button", { name: "Importar archivos" }) as HTMLButtonElement).disabled).toBe(
    true,
  );
  expect((screen.getByRole("textbox", { name: "Ruta para importar" }) as HTMLButtonElement).disabled).toBe(
    true,
  );
  await userEvent.click(screen.getByRole("button", { name: "Cancelar" }));
  expect(chain.cancel).toHaveBeenCalledTimes(1);

  await act(async () => importing.resolve(report({ suspect: 2, failed: 1 })));
  expect(await screen.findByText("Analizando…")).toBeTruthy();
  expect(
    await screen.findByText("Revisando cada foto: 4 de 12 (rostros, ojos, enfoque, movimiento)…", undefined, {
      timeout: 3000,
    }),
  ).toBeTruthy();
  expect(
    screen.getByText("2 imagen(es) parecen cortadas o dañadas. Se importaron igual: revísalas."),
  ).toBeTruthy();
  expect(screen.getByText("No se pudieron leer 1 archivo(s); el resto sí entró.")).toBeTruthy();

  await act(async () => analysing.resolve(ANALYSED));
  expect(await screen.findByText("Separando lo mejor…")).toBeTruthy();
  await act(async () => curating.resolve(undefined as never));
  await waitFor(() => expect(screen.queryByText("Separando lo mejor…")).toBeNull());
  // The warnings stay until the next chain starts.
  expect(screen.getByText("No se pudieron leer 1 archivo(s); el resto sí entró.")).toBeTruthy();
});

test("a cancelled import or analysis ends the chain early; a failure shows its message", async () => {
  const chain = mockChain(1);
  render(<IngestView session={SESSION} onOpenEditor={() => {}} />);
  await settle();

  chain.import.mockResolvedValueOnce(report({ cancelled: true }));
  emit("file-drop", { paths: ["/a"] });
  await waitFor(() => expect(chain.import).toHaveBeenCalledTimes(1));
  await settle();
  expect(chain.analyse).not.toHaveBeenCalled();

  chain.analyse.mockResolvedValueOnce({ ...ANALYSED, cancelled: true });
  emit("file-drop", { paths: ["/a"] });
  await waitFor(() => expect(chain.analyse).toHaveBeenCalledTimes(1));
  await settle();
  expect(chain.curate).not.toHaveBeenCalled();

  chain.import.mockRejectedValueOnce({
    code: "INVALID_INPUT",
    message: "No encontré esos archivos en este equipo.",
  });
  emit("file-drop", { paths: ["/nada"] });
  expect((await screen.findByRole("alert")).textContent).toBe("No encontré esos archivos en este equipo.");
  expect(chain.analyse).toHaveBeenCalledTimes(1);
  // The next chain clears the old error.
  emit("file-drop", { paths: ["/a"] });
  await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
});

test("a second start while a chain runs is ignored", async () => {
  const chain = mockChain(1);
  const analysing = deferred<AnalysisRunReport>();
  chain.analyse.mockReturnValue(analysing.promise);
  render(<IngestView session={SESSION} onOpenEditor={() => {}} />);
  await settle();

  emit("file-drop", { paths: ["/a"] });
  await waitFor(() => expect(chain.analyse).toHaveBeenCalled());
  emit("file-drop", { paths: ["/b"] });
  emit("file-drop", { paths: [] });
  await settle();
  expect(chain.import).toHaveBeenCalledTimes(1);
  await act(async () => analysing.resolve(ANALYSED));
  await waitFor(() => expect(chain.curate).toHaveBeenCalledTimes(1));
  // An empty drop starts nothing.
  emit("file-drop", { paths: [] });
  await settle();
  expect(chain.import).toHaveBeenCalledTimes(1);
});

test("progress is asked every 500 ms while analysing, and only then", async () => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  const chain = mockChain(1);
  const importing = deferred<IngestReport>();
  const analysing = deferred<AnalysisRunReport>();
  chain.import.mockReturnValue(importing.promise);
  chain.analyse.mockReturnValue(analysing.promise);
  render(<IngestView session={SESSION} onOpenEditor={() => {}} />);
  emit("file-drop", { paths: ["/a"] });
  await act(async () => vi.advanceTimersByTimeAsync(3 * PROGRESS_POLL_MS));
  expect(chain.progress).not.toHaveBeenCalled();

  await act(async () => importing.resolve(report()));
  await act(async () => vi.advanceTimersByTimeAsync(3 * PROGRESS_POLL_MS + 10));
  expect(chain.progress).toHaveBeenCalledTimes(3);

  await act(async () => analysing.resolve(ANALYSED));
  await act(async () => vi.advanceTimersByTimeAsync(4 * PROGRESS_POLL_MS));
  expect(chain.progress).toHaveBeenCalledTimes(3);
});

test("dragging follows the host's drag events; the dialogs start the chain with what was chosen", async () => {
  const chain = mockChain(0);
  const { container } = render(<IngestView session={SESSION} onOpenEditor={() => {}} />);
  await settle();
  emit("file-drag-enter", { x: 1, y: 2 });
  expect(container.querySelector(".lv-ingest--dragging")).not.toBeNull();
  emit("file-drag-over", { x: 3, y: 4 });
  expect(container.querySelector(".lv-ingest--dragging")).not.toBeNull();
  emit("file-drag-leave");
  expect(container.querySelector(".lv-ingest--dragging")).toBeNull();
  emit("file-drag-enter");
  emit("file-drop", { paths: ["/x"] });
  expect(container.querySelector(".lv-ingest--dragging")).toBeNull();
  await waitFor(() => expect(chain.curate).toHaveBeenCalledTimes(1));

  bridge.host.mockResolvedValueOnce(["/f/1.jpg", "/f/2.mp4"]);
  await userEvent.click(screen.getByRole("button", { name: "Importar archivos" }));
  await waitFor(() =>
    expect(chain.import).toHaveBeenLastCalledWith(["/f/1.jpg", "/f/2.mp4"], SESSION.id, true),
  );
  const [operation, args] = bridge.host.mock.calls[0];
  expect(operation).toBe("dialog.open");
  expect(args).toMatchObject({ title: "Elige tus fotos y videos", multiple: true });

  bridge.host.mockResolvedValueOnce("/media/tarjeta");
  await userEvent.click(await screen.findByRole("button", { name: "Importar carpeta" }));
  await waitFor(() => expect(chain.import).toHaveBeenLastCalledWith(["/media/tarjeta"], SESSION.id, true));
  expect(bridge.host.mock.calls[1][1]).toMatchObject({
    title: "Elige la tarjeta o carpeta con tus fotos y videos",
    directory: true,
  });

  // Cancelling a dialog starts nothing.
  bridge.host.mockResolvedValueOnce(null);
  await userEvent.click(await screen.findByRole("button", { name: "Importar archivos" }));
  await settle();
  expect(chain.import).toHaveBeenCalledTimes(3);
});

test("a project with media shows its results, remounted after each run; a removal asks for the media again", async () => {
  const chain = mockChain(2);
  render(<IngestView session={SESSION} onOpenEditor={() => {}} />);
  expect((await screen.findByTestId("results")).textContent).toBe(SESSION.id);
  expect(results.mounts).toBe(1);
  expect(chain.metrics).toHaveBeenCalledTimes(1);

  chain.metrics.mockResolvedValue(metricsWith(0));
  act(() => results.onChanged!());
  await waitFor(() => expect(chain.metrics).toHaveBeenCalledTimes(2));
  await waitFor(() => expect(screen.queryByTestId("results")).toBeNull());
  expect(screen.getByText("Arrastra aquí tus fotos y videos")).toBeTruthy();

  chain.metrics.mockResolvedValue(metricsWith(3));
  emit("file-drop", { paths: ["/a"] });
  await waitFor(() => expect(chain.curate).toHaveBeenCalledTimes(1));
  await screen.findByTestId("results");
  expect(results.mounts).toBe(2);
});
