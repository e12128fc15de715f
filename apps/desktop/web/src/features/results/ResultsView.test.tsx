import { act, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type {
  AssetRecord,
  CuratedItem,
  CurationReport,
  ReviewItem,
  Session,
  Verdict,
} from "@lumivane/shared-types";
import { ipc } from "../../ipc";
import { installFakeBridge, removeFakeBridge } from "../../ipc/testBridge";
import { deferred } from "../../ipc/testFixtures";
import type { StudioViewProps } from "../studio/StudioView";
import { CAROUSEL_MS, DEEPEN_POLL_MS, ResultsView, ZIP_POLL_MS } from "./ResultsView";
import { badgesOf, firstTab, stemOf, zipDoneText } from "./derive";

configure({ asyncUtilTimeout: 5000 });
vi.setConfig({ testTimeout: 20_000 });

// The studio is another part of the program: a stand-in records what it is given.
const studio = vi.hoisted(() => ({ last: null as StudioViewProps | null }));
vi.mock("../studio/StudioView", () => ({
  StudioView: (props: StudioViewProps) => {
    studio.last = props;
    return (
      <div role="dialog" aria-label="Estudio">
        {props.startId}
      </div>
    );
  },
}));

const SESSION: Session = {
  id: "aaaaaaaa-0000-4000-8000-000000000001",
  ownerId: null,
  catalogId: "cccccccc-0000-4000-8000-000000000001",
  name: "Boda 1/2",
  status: "REVIEWING",
  createdAt: "2026-09-10T14:00:00+00:00",
  updatedAt: "2026-09-10T14:00:00+00:00",
  pipelineVersion: "1",
  appVersion: "0.1.1",
};

function asset(name: string, kind: AssetRecord["kind"] = "IMAGE"): AssetRecord {
  return {
    id: `id-${name}`,
    catalogId: SESSION.catalogId!,
    sourcePath: `/card/${name}`,
    fileName: name,
    kind,
    byteSize: 10,
    contentHash: "a".repeat(64),
    modifiedAt: null,
    indexedAt: "2026-09-10T14:00:00+00:00",
    metadata:
      kind === "VIDEO" ? { container: "mov", durationSeconds: 12.6, video: null, audioStreamCount: 1 } : null,
    still: null,
  };
}

function review(name: string, score: number | null, verdict: Verdict | null = null, deep = true): ReviewItem {
  return {
    asset: asset(name),
    signals: {
      sharpness: 0.8,
      sharpnessRaw: 0.8,
      meanLuma: 0.45,
      clippedHighlights: 0,
      clippedShadows: 0,
      contrast: 0.3,
      perceptualHash: "0000000000000000",
      ...(deep
        ? {
            detail: {
              faces: [],
              eyesClosed: 0,
              eyesChecked: 0,
              motionBlur: 0,
              noise: 0,
              colorCast: 0,
              peakSharpness: 0.8,
              faceCut: false,
              facesChecked: true,
            },
          }
        : {}),
    },
    score:
      score === null
        ? null
        : {
            assetId: `id-${name}`,
            sessionId: SESSION.id,
            value: score,
            components: { sharpness: 0.8, exposure: 1, contrast: 0.3 },
            recommended: true,
            reasons: [],
            scorerVersion: "2",
            scoredAt: "2026-09-10T14:00:00+00:00",
          },
    verdict,
  };
}

function curated(name: string, facts: Partial<CuratedItem>): CuratedItem {
  return {
    assetId: `id-${name}`,
    bucket: "GOOD",
    groupId: null,
    isGroupBest: false,
    issues: [],
    betterThanMe: null,
    exactCopy: false,
    note: `nota de ${name}`,
    ...facts,
  };
}

function reportOf(items: CuratedItem[], groups: CurationReport["groups"] = []): CurationReport {
  const count = (bucket: CuratedItem["bucket"]) => items.filter((i) => i.bucket === bucket).length;
  return {
    items,
    groups,
    good: count("GOOD"),
    repeated: count("REPEATED"),
    problems: count("PROBLEM"),
    unanalysed: 0,
  };
}

// good.jpg GOOD; copy.jpg REPEATED of good.jpg but kept; dark.jpg PROBLEM; gone.jpg GOOD but rejected;
// new.jpg not analysed.
const ITEMS = [
  review("good.jpg", 0.9),
  review("copy.jpg", 0.8, "ACCEPTED"),
  review("gone.jpg", 0.7, "REJECTED"),
  review("dark.jpg", 0.3),
  review("new.jpg", null),
];
const REPORT = reportOf(
  [
    curated("good.jpg", { groupId: 1, isGroupBest: true, note: "La mejor de 2 tomas parecidas." }),
    curated("copy.jpg", { bucket: "REPEATED", groupId: 1, betterThanMe: "id-good.jpg" }),
    curated("gone.jpg", {}),
    curated("dark.jpg", { bucket: "PROBLEM", issues: ["UNDEREXPOSED", "BLURRY"] }),
  ],
  [
    {
      id: 1,
      members: ["id-good.jpg", "id-copy.jpg"],
      best: "id-good.jpg",
      allIdentical: false,
      allFaulty: false,
    },
  ],
);

let bridge: ReturnType<typeof installFakeBridge>;

function mockClient(
  items: ReviewItem[] = ITEMS,
  report: CurationReport = REPORT,
  videos: AssetRecord[] = [],
) {
  return {
    curate: vi.spyOn(ipc, "sessionCurate").mockResolvedValue(report),
    review: vi.spyOn(ipc, "sessionReview").mockResolvedValue(items),
    videos: vi.spyOn(ipc, "videoList").mockResolvedValue(videos),
    best: vi.spyOn(ipc, "sessionBestGet").mockRejectedValue({
      code: "INTERNAL",
      message: "the command session_best_get is not available in this build",
    }),
    decide: vi.spyOn(ipc, "sessionDecide"),
    remove: vi.spyOn(ipc, "sessionRemoveAssets").mockResolvedValue(1),
    zip: vi.spyOn(ipc, "sessionExportZip"),
    zipProgress: vi
      .spyOn(ipc, "sessionExportZipProgress")
      .mockResolvedValue({ running: true, done: 1, total: 3 }),
    analyse: vi.spyOn(ipc, "sessionAnalyse"),
    analyseProgress: vi.spyOn(ipc, "sessionAnalyseProgress").mockResolvedValue({ done: 0, total: 0 }),
    cancel: vi.spyOn(ipc, "taskCancel").mockResolvedValue(undefined),
  };
}

function show(props: Partial<Parameters<typeof ResultsView>[0]> = {}) {
  return render(<ResultsView session={SESSION} onChanged={() => {}} onOpenEditor={() => {}} {...props} />);
}

function tab(label: string) {
  return screen.getByRole("tab", { name: new RegExp(`^${label}`) });
}

function card(name: string): HTMLElement {
  return document.querySelector(`[data-asset="id-${name}"]`) as HTMLElement;
}

// With the clock held still: lets pending promises (the mocked commands) settle, then moves time on.
async function advance(ms = 0) {
  await act(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
    await vi.advanceTimersByTimeAsync(ms);
    for (let i = 0; i < 10; i++) await Promise.resolve();
  });
}

