import { act, configure, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { StrictMode } from "react";
import type { AppInfo, ToolchainStatus } from "@lumivane/shared-types";
import { ipc } from "../../ipc";
import { formatBytes } from "../../lib/format";
import type { Environment, EnvironmentItem } from "../../ipc/types";
import { EnvironmentPanel } from "./EnvironmentPanel";
import { SettingsView, shortVersion } from "./SettingsView";

configure({ asyncUtilTimeout: 5000 });
vi.setConfig({ testTimeout: 20_000 });

const APP_INFO: AppInfo = {
  name: "Lumivane",
  tagline: "",
  vendor: "Rumaxel",
  identifier: "com.rumaxel.lumivane",
  version: "0.1.1",
  environment: "production",
  authConfigured: false,
  dataDir: "/home/ana/.local/share/com.rumaxel.lumivane",
};

const READY: ToolchainStatus = {
  provider: "system-ffmpeg",
  ffmpeg: {
    name: "ffmpeg",
    path: "/usr/bin/ffmpeg",
    version: "ffmpeg version 5.1.6-0+deb12u1 Copyright (c) 2000-2024 the FFmpeg developers",
    available: true,
  },
  ffprobe: { name: "ffprobe", path: "/usr/bin/ffprobe", version: "ffprobe version 5.1.6", available: true },
  ready: true,
};

function item(id: string, facts: Partial<EnvironmentItem> = {}): EnvironmentItem {
  return {
    id,
    label: id,
    purpose: `para ${id}`,
    ok: true,
    detail: "Disponible.",
    fixable: false,
    restart: false,
    ...facts,
  };
}

const MISSING: Environment = {
  ready: false,
  items: [
    item("ffmpeg", {
      label: "FFmpeg",
      ok: false,
      fixable: true,
      detail: "Falta. Lumivane puede instalarlo.",
    }),
    item("faces"),
    item("cloud", { ok: false, detail: "Esta copia no tiene configurado el servicio de Lumivane." }),
    item("session", { ok: false, detail: "Inicia sesión con Google para usar la IA." }),
  ],
};
const RESTART: Environment = {
  ...MISSING,
  items: [
    item("ffmpeg", { label: "FFmpeg", ok: false, restart: true, detail: "Ya está instalado." }),
    ...MISSING.items.slice(1),
  ],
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

async function settle() {
  await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
}

function toolRow(name: string): HTMLElement {
  const table = screen.getByRole("table", { name: "Herramientas externas de video" });
  return within(table).getByRole("row", { name: new RegExp(`^${name} `) });
}

function cells(row: HTMLElement): string[] {
  return [...row.querySelectorAll("td")].map((cell) => cell.textContent ?? "");
}

beforeEach(() => {
  vi.spyOn(ipc, "environmentCheck").mockResolvedValue(MISSING);
  vi.spyOn(ipc, "mediaToolchainStatus").mockResolvedValue(READY);
});

afterEach(() => {
  vi.restoreAllMocks();
});

test("shortVersion cuts FFmpeg's banner before its first Copyright", () => {
  expect(shortVersion("ffmpeg version 5.1.6 Copyright (c) 2000 Copyright x")).toBe("ffmpeg version 5.1.6");
  expect(shortVersion("ffprobe version 7")).toBe("ffprobe version 7");
  expect(shortVersion("Copyright first")).toBe("Copyright first");
});

test("tools ready: chips, the cut version, the paths; no warning below the table", async () => {
  render(<SettingsView appInfo={APP_INFO} />);
  expect(await screen.findByText("Listo para usar")).toBeTruthy();
  expect(screen.getByText("system-ffmpeg")).toBeTruthy();
  expect(cells(toolRow("ffmpeg"))).toEqual([
    "ffmpeg",
    "Encontrada",
    "ffmpeg version 5.1.6-0+deb12u1",
    "/usr/bin/ffmpeg",
  ]);
  expect(cells(toolRow("ffprobe"))).toEqual([
    "ffprobe",
    "Encontrada",
    "ffprobe version 5.1.6",
    "/usr/bin/ffprobe",
  ]);
  expect(screen.queryByText(/Usa «Instalar»/)).toBeNull();
});

test("a tool with a path but no version: No encontrada, a dash and the path; the warning shows", async () => {
  vi.mocked(ipc.mediaToolchainStatus).mockResolvedValue({
    ...READY,
    ffprobe: { name: "ffprobe", path: "/opt/ffprobe", version: null, available: false },
    ready: false,
  });
  render(<SettingsView appInfo={APP_INFO} />);
  expect(await screen.findByText("No disponible")).toBeTruthy();
  expect(cells(toolRow("ffprobe"))).toEqual(["ffprobe", "No encontrada", "—", "/opt/ffprobe"]);
  expect(screen.getByText(/Usa «Instalar» en «Entorno del equipo», arriba/)).toBeTruthy();
});

test("a failing status: the danger notice shows the message and the tools panel keeps checking", async () => {
  vi.mocked(ipc.mediaToolchainStatus).mockRejectedValue({
    code: "INTERNAL",
    message: "Lumivane no pudo completar la operación.",
  });
  render(<SettingsView appInfo={APP_INFO} />);
  expect((await screen.findByRole("alert")).textContent).toBe("Lumivane no pudo completar la operación.");
  expect(screen.getByText("Comprobando…")).toBeTruthy();
});

test("no AppInfo yet: account and installation panels read Cargando…, the rest works", async () => {
  render(<SettingsView appInfo={null} />);
  expect(screen.getAllByText("Cargando…")).toHaveLength(2);
  expect(await screen.findByText("Listo para usar")).toBeTruthy();
  expect(await screen.findByText("Falta algo")).toBeTruthy();
});

test("installation facts and the local-mode notice", async () => {
  render(<SettingsView appInfo={{ ...APP_INFO, environment: "development" }} />);
  const table = screen.getByRole("table", { name: "Datos de la aplicación" });
  const rows = [...table.querySelectorAll("tr")].map((row) => row.textContent);
  expect(rows).toEqual([
    "ProductoLumivane — Estudio de fotografía y video con IA",
    "EmpresaRumaxel",
    "Versión0.1.1",
    "Entornodevelopment",
    "Inicio de sesiónNo configurado",
    "Carpeta de datos/home/ana/.local/share/com.rumaxel.lumivane",
  ]);
  expect(within(table).getByText("development").closest(".lv-chip")?.className).toBe(
    "lv-chip lv-chip--accent",
  );
  expect(screen.getByText(/funciona en modo local/)).toBeTruthy();
  expect(screen.getByText("La sesión se guarda en el llavero del sistema, no en un archivo.")).toBeTruthy();
  await settle();
});

test("the clean-up shows Limpiando… while it runs, then the bytes that remain", async () => {
  const pending = deferred<number>();
  vi.spyOn(ipc, "previewCachePrune").mockReturnValue(pending.promise);
  render(<SettingsView appInfo={APP_INFO} />);
  await userEvent.click(screen.getByRole("button", { name: "Limpiar miniaturas que ya no se usan" }));
  const busy = screen.getByRole("button", { name: "Limpiando…" });
  expect((busy as HTMLButtonElement).disabled).toBe(true);
  await act(async () => pending.resolve(2048));
  expect(screen.getByText(`Las miniaturas guardadas ocupan ahora ${formatBytes(2048)}.`)).toBeTruthy();
  expect(
    (screen.getByRole("button", { name: "Limpiar miniaturas que ya no se usan" }) as HTMLButtonElement)
      .disabled,
  ).toBe(false);
});

describe("EnvironmentPanel", () => {
  test("one check after the panel is shown, none when it is gone before the event queue turns", async () => {
    const { unmount } = render(
      <StrictMode>
        <EnvironmentPanel />
      </StrictMode>,
    );
    expect(screen.getByText("Revisando el equipo…")).toBeTruthy();
    expect(await screen.findByText("Falta algo")).toBeTruthy();
    expect(ipc.environmentCheck).toHaveBeenCalledTimes(1);
    unmount();

    vi.mocked(ipc.environmentCheck).mockClear();
    render(<EnvironmentPanel />).unmount();
    await settle();
    expect(ipc.environmentCheck).not.toHaveBeenCalled();
  });

  test("rows in order with tones; a successful install checks again and offers the restart", async () => {
    const install = deferred<boolean>();
    vi.spyOn(ipc, "environmentInstall").mockReturnValue(install.promise);
    const restart = vi.spyOn(ipc, "environmentRestart").mockReturnValue(new Promise(() => {}));
    render(<EnvironmentPanel />);
    const table = await screen.findByRole("table", { name: "Requisitos de Lumivane" });
    const chips = [...table.querySelectorAll("tbody .lv-chip")].map((chip) => chip.className);
    expect(chips).toEqual([
      "lv-chip lv-chip--danger",
      "lv-chip lv-chip--ok",
      "lv-chip lv-chip--danger",
      "lv-chip lv-chip--danger",
    ]);

    vi.mocked(ipc.environmentCheck).mockResolvedValue(RESTART);
    await userEvent.click(screen.getByRole("button", { name: "Instalar" }));
    expect(ipc.environmentInstall).toHaveBeenCalledWith("ffmpeg");
    expect(
      (screen.getByRole("button", { name: "Instalando… (1–3 min)" }) as HTMLButtonElement).disabled,
    ).toBe(true);
    expect((screen.getByRole("button", { name: "Revisar de nuevo" }) as HTMLButtonElement).disabled).toBe(
      true,
    );
    await act(async () => install.resolve(true));
    const again = await screen.findByRole("button", { name: "Reiniciar Lumivane" });
    expect(ipc.environmentCheck).toHaveBeenCalledTimes(2);
    expect(screen.queryByRole("button", { name: "Instalar" })).toBeNull();
    expect(within(table).getByText("Ya está instalado.").closest(".lv-chip")?.className).toBe(
      "lv-chip lv-chip--warn",
    );

    await userEvent.click(again);
    expect(restart).toHaveBeenCalledTimes(1);
  });

  test("a refused install shows its message, runs no new check and enables the button again", async () => {
    vi.spyOn(ipc, "environmentInstall").mockRejectedValue({
      code: "INVALID_INPUT",
      message: "No se pudo instalar FFmpeg. Revisa tu conexión y vuelve a intentarlo.",
    });
    render(<EnvironmentPanel />);
    await userEvent.click(await screen.findByRole("button", { name: "Instalar" }));
    expect(
      await screen.findByText("No se pudo instalar FFmpeg. Revisa tu conexión y vuelve a intentarlo."),
    ).toBeTruthy();
    expect(ipc.environmentCheck).toHaveBeenCalledTimes(1);
    await waitFor(() =>
      expect((screen.getByRole("button", { name: "Instalar" }) as HTMLButtonElement).disabled).toBe(false),
    );
  });

  test("a failed re-check keeps the previous answer on screen", async () => {
    render(<EnvironmentPanel />);
    await screen.findByText("Falta algo");
    vi.mocked(ipc.environmentCheck).mockRejectedValue({ code: "INTERNAL", message: "environment check" });
    await userEvent.click(screen.getByRole("button", { name: "Revisar de nuevo" }));
    expect(await screen.findByText("environment check")).toBeTruthy();
    expect(screen.getByText("Falta algo")).toBeTruthy();
  });
});
