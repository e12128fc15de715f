import { act, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { AssetRecord, MediaMetadata, Session, VideoFrame, VideoMark } from "@lumivane/shared-types";
import { ipc } from "../../ipc";
import { installFakeBridge, removeFakeBridge } from "../../ipc/testBridge";
import { deferred } from "../../ipc/testFixtures";
import {
  FFMPEG_ADVICE,
  clock,
  cssFilter,
  exportLabel,
  lookEditText,
  parseSavedLook,
  presetLook,
} from "./looks";
import { FRAME_WAIT_MS, LOOK_SAVE_WAIT_MS, VideoView } from "./VideoView";

configure({ asyncUtilTimeout: 5000 });
vi.setConfig({ testTimeout: 20_000 });

const SESSION: Session = {
  id: "aaaaaaaa-0000-4000-8000-000000000001",
  ownerId: null,
  catalogId: "cccccccc-0000-4000-8000-000000000001",
  name: "Boda",
  status: "DRAFT",
  createdAt: "2026-09-10T14:00:00+00:00",
  updatedAt: "2026-09-10T14:00:00+00:00",
  pipelineVersion: "1",
  appVersion: "0.1.1",
};

function video(id: string, fileName: string): AssetRecord {
  return {
    id,
    catalogId: SESSION.catalogId as string,
    sourcePath: `/videos/${fileName}`,
    fileName,
    kind: "VIDEO",
    byteSize: 1000,
    contentHash: "a".repeat(64),
    modifiedAt: null,
    indexedAt: "2026-09-10T14:00:00+00:00",
    metadata: null,
    still: null,
  };
}

const FIRST = video("11111111-0000-4000-8000-000000000001", "Boda.mp4");
const SECOND = video("11111111-0000-4000-8000-000000000002", "Fiesta.mov");

const PROBE: MediaMetadata = {
  container: "mov,mp4",
  durationSeconds: 72.5,
  video: { codec: "h264", width: 1920, height: 1080, frameRate: 29.97, pixelFormat: "yuv420p" },
  audioStreamCount: 1,
};

function mark(id: string, startMs: number, endMs: number | null): VideoMark {
  return {
    id,
    assetId: FIRST.id,
    kind: endMs === null ? "FRAME" : "RANGE",
    startMs,
    endMs,
    label: "",
    createdAt: "2026-09-10T14:00:00+00:00",
  };
}

const toolchainFailure = { code: "MEDIA_TOOLCHAIN", message: "No se pudo leer este video." };

function mockScreen(options: { marks?: VideoMark[]; edit?: string | null; playback?: "ok" | "fail" } = {}) {
  return {
    list: vi.spyOn(ipc, "videoList").mockResolvedValue([FIRST, SECOND]),
    probe: vi.spyOn(ipc, "videoProbe").mockResolvedValue(PROBE),
    marks: vi.spyOn(ipc, "videoMarks").mockResolvedValue(options.marks ?? []),
    playback:
      options.playback === "fail"
        ? vi.spyOn(ipc, "videoPlaybackPath").mockRejectedValue({ code: "INVALID_INPUT", message: "x" })
        : vi.spyOn(ipc, "videoPlaybackPath").mockImplementation((id) => Promise.resolve(`/videos/${id}.mp4`)),
    editGet: vi.spyOn(ipc, "editGet").mockResolvedValue(options.edit ?? null),
    editSave: vi.spyOn(ipc, "editSave").mockResolvedValue(undefined),
    frame: vi.spyOn(ipc, "videoFrame"),
    markAdd: vi.spyOn(ipc, "videoMarkAdd"),
    exportCall: vi.spyOn(ipc, "videoExport"),
  };
}

async function openFirst() {
  await userEvent.click(await screen.findByRole("button", { name: "Boda.mp4" }));
  await screen.findByText("Reproducir y elegir momentos");
}

beforeEach(() => {
  installFakeBridge();
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
  removeFakeBridge();
});

test("pure helpers: clock, CSS filter, saved looks and the export label", () => {
  expect(clock(65250)).toBe("1:05.250");
  expect(clock(-3)).toBe("0:00.000");
  expect(clock(3_600_000 * 2 + 1.6)).toBe("120:00.002");
  expect(cssFilter(presetLook("natural"))).toBe("brightness(1) contrast(1) saturate(1)");
  expect(cssFilter(presetLook("bn"))).toBe("brightness(1) contrast(1.25) saturate(1) grayscale(1)");
  expect(cssFilter({ ...presetLook("natural"), warmth: 0.5 })).toBe(
    "brightness(1) contrast(1) saturate(1) sepia(0.175) hue-rotate(-6deg)",
  );
  expect(cssFilter({ ...presetLook("natural"), warmth: -0.5 })).toBe(
    "brightness(1) contrast(1) saturate(1) hue-rotate(9deg)",
  );
  const text = lookEditText(presetLook("lenta"), "lenta");
  expect(Object.keys(JSON.parse(text) as object)).toEqual(["kind", "look", "lookId"]);
  expect(parseSavedLook(text)).toEqual({ look: presetLook("lenta"), lookId: "lenta" });
  expect(parseSavedLook('{"kind":"video-look","look":{"speed":2}}')).toEqual({
    look: presetLook("rapida"),
    lookId: "natural",
  });
  for (const other of [null, "{", "[]", '{"kind":"photo","look":{}}', '{"kind":"video-look"}']) {
    expect(parseSavedLook(other)).toBeNull();
  }
  expect(exportLabel(1, false)).toBe("Exportar 1 marca");
  expect(exportLabel(2, false)).toBe("Exportar 2 marcas");
  expect(exportLabel(0, false)).toBe("Exportar 0 marcas");
  expect(exportLabel(2, true)).toBe("Exportando…");
});

test("a project without videos shows only the empty screen", async () => {
  vi.spyOn(ipc, "videoList").mockResolvedValue([]);
  const goIngest = vi.fn();
  render(<VideoView session={SESSION} onGoIngest={goIngest} />);
  expect(screen.getByText("Buscando videos en este proyecto…")).toBeTruthy();
  expect(await screen.findByText("Este proyecto no tiene videos")).toBeTruthy();
  expect(screen.queryByText("Tus videos")).toBeNull();
  await userEvent.click(screen.getByRole("button", { name: "Ir a Importar" }));
  expect(goIngest).toHaveBeenCalled();
});

test("frames: one request 160 ms after the last move, and a stale answer never replaces a newer frame", async () => {
  const mocks = mockScreen({ playback: "fail" });
  const answers = new Map<number, ReturnType<typeof deferred<VideoFrame>>>();
  mocks.frame.mockImplementation((_id, positionMs) => {
    const answer = deferred<VideoFrame>();
    answers.set(positionMs, answer);
    return answer.promise;
  });
  render(<VideoView session={SESSION} />);
  await openFirst();
  expect(screen.getByText("No se pudo preparar la reproducción; usa la vista por fotogramas.")).toBeTruthy();
  await waitFor(() => expect(mocks.frame).toHaveBeenCalledTimes(1));
  expect(mocks.frame).toHaveBeenLastCalledWith(FIRST.id, 0);

  vi.useFakeTimers();
  const slider = screen.getByRole("slider", { name: "Posición en el video" });
  expect(slider.getAttribute("max")).toBe("72499");
  for (const value of ["1000", "2000", "3000"]) {
    fireEvent.change(slider, { target: { value } });
    act(() => vi.advanceTimersByTime(FRAME_WAIT_MS - 60));
  }
  expect(mocks.frame).toHaveBeenCalledTimes(1);
  act(() => vi.advanceTimersByTime(60));
  expect(mocks.frame).toHaveBeenCalledTimes(2);
  expect(mocks.frame).toHaveBeenLastCalledWith(FIRST.id, 3000);
  vi.useRealTimers();

  // The newer answer arrives first; the older one, arriving later, is dropped.
  await act(async () =>
    answers.get(3000)?.resolve({ positionMs: 3000, dataUrl: "data:image/jpeg;base64,NEW" }),
  );
  await act(async () => answers.get(0)?.resolve({ positionMs: 0, dataUrl: "data:image/jpeg;base64,OLD" }));
  const img = screen.getByRole("img");
  expect(img.getAttribute("src")).toBe("data:image/jpeg;base64,NEW");
  expect(img.getAttribute("alt")).toBe("Fotograma de Boda.mp4 en 0:03.000");
});

test("a MEDIA_TOOLCHAIN failure shows the FFmpeg advice", async () => {
  const mocks = mockScreen();
  mocks.probe.mockRejectedValue(toolchainFailure);
  render(<VideoView session={SESSION} />);
  await userEvent.click(await screen.findByRole("button", { name: "Boda.mp4" }));
  expect(await screen.findByText(FFMPEG_ADVICE)).toBeTruthy();
  expect(mocks.playback).not.toHaveBeenCalled();
  expect(screen.queryByText(toolchainFailure.message)).toBeNull();
});

test("Cámara lenta plays at half speed at once, is saved 600 ms later and comes back on reopening", async () => {
  const mocks = mockScreen();
  render(<VideoView session={SESSION} />);
  await openFirst();
  const player = document.querySelector("video") as HTMLVideoElement;
  expect(player.getAttribute("src")).toBe(
    `http://127.0.0.1:1/media?path=${encodeURIComponent(`/videos/${FIRST.id}.mp4`)}`,
  );

  vi.useFakeTimers();
  fireEvent.click(screen.getByRole("button", { name: "Cámara lenta" }));
  expect(player.playbackRate).toBe(0.5);
  act(() => vi.advanceTimersByTime(LOOK_SAVE_WAIT_MS - 1));
  expect(mocks.editSave).not.toHaveBeenCalled();
  act(() => vi.advanceTimersByTime(1));
  expect(mocks.editSave).toHaveBeenCalledTimes(1);
  expect(mocks.editSave).toHaveBeenCalledWith(FIRST.id, lookEditText(presetLook("lenta"), "lenta"));
  vi.useRealTimers();

  // Reopening the video restores the stored look as the pressed preset.
  mocks.editGet.mockResolvedValue(lookEditText(presetLook("lenta"), "lenta"));
  await userEvent.click(screen.getByRole("button", { name: "Fiesta.mov" }));
  await userEvent.click(screen.getByRole("button", { name: "Boda.mp4" }));
  await waitFor(() =>
    expect(screen.getByRole("button", { name: "Cámara lenta" }).getAttribute("aria-pressed")).toBe("true"),
  );
  expect(screen.getByRole("button", { name: "Natural" }).getAttribute("aria-pressed")).toBe("false");
});

test("the range end is disabled at or before its start and saves a range after it", async () => {
  const mocks = mockScreen({ playback: "fail" });
  mocks.frame.mockResolvedValue({ positionMs: 0, dataUrl: "data:image/jpeg;base64,AA==" });
  mocks.markAdd.mockImplementation((_id, kind, startMs, endMs) =>
    Promise.resolve(mark(`m-${startMs}`, startMs, kind === "RANGE" ? endMs : null)),
  );
  render(<VideoView session={SESSION} />);
  await openFirst();
  const end = () => screen.getByRole("button", { name: "Fin del tramo y guardar" }) as HTMLButtonElement;
  expect(end().disabled).toBe(true);

  await userEvent.click(screen.getByRole("button", { name: "+5 s" }));
  await userEvent.click(screen.getByRole("button", { name: "Inicio del tramo" }));
  expect(screen.getByRole("button", { name: "Inicio del tramo (0:05.000)" })).toBeTruthy();
  expect(end().disabled).toBe(true);
  await userEvent.click(screen.getByRole("button", { name: "−1 s" }));
  expect(end().disabled).toBe(true);
  await userEvent.click(screen.getByRole("button", { name: "+1 s" }));
  await userEvent.click(screen.getByRole("button", { name: "+0,1 s" }));
  expect(end().disabled).toBe(false);
  await userEvent.click(end());
  expect(mocks.markAdd).toHaveBeenCalledWith(FIRST.id, "RANGE", 5000, 5100, "");
  expect(await screen.findByText("0:05.000 → 0:05.100")).toBeTruthy();
  expect(screen.getByRole("button", { name: "Inicio del tramo" })).toBeTruthy();
});

test("the export button counts marks, refuses a destination of spaces and shows the report", async () => {
  const mocks = mockScreen({ marks: [mark("m1", 1000, null)] });
  mocks.exportCall.mockResolvedValue({
    assetId: FIRST.id,
    items: [
      {
        markId: "m1",
        kind: "FRAME",
        fileName: "Boda_frame-00h00m01s000.jpg",
        ok: true,
        error: null,
        verifiedDurationMs: null,
        byteSize: 10,
      },
      {
        markId: "m2",
        kind: "RANGE",
        fileName: "Boda_clip-00h00m02s000-00h00m04s000.mp4",
        ok: true,
        error: null,
        verifiedDurationMs: 2000,
        byteSize: 10,
      },
    ],
    succeeded: 2,
    failed: 0,
    planFile: "Boda_lumivane-video-plan.json",
  });
  mocks.markAdd.mockResolvedValue(mark("m2", 2000, 4000));
  render(<VideoView session={SESSION} />);
  await openFirst();
  const button = () => screen.getByRole("button", { name: /^Exportar \d/ }) as HTMLButtonElement;
  expect(button().textContent).toBe("Exportar 1 marca");
  const field = screen.getByRole("textbox", { name: "Carpeta de destino" });
  expect(field.getAttribute("placeholder")).toBe(
    "Elige una carpeta con «Examinar…», por ejemplo ~/Entregas/Clips",
  );
  await userEvent.type(field, "   ");
  expect(button().disabled).toBe(true);

  await userEvent.click(screen.getByRole("button", { name: "Marcar este momento" }));
  await waitFor(() => expect(button().textContent).toBe("Exportar 2 marcas"));
  await userEvent.type(field, "/home/ana/Entregas  ");
  expect(button().disabled).toBe(false);
  await userEvent.click(button());
  expect(mocks.exportCall).toHaveBeenCalledWith(FIRST.id, "/home/ana/Entregas", presetLook("natural"));
  expect(
    await screen.findByText("2 archivo(s) escritos, 0 con error — plan: Boda_lumivane-video-plan.json."),
  ).toBeTruthy();
  expect(screen.getByText("duración verificada: 0:02.000")).toBeTruthy();
});