function click(element: HTMLElement) {
  act(() => {
    fireEvent.click(element);
  });
}

function cardNames(): string[] {
  return [...document.querySelectorAll("[data-asset]")].map((el) => el.getAttribute("data-asset")!.slice(3));
}

beforeEach(() => {
  bridge = installFakeBridge();
  studio.last = null;
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
  removeFakeBridge();
});

test("pure helpers: file stems, the done text, the first tab and the badges", () => {
  expect(stemOf("Boda 1/2")).toBe("Boda 1_2");
  expect(stemOf('  a\\b:c*d?e"f<g>h|i  ')).toBe("a_b_c_d_e_f_g_h_i");
  expect(stemOf("   ")).toBe("proyecto");
  expect(zipDoneText(3, 5_242_880)).toBe("Listo: 3 archivos, 5.0 MB. ");
  const counts = (good: number, repeated: number, problems: number) => ({
    ...reportOf([]),
    good,
    repeated,
    problems,
  });
  expect(firstTab(counts(1, 1, 1), 1)).toBe("bien");
  expect(firstTab(counts(0, 1, 1), 1)).toBe("repetidas");
  expect(firstTab(counts(0, 0, 1), 1)).toBe("problemas");
  expect(firstTab(counts(0, 0, 0), 1)).toBe("videos");
  expect(firstTab(counts(0, 0, 0), 0)).toBe("todas");
  const labels = (item: CuratedItem | undefined, verdict: Verdict | null, onCard: boolean) =>
    badgesOf(item, verdict, onCard).map((b) => `${b.label}/${b.tone}`);
  expect(labels(curated("a", { isGroupBest: true }), null, true)).toEqual(["★ Mejor de su grupo/ok"]);
  expect(labels(curated("a", {}), "ACCEPTED", true)).toEqual(["Buena/ok"]);
  expect(labels(curated("a", { bucket: "REPEATED", exactCopy: true }), "ACCEPTED", true)).toEqual([
    "Copia idéntica/warn",
    "Conservada/ok",
  ]);
  expect(labels(curated("a", { bucket: "REPEATED", exactCopy: true }), "ACCEPTED", false)).toEqual([
    "Copia idéntica/warn",
  ]);
  expect(
    labels(curated("a", { bucket: "PROBLEM", issues: ["MISSED_FOCUS", "EYES_CLOSED"] }), null, true),
  ).toEqual(["Enfoque fuera del rostro/danger", "Ojos cerrados/danger"]);
  expect(labels(undefined, "ACCEPTED", true)).toEqual([]);
});

test("curation runs first, then review and videos; the lists follow buckets and verdicts", async () => {
  const client = mockClient();
  let curated = false;
  client.curate.mockImplementation(async () => {
    curated = true;
    return REPORT;
  });
  client.review.mockImplementation(async () => {
    expect(curated).toBe(true);
    return ITEMS;
  });
  show();
  expect(screen.getByText("Leyendo el proyecto…")).toBeTruthy();
  await waitFor(() => expect(tab("Está bien").getAttribute("aria-selected")).toBe("true"));
  expect(screen.queryByRole("tab", { name: /^Las mejores/ })).toBeNull();
  expect(screen.getAllByRole("tab").map((t) => t.textContent)).toEqual([
    "Está bien 2",
    "Repetidas 1",
    "Está mal 1",
    "Videos 0",
    "Todas 5",
  ]);
  // Kept repeat joins the good list, by score; the rejected good photo leaves it.
  expect(cardNames()).toEqual(["good.jpg", "copy.jpg"]);
  expect(within(card("copy.jpg")).getByText("Repetida")).toBeTruthy();
  expect(within(card("copy.jpg")).getByText("Conservada")).toBeTruthy();
  expect(within(card("copy.jpg")).getByText("80%")).toBeTruthy();
  expect(within(card("good.jpg")).getByText("★ Mejor de su grupo")).toBeTruthy();
  expect(screen.getByText("Está bien (2)")).toBeTruthy();

  await userEvent.click(tab("Repetidas"));
  expect(cardNames()).toEqual(["good.jpg", "copy.jpg"]);
  expect(screen.getByText("Grupo 1 · 2 tomas del mismo momento")).toBeTruthy();
  expect(within(card("copy.jpg")).getByText("Conservada", { selector: "span" })).toBeTruthy();

  await userEvent.click(tab("Está mal"));
  expect(screen.getByText("Está mal (1)")).toBeTruthy();
  expect(within(card("dark.jpg")).getByText("Subexpuesta")).toBeTruthy();
  expect(within(card("dark.jpg")).getByText("Borrosa")).toBeTruthy();

  await userEvent.click(tab("Todas"));
  expect(screen.getByText("Todas (5)")).toBeTruthy();
  expect(cardNames()).toEqual(["good.jpg", "copy.jpg", "gone.jpg", "dark.jpg", "new.jpg"]);
  expect(within(card("new.jpg")).getByText("Sin analizar todavía")).toBeTruthy();
  expect(within(card("new.jpg")).queryByText(/%$/)).toBeNull();

  await userEvent.click(tab("Videos"));
  expect(screen.getByText("Este proyecto no tiene videos.")).toBeTruthy();
  expect(screen.queryByRole("alert")).toBeNull();
});

test("a project of videos only opens on Videos even when the list command fails later", async () => {
  const client = mockClient([], reportOf([]), [asset("clip.mov", "VIDEO")]);
  show();
  await waitFor(() => expect(tab("Videos").getAttribute("aria-selected")).toBe("true"));
  expect(screen.getByText("Videos (1)")).toBeTruthy();
  expect(screen.getByTitle("clip.mov")).toBeTruthy();
  expect(screen.getByText("13 s")).toBeTruthy();
  await userEvent.click(screen.getByRole("button", { name: "Eliminar" }));
  await waitFor(() => expect(screen.getByText("Este proyecto no tiene videos.")).toBeTruthy());
  expect(client.remove).toHaveBeenCalledWith(SESSION.id, ["id-clip.mov"]);
});

test("without the video list in this build the screen still loads, on Todas when nothing is analysed", async () => {
  const client = mockClient([review("new.jpg", null)], { ...reportOf([]), unanalysed: 1 });
  client.videos.mockRejectedValue({
    code: "INTERNAL",
    message: "the command video_list is not available in this build",
  });
  show();
  await waitFor(() => expect(tab("Todas").getAttribute("aria-selected")).toBe("true"));
  expect(screen.queryByRole("alert")).toBeNull();
  expect(tab("Videos").textContent).toBe("Videos 0");
});

test("keeping changes the verdict in place without a reload; a failure shows its text", async () => {
  const client = mockClient();
  client.decide.mockImplementation(async (sessionId, assetId, verdict) => ({
    assetId,
    sessionId,
    verdict,
    recommended: false,
    scoreAtDecision: 0.3,
    scorerVersion: "2",
    decidedAt: "2026-09-10T15:00:00+00:00",
  }));
  show();
  await waitFor(() => expect(tab("Está mal")).toBeTruthy());
  await userEvent.click(tab("Está mal"));
  await userEvent.click(within(card("dark.jpg")).getByRole("button", { name: "Conservar" }));
  expect(client.decide).toHaveBeenLastCalledWith(SESSION.id, "id-dark.jpg", "ACCEPTED");
  const kept = await within(card("dark.jpg")).findByRole("button", { name: "Conservada" });
  expect(kept.getAttribute("aria-pressed")).toBe("true");
  expect(tab("Está bien").textContent).toBe("Está bien 3");
  expect(client.review).toHaveBeenCalledTimes(1);

  await userEvent.click(kept);
  expect(client.decide).toHaveBeenLastCalledWith(SESSION.id, "id-dark.jpg", "UNDECIDED");
  await within(card("dark.jpg")).findByRole("button", { name: "Conservar" });

  client.decide.mockRejectedValueOnce({ code: "INVALID_INPUT", message: "Ese archivo no está disponible." });
  await userEvent.click(within(card("dark.jpg")).getByRole("button", { name: "Conservar" }));
  expect((await screen.findByRole("alert")).textContent).toBe("Ese archivo no está disponible.");
});

test("removing re-curates without re-reading, closes the studio on it and numbers groups without gaps", async () => {
  const items = [review("a.jpg", 0.9), review("b.jpg", 0.8), review("c.jpg", 0.7), review("d.jpg", 0.6)];
  const groups = [
    { id: 1, members: ["id-a.jpg", "id-b.jpg"], best: "id-a.jpg", allIdentical: false, allFaulty: false },
    { id: 2, members: ["id-c.jpg", "id-d.jpg"], best: "id-d.jpg", allIdentical: false, allFaulty: false },
  ];
  const report = reportOf(
    [
      curated("a.jpg", { groupId: 1, isGroupBest: true }),
      curated("b.jpg", { bucket: "REPEATED", groupId: 1 }),
      curated("c.jpg", { bucket: "REPEATED", groupId: 2 }),
      curated("d.jpg", { groupId: 2, isGroupBest: true }),
    ],
    groups,
  );
  const client = mockClient(items, report);
  const onChanged = vi.fn();
  show({ onChanged });
  await waitFor(() => expect(tab("Repetidas")).toBeTruthy());
  await userEvent.click(tab("Repetidas"));
  // The best comes first in its group.
  expect(cardNames()).toEqual(["a.jpg", "b.jpg", "d.jpg", "c.jpg"]);
  expect(card("d.jpg").className).toContain("lv-card--marked");

  await userEvent.click(within(card("a.jpg")).getByRole("button", { name: /^Abrir/ }));
  expect(screen.getByRole("dialog").textContent).toBe("id-a.jpg");
  // The studio works on the repeats list, with notes and badges but no "Conservada".
  expect(studio.last!.items.map((i) => i.asset.fileName)).toEqual(["b.jpg", "c.jpg"]);
  expect(studio.last!.items[0].badges).toEqual([{ label: "Repetida", tone: "warn" }]);
  expect(studio.last!.sessionId).toBe(SESSION.id);

  // The next curation no longer lists group 1's photos among the review items.
  client.curate.mockResolvedValue(report);
  await act(async () => studio.last!.onRemove!("id-a.jpg"));
  await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  await userEvent.click(within(card("b.jpg")).getByRole("button", { name: "Eliminar" }));
  await waitFor(() => expect(card("b.jpg")).toBeNull());
  expect(screen.getByText("Grupo 1 · 2 tomas del mismo momento")).toBeTruthy();
  expect(screen.queryByText(/^Grupo 2/)).toBeNull();
  expect(cardNames()).toEqual(["d.jpg", "c.jpg"]);
  expect(client.curate).toHaveBeenCalledTimes(3);
  expect(client.review).toHaveBeenCalledTimes(1);
  expect(onChanged).toHaveBeenCalledTimes(2);
});

test("the carousel steps every 5,000 ms on the good tab, and not with one photo", async () => {
  vi.useFakeTimers();
  const three = [review("a.jpg", 0.9), review("b.jpg", 0.8), review("c.jpg", 0.7)];
  mockClient(three, reportOf([curated("a.jpg", {}), curated("b.jpg", {}), curated("c.jpg", {})]));
  const { unmount } = show();
  await advance();
  expect(screen.getByText("Selección automática")).toBeTruthy();
  const name = () => document.querySelector(".lv-results__cover-name")!.textContent;
  expect(name()).toBe("a.jpg");
  await advance(CAROUSEL_MS - 1);
  expect(name()).toBe("a.jpg");
  await advance(1);
  expect(name()).toBe("b.jpg");
  await advance(2 * CAROUSEL_MS);
  expect(name()).toBe("a.jpg");
  click(screen.getByRole("button", { name: "Pausar" }));
  await advance(2 * CAROUSEL_MS);
  expect(name()).toBe("a.jpg");
  click(screen.getByRole("button", { name: "Anterior" }));
  expect(name()).toBe("c.jpg");
  click(screen.getByRole("button", { name: "Siguiente" }));
  expect(name()).toBe("a.jpg");
  click(screen.getByRole("button", { name: "Reproducir" }));
  // Not while the studio covers the carousel.
  click(screen.getAllByRole("button", { name: /^Abrir/ })[0]);
  await advance(2 * CAROUSEL_MS);
  expect(name()).toBe("a.jpg");
  unmount();

  vi.restoreAllMocks();
  mockClient([review("a.jpg", 0.9)], reportOf([curated("a.jpg", {})]));
  show();
  await advance();
  expect(screen.getByText("Selección automática")).toBeTruthy();
  await advance(3 * CAROUSEL_MS);
  expect(name()).toBe("a.jpg");
});

test("the ZIP flow: save dialog, 300 ms polls, the result and its folder", async () => {
  vi.useFakeTimers();
  const client = mockClient();
  const zipping = deferred<{ path: string; files: number; bytes: number }>();
  client.zip.mockReturnValue(zipping.promise);
  bridge.host.mockResolvedValueOnce("/tmp/Boda 1_2.zip");
  show();
  await advance();
  click(screen.getByRole("button", { name: "Exportar todo" }));
  await advance();
  expect(bridge.host).toHaveBeenCalledWith("dialog.save", {
    title: "Guardar las fotos",
    defaultPath: "Boda 1_2.zip",
    filters: [{ name: "Archivo ZIP", extensions: ["zip"] }],
  });
  expect(screen.getByText("Guardando el ZIP… 0 de 2")).toBeTruthy();
  expect(screen.getByRole("button", { name: "Exportar todo" })).toHaveProperty("disabled", true);
  expect(client.zip).toHaveBeenCalledWith(
    SESSION.id,
    ["id-good.jpg", "id-copy.jpg"],
    [],
    "/tmp/Boda 1_2.zip",
  );
  await advance(ZIP_POLL_MS - 1);
  expect(client.zipProgress).toHaveBeenCalledTimes(0);
  await advance(1);
  expect(client.zipProgress).toHaveBeenCalledTimes(1);
  expect(screen.getByText("Guardando el ZIP… 1 de 3")).toBeTruthy();
  await advance(ZIP_POLL_MS);
  expect(client.zipProgress).toHaveBeenCalledTimes(2);
  click(screen.getByRole("button", { name: "Cancelar" }));
  expect(client.cancel).toHaveBeenCalled();

  zipping.resolve({ path: "/tmp/Boda 1_2.zip", files: 3, bytes: 5_242_880 });
  await advance();
  expect(screen.getByText("Listo: 3 archivos, 5.0 MB.", { exact: false })).toBeTruthy();
  expect(screen.queryByText(/Guardando el ZIP/)).toBeNull();
  await advance(ZIP_POLL_MS * 3);
  expect(client.zipProgress).toHaveBeenCalledTimes(2);
  click(screen.getByRole("button", { name: "Mostrar en la carpeta" }));
  expect(bridge.host).toHaveBeenLastCalledWith("opener.revealItem", { path: "/tmp/Boda 1_2.zip" });

  // Selection exports the checked photos; the "not available" answer of this build shows in the notice.
  client.zip.mockRejectedValueOnce({
    code: "INTERNAL",
    message: "the command session_export_zip is not available in this build",
  });
  click(screen.getByRole("button", { name: "Seleccionar" }));
  click(screen.getByRole("checkbox", { name: "Seleccionar good.jpg" }));
  bridge.host.mockResolvedValueOnce("/tmp/sel.zip");
  click(screen.getByRole("button", { name: "Exportar selección (1)" }));
  await advance();
  expect(screen.getByRole("alert").textContent).toBe(
    "the command session_export_zip is not available in this build",
  );
  expect(client.zip).toHaveBeenLastCalledWith(SESSION.id, ["id-copy.jpg"], [], "/tmp/sel.zip");
  expect(screen.queryByText(/Guardando el ZIP/)).toBeNull();

  // A cancelled dialog does nothing.
  bridge.host.mockResolvedValueOnce(null);
  click(screen.getByRole("button", { name: "Exportar todo" }));
  await advance();
  expect(client.zip).toHaveBeenCalledTimes(2);
});

test("a blank project name saves as proyecto.zip", async () => {
  mockClient();
  bridge.host.mockResolvedValueOnce(null);
  render(<ResultsView session={{ ...SESSION, name: "   " }} onChanged={() => {}} onOpenEditor={() => {}} />);
  await waitFor(() => expect(screen.getByText("Está bien (2)")).toBeTruthy());
  await userEvent.click(screen.getByRole("button", { name: "Exportar todo" }));
  expect(bridge.host.mock.calls[0][1]).toMatchObject({ defaultPath: "proyecto.zip" });
});

test("photos measured without the detail can be re-measured, with 500 ms polls and a reload", async () => {
  vi.useFakeTimers();
  const shallow = [review("a.jpg", 0.9, null, false), review("b.jpg", 0.8, null, false)];
  const client = mockClient(shallow, reportOf([curated("a.jpg", {}), curated("b.jpg", {})]));
  const analysing = deferred<never>();
  client.analyse.mockReturnValue(analysing.promise);
  client.analyseProgress
    .mockResolvedValueOnce({ done: 0, total: 0 })
    .mockResolvedValue({ done: 1, total: 2 });
  show();
  await advance();
  expect(screen.getByText(/fotos se analizaron antes/).textContent).toBe(
    "2 fotos se analizaron antes de la revisión a fondo: rostros, ojos cerrados, enfoque en el rostro, movimiento y grano. Revisarlas ahora, en este equipo",
  );
  click(screen.getByRole("button", { name: "Revisarlas ahora, en este equipo" }));
  expect(client.analyse).toHaveBeenCalledWith(SESSION.id);
  expect(
    screen.getByText("Revisando a fondo: 0 de 2 fotos (rostros, ojos, movimiento, grano)…"),
  ).toBeTruthy();
  await advance(DEEPEN_POLL_MS - 1);
  expect(client.analyseProgress).toHaveBeenCalledTimes(0);
  await advance(1);
  expect(client.analyseProgress).toHaveBeenCalledTimes(1);
  // A total of 0 is not taken.
  expect(
    screen.getByText("Revisando a fondo: 0 de 2 fotos (rostros, ojos, movimiento, grano)…"),
  ).toBeTruthy();
  await advance(DEEPEN_POLL_MS);
  expect(client.analyseProgress).toHaveBeenCalledTimes(2);
  expect(
    screen.getByText("Revisando a fondo: 1 de 2 fotos (rostros, ojos, movimiento, grano)…"),
  ).toBeTruthy();

  client.review.mockResolvedValue([review("a.jpg", 0.9), review("b.jpg", 0.8)]);
  analysing.resolve(undefined as never);
  await advance();
  expect(screen.queryByText(/Revisando a fondo|se analizaron antes/)).toBeNull();
  expect(client.review).toHaveBeenCalledTimes(2);
  await advance(DEEPEN_POLL_MS * 3);
  expect(client.analyseProgress).toHaveBeenCalledTimes(2);
});

test("a stored best selection adds Las mejores first, listing the picks still in the project", async () => {
  const client = mockClient();
  client.best.mockResolvedValue({
    requested: 2,
    picks: [
      {
        assetId: "id-dark.jpg",
        rank: 1,
        quality: 80,
        tier: "BEST",
        bucket: "PROBLEM",
        why: "",
        moment: 0,
        takenAt: null,
      },
      {
        assetId: "id-elsewhere.jpg",
        rank: 2,
        quality: 70,
        tier: "BEST",
        bucket: "GOOD",
        why: "",
        moment: 0,
        takenAt: null,
      },
    ],
    considered: 4,
    withAi: false,
    summary: "2 de 4",
    moments: [],
    coherent: true,
    byClock: false,
  });
  show();
  await waitFor(() => expect(screen.getAllByRole("tab")[0].textContent).toBe("Las mejores 1"));
  await userEvent.click(tab("Las mejores"));
  expect(cardNames()).toEqual(["dark.jpg"]);
  expect(screen.getByRole("button", { name: "Exportar estas" })).toHaveProperty("disabled", false);
});
