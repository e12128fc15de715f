import { act, configure, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { AppInfo, AuthStatus, Session } from "@lumivane/shared-types";
import type { HomeViewProps } from "../features/home/HomeView";
import type { SmartCutViewProps } from "../features/smartcut/SmartCutView";
import { queueProjectForEditor } from "../features/editor/media";
import { installFakeBridge, removeFakeBridge } from "../ipc/testBridge";
import { App } from "./App";
import { ErrorBoundary } from "./ErrorBoundary";
import { ACTIVE_SESSION_KEY, NAV_COLLAPSED_KEY } from "./storage";

const ipcMock = vi.hoisted(() => ({
  environmentCheck: vi.fn(),
  appInfo: vi.fn(),
  sessionList: vi.fn(),
  sessionCreate: vi.fn(),
  projectSave: vi.fn(),
  editorOpen: vi.fn(),
  authRestore: vi.fn(),
  authSignIn: vi.fn(),
  authSignOut: vi.fn(),
}));
vi.mock("../ipc", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../ipc")>()),
  ipc: ipcMock,
}));

// The screens are stand-ins that hand their properties to the test, so the shell's callbacks can be driven.
const seen = vi.hoisted(() => ({
  home: null as HomeViewProps | null,
  smartcut: null as SmartCutViewProps | null,
  homeFailure: null as Error | null,
}));
vi.mock("../features/home/HomeView", () => ({
  HomeView: (props: HomeViewProps) => {
    if (seen.homeFailure !== null) throw seen.homeFailure;
    seen.home = props;
    return <div>pantalla inicio: {props.active?.name ?? "ninguno"}</div>;
  },
}));
vi.mock("../features/smartcut/SmartCutView", () => ({
  SmartCutView: (props: SmartCutViewProps) => {
    seen.smartcut = props;
    return <div>pantalla recorte</div>;
  },
}));
// The settings screen asks the back end on its own; the shell's tests only need to know it is shown.
vi.mock("../features/settings/SettingsView", () => ({
  SettingsView: () => <div>pantalla ajustes</div>,
}));
vi.mock("../features/ingest/IngestView", () => ({
  IngestView: ({ session }: { session: Session }) => <div>pantalla importar: {session.name}</div>,
}));

function session(id: string, name: string, extra: Partial<Session> = {}): Session {
  return {
    id,
    ownerId: null,
    catalogId: null,
    name,
    status: "REVIEWING",
    createdAt: "2026-03-05T10:00:00+00:00",
    updatedAt: "2026-03-05T10:00:00+00:00",
    pipelineVersion: "1",
    appVersion: "0.1.1",
    ...extra,
  };
}

function appInfo(extra: Partial<AppInfo> = {}): AppInfo {
  return {
    name: "Lumivane",
    tagline: "AI Photo & Video Studio",
    vendor: "RUMA GROUP",
    identifier: "com.rumaxel.lumivane",
    version: "0.1.1",
    environment: "production",
    authConfigured: false,
    dataDir: "/datos",
    ...extra,
  };
}

const SIGNED_OUT: AuthStatus = { authenticated: false, user: null, expiresAt: null };
const signedInAs = (subject: string): AuthStatus => ({
  authenticated: true,
  user: { subject, email: `${subject}@example.com`, name: null, pictureUrl: null },
  expiresAt: 2_000_000_000,
});

// These tests drive the whole shell through many user events; on a busy machine they need more than 5 s.
vi.setConfig({ testTimeout: 20_000 });
configure({ asyncUtilTimeout: 5_000 });

let bridge: ReturnType<typeof installFakeBridge>;

beforeEach(() => {
  Object.values(ipcMock).forEach((m) => m.mockReset());
  ipcMock.environmentCheck.mockResolvedValue({ ready: true, items: [] });
  ipcMock.appInfo.mockResolvedValue(appInfo());
  ipcMock.sessionList.mockResolvedValue([]);
  ipcMock.editorOpen.mockResolvedValue(null);
  localStorage.clear();
  seen.home = null;
  seen.smartcut = null;
  seen.homeFailure = null;
  bridge = installFakeBridge();
});

afterEach(() => {
  removeFakeBridge();
  vi.useRealTimers();
});

const selector = () =>
  screen.queryByRole("combobox", { name: "Proyecto abierto" }) as HTMLSelectElement | null;
const nav = () => within(screen.getByRole("navigation", { name: "Principal" }));
const emitEditorClosed = () => {
  const call = bridge.listen.mock.calls.find(([event]) => event === "editor-closed");
  expect(call).toBeDefined();
  act(() => call![1](null));
};

describe("App: the open project", () => {
  test("opens the stored project, remembers a choice, and keeps the open one when the list reloads", async () => {
    const a = session("a", "Boda Ana");
    const b = session("b", "Bautizo Leo");
    ipcMock.sessionList.mockResolvedValue([a, b]);
    localStorage.setItem(ACTIVE_SESSION_KEY, "b");
    render(<App />);
    await waitFor(() => expect(selector()?.value).toBe("b"));
    expect(screen.getByRole("img", { name: "Lumivane" }).getAttribute("draggable")).toBe("false");
    expect(Array.from(selector()!.options).map((o) => o.text)).toEqual(["Boda Ana", "Bautizo Leo"]);

    await userEvent.selectOptions(selector()!, "a");
    expect(localStorage.getItem(ACTIVE_SESSION_KEY)).toBe("a");
    expect(screen.getByText("pantalla inicio: Boda Ana")).toBeTruthy();

    // The editor closed: the list loads again; the open project stays, refreshed from the list.
    ipcMock.sessionList.mockResolvedValue([b, { ...a, name: "Boda Ana y Luis" }]);
    localStorage.setItem(ACTIVE_SESSION_KEY, "b");
    emitEditorClosed();
    await screen.findByText("pantalla inicio: Boda Ana y Luis");
    expect(selector()!.value).toBe("a");
    expect(ipcMock.sessionList).toHaveBeenCalledTimes(2);
  });

  test("an archived project is never listed, even when stored; the first one opens and the stored id stays", async () => {
    ipcMock.sessionList.mockResolvedValue([
      session("old", "Archivado", { status: "ARCHIVED" }),
      session("c", "Quince Sofía"),
      session("d", "Graduación"),
    ]);
    localStorage.setItem(ACTIVE_SESSION_KEY, "old");
    render(<App />);
    await waitFor(() => expect(selector()?.value).toBe("c"));
    expect(Array.from(selector()!.options).map((o) => o.value)).toEqual(["c", "d"]);
    expect(localStorage.getItem(ACTIVE_SESSION_KEY)).toBe("old");
  });

  test("a project of another owner is not active: no screen gets it and the selector asks for a choice", async () => {
    ipcMock.sessionList.mockResolvedValue([session("f", "Ajeno", { ownerId: "otra-persona" })]);
    render(<App />);
    await waitFor(() => expect(selector()).not.toBeNull());
    expect(selector()!.value).toBe("");
    expect(selector()!.options[0].text).toBe("Elige un proyecto");
    await userEvent.click(nav().getByRole("button", { name: "Importar" }));
    expect(screen.getByText("Primero crea o abre un proyecto.")).toBeTruthy();
  });

  test("with no project: no selector, the need-a-project panel, and Crear video names a new project by the clock", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2026, 2, 5, 14, 7, 59));
    ipcMock.sessionCreate.mockResolvedValue(session("nuevo", "Proyecto 05/03 14:07"));
    render(<App />);
    await waitFor(() => expect(ipcMock.sessionList).toHaveBeenCalledTimes(1));
    expect(selector()).toBeNull();

    for (const entry of ["Importar", "Clips"]) {
      await userEvent.click(nav().getByRole("button", { name: entry }));
      expect(screen.getByText("Primero crea o abre un proyecto.")).toBeTruthy();
    }
    await userEvent.click(screen.getByRole("button", { name: "Ir a Inicio" }));
    expect(nav().getByRole("button", { name: "Inicio" }).getAttribute("aria-current")).toBe("page");

    await userEvent.click(nav().getByRole("button", { name: "Crear video" }));
    await waitFor(() => expect(ipcMock.editorOpen).toHaveBeenCalledWith("nuevo", null));
    expect(ipcMock.sessionCreate).toHaveBeenCalledWith("Proyecto 05/03 14:07");
    expect(localStorage.getItem(ACTIVE_SESSION_KEY)).toBe("nuevo");
    expect(ipcMock.sessionList).toHaveBeenCalledTimes(2);
  });

  test.each([
    [new Date(2026, 0, 9, 0, 0), "Proyecto 09/01 00:00"],
    [new Date(2026, 11, 31, 23, 59), "Proyecto 31/12 23:59"],
  ])("ensureProject on %s creates %s", async (now, name) => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(now);
    ipcMock.sessionCreate.mockResolvedValue(session("n", name));
    render(<App />);
    await waitFor(() => expect(seen.home).not.toBeNull());
    let created: Session | null = null;
    await act(async () => {
      created = await seen.home!.ensureProject();
    });
    expect(ipcMock.sessionCreate).toHaveBeenCalledWith(name);
    expect(created).toMatchObject({ id: "n" });
  });

  test("ensureProject resolves to the active project without creating one", async () => {
    ipcMock.sessionList.mockResolvedValue([session("a", "Boda Ana")]);
    render(<App />);
    await screen.findByText("pantalla inicio: Boda Ana");
    await expect(seen.home!.ensureProject()).resolves.toMatchObject({ id: "a" });
    expect(ipcMock.sessionCreate).not.toHaveBeenCalled();
  });
});

describe("App: opening the editor", () => {
  beforeEach(() => {
    ipcMock.sessionList.mockResolvedValue([session("a", "Boda Ana")]);
  });

  test("a new timeline in a shape is stored in that shape and opened; an unknown shape falls back to the first", async () => {
    ipcMock.projectSave.mockResolvedValueOnce("p-1").mockResolvedValueOnce("p-2");
    render(<App />);
    await screen.findByText("pantalla inicio: Boda Ana");
    await userEvent.click(nav().getByRole("button", { name: "Crear nuevo" }));
    expect(nav().getByRole("button", { name: "Crear nuevo" }).getAttribute("aria-expanded")).toBe("true");
    expect(screen.getByText("1080×1920 · Reels, TikTok, Shorts")).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: /Cuadrado/ }));
    await waitFor(() => expect(ipcMock.editorOpen).toHaveBeenCalledWith("a", "p-1"));
    const [id, sessionId, name, json] = ipcMock.projectSave.mock.calls[0];
    expect([id, sessionId, name]).toEqual([null, "a", "Línea de tiempo · Cuadrado"]);
    expect(JSON.parse(json)).toMatchObject({ name: "Línea de tiempo", width: 1080, height: 1080, fps: 30 });
    expect(screen.queryByText("1080×1920 · Reels, TikTok, Shorts")).toBeNull(); // the menu closed
  });

  test.each([
    ['{"name":"Boda · recorte","tracks":[]}', "Boda · recorte"],
    ['{"tracks":[]}', "Línea de tiempo"],
    ['{"name":"","tracks":[]}', "Línea de tiempo"],
  ])(
    "a project handed over by another screen (%s) is stored as %s before the editor opens",
    async (text, name) => {
      ipcMock.projectSave.mockResolvedValue("p-9");
      render(<App />);
      await screen.findByText("pantalla inicio: Boda Ana");
      await userEvent.click(nav().getByRole("button", { name: "Recorte inteligente" }));
      expect(seen.smartcut!.hasSession).toBe(true);
      queueProjectForEditor(text);
      act(() => seen.smartcut!.onOpenEditor());
      await waitFor(() => expect(ipcMock.editorOpen).toHaveBeenCalledWith("a", "p-9"));
      expect(ipcMock.projectSave).toHaveBeenCalledWith(null, "a", name, text);
    },
  );

  test("a handed text that does not parse is shown as the notice and the editor stays closed", async () => {
    render(<App />);
    await screen.findByText("pantalla inicio: Boda Ana");
    queueProjectForEditor("{roto");
    act(() => seen.home!.onOpenEditor("p-given"));
    const notice = await screen.findByRole("alert");
    expect(notice.textContent).toMatch(/JSON/);
    expect(ipcMock.editorOpen).not.toHaveBeenCalled();
    expect(ipcMock.projectSave).not.toHaveBeenCalled();
    await userEvent.click(within(notice).getByRole("button", { name: "Cerrar" }));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  test("without a handed project the given project id is opened as it is", async () => {
    render(<App />);
    await screen.findByText("pantalla inicio: Boda Ana");
    act(() => seen.home!.onOpenEditor("p-given"));
    await waitFor(() => expect(ipcMock.editorOpen).toHaveBeenCalledWith("a", "p-given"));
  });
});

describe("App: start sequence and failures", () => {
  test("a failed appInfo is shown as the boot error and the screens still come", async () => {
    ipcMock.appInfo.mockRejectedValue({ code: "INTERNAL", message: "the catalog lock is poisoned" });
    render(<App />);
    expect(
      await screen.findByText("Lumivane no pudo iniciar su motor local: the catalog lock is poisoned"),
    ).toBeTruthy();
    await screen.findByText("pantalla inicio: ninguno");
    expect(screen.getByText("Modo local — el inicio de sesión no está configurado")).toBeTruthy();
  });

  test("a failed project list and a failed project creation show a notice that Cerrar clears; a newer one replaces it", async () => {
    ipcMock.sessionList.mockRejectedValue({
      code: "LOCAL_RESOURCE",
      message: "No se pudo leer el catálogo.",
    });
    ipcMock.sessionCreate.mockRejectedValue(new Error("disk full"));
    render(<App />);
    expect((await screen.findByRole("alert")).textContent).toContain("No se pudo leer el catálogo.");
    await userEvent.click(nav().getByRole("button", { name: "Crear video" }));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toContain("disk full"));
    expect(screen.getAllByRole("alert")).toHaveLength(1);
    await userEvent.click(within(screen.getByRole("alert")).getByRole("button", { name: "Cerrar" }));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  test("an answer that is not an IpcError is never shown raw", async () => {
    ipcMock.sessionList.mockRejectedValue("<b>raw</b>");
    render(<App />);
    expect((await screen.findByRole("alert")).textContent).toContain(
      "Something went wrong. Check the application log.",
    );
  });

  test("missing FFmpeg: a warning with Resolverlo (settings) and Cerrar; hidden on the settings view", async () => {
    ipcMock.environmentCheck.mockResolvedValue({
      ready: false,
      items: [
        { id: "ffprobe", label: "", purpose: "", ok: false, detail: "otro", fixable: true, restart: false },
        {
          id: "ffmpeg",
          label: "",
          purpose: "",
          ok: false,
          detail: "No está instalado.",
          fixable: true,
          restart: false,
        },
      ],
    });
    render(<App />);
    const warning = "A este equipo le falta FFmpeg para el video: No está instalado.";
    await screen.findByText(warning);
    await userEvent.click(screen.getByRole("button", { name: "Resolverlo" }));
    expect(nav().getByRole("button", { name: "Ajustes" }).getAttribute("aria-current")).toBe("page");
    expect(screen.queryByText(warning)).toBeNull();
    await userEvent.click(nav().getByRole("button", { name: "Inicio" }));
    expect(screen.getByText(warning)).toBeTruthy();
    const notice = screen.getByText(warning).closest(".lv-notice") as HTMLElement;
    expect(notice.getAttribute("role")).toBe("status");
    await userEvent.click(within(notice).getByRole("button", { name: "Cerrar" }));
    expect(screen.queryByText(warning)).toBeNull();
    expect(ipcMock.environmentCheck).toHaveBeenCalledTimes(1);
  });

  test("a failed environment check is ignored; a ready FFmpeg shows nothing", async () => {
    ipcMock.environmentCheck.mockRejectedValue({ code: "INTERNAL", message: "x" });
    render(<App />);
    await screen.findByText("pantalla inicio: ninguno");
    expect(screen.queryByText(/le falta FFmpeg/)).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  test("the environment chip shows outside production", async () => {
    ipcMock.appInfo.mockResolvedValue(appInfo({ environment: "staging" }));
    render(<App />);
    expect((await screen.findByText("entorno: staging")).className).toContain("lv-chip--accent");
  });

  test("the first paint waits for the sign-in state; a user restored later switches the workspace", async () => {
    ipcMock.appInfo.mockResolvedValue(appInfo({ authConfigured: true }));
    ipcMock.authRestore.mockResolvedValue(signedInAs("u1"));
    ipcMock.sessionList.mockImplementation(async () =>
      ipcMock.authRestore.mock.calls.length > 0
        ? [session("m", "Mío", { ownerId: "u1" })]
        : [session("l", "Local")],
    );
    render(<App />);
    expect(screen.getByText("Abriendo Lumivane…")).toBeTruthy();
    expect(ipcMock.sessionList).not.toHaveBeenCalled();
    await screen.findByText("pantalla inicio: Mío");
    expect(screen.getByText("u1@example.com")).toBeTruthy();
    expect(ipcMock.authRestore).toHaveBeenCalledTimes(1);
  });

  test("signing in and out switches the workspace; sign-out forgets the open project", async () => {
    ipcMock.appInfo.mockResolvedValue(appInfo({ authConfigured: true }));
    ipcMock.authRestore.mockResolvedValue(signedInAs("u1"));
    ipcMock.authSignOut.mockResolvedValue(SIGNED_OUT);
    ipcMock.sessionList.mockResolvedValue([session("m", "Mío", { ownerId: "u1" })]);
    render(<App />);
    await screen.findByText("pantalla inicio: Mío");
    await userEvent.selectOptions(selector()!, "m");
    expect(localStorage.getItem(ACTIVE_SESSION_KEY)).toBe("m");

    ipcMock.sessionList.mockResolvedValue([session("l", "Local")]);
    await userEvent.click(screen.getByRole("button", { name: "Cerrar sesión" }));
    await screen.findByText("pantalla inicio: Local");
    expect(localStorage.getItem(ACTIVE_SESSION_KEY)).toBeNull();
  });
});

describe("App: frame", () => {
  test("the side bar starts reduced from storage and its toggle stores the new state", async () => {
    localStorage.setItem(NAV_COLLAPSED_KEY, "1");
    const { container } = render(<App />);
    await screen.findByText("pantalla inicio: ninguno");
    expect(container.querySelector(".lv-shell--mini")).not.toBeNull();
    expect(screen.getByRole("img", { name: "Lumivane" }).className).toBe("lv-brand__logo");
    expect(nav().getByRole("button", { name: "Importar" }).getAttribute("data-tip")).toBe("Importar");
    expect(nav().queryByText("Crear")).toBeNull();

    await userEvent.click(screen.getByRole("button", { name: "Mostrar la barra lateral" }));
    expect(localStorage.getItem(NAV_COLLAPSED_KEY)).toBe("0");
    expect(container.querySelector(".lv-shell--mini")).toBeNull();
    expect(screen.getByText("by RUMAXEL")).toBeTruthy();
    expect(nav().getByRole("button", { name: "Importar" }).getAttribute("data-tip")).toBeNull();
    expect(nav().getByText("Crear")).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "Reducir la barra lateral a iconos" }));
    expect(localStorage.getItem(NAV_COLLAPSED_KEY)).toBe("1");
  });

  test("the create menu closes on a switch of view and its photo entries switch views", async () => {
    render(<App />);
    await screen.findByText("pantalla inicio: ninguno");
    const create = nav().getByRole("button", { name: "Crear nuevo" });
    await userEvent.click(create);
    await userEvent.click(screen.getByRole("button", { name: /Convertir y rescatar/ }));
    expect(nav().getByRole("button", { name: "Herramientas" }).getAttribute("aria-current")).toBe("page");
    expect(create.getAttribute("aria-expanded")).toBe("false");
    await userEvent.click(create);
    await userEvent.click(nav().getByRole("button", { name: "Biblioteca" }));
    expect(create.getAttribute("aria-expanded")).toBe("false");
    await userEvent.click(create);
    await userEvent.click(create);
    expect(create.getAttribute("aria-expanded")).toBe("false");
  });

  test("window controls and the title bar call the host", async () => {
    render(<App />);
    await screen.findByText("pantalla inicio: ninguno");
    await userEvent.click(screen.getByRole("button", { name: "Minimizar" }));
    await userEvent.click(screen.getByRole("button", { name: "Maximizar" }));
    await userEvent.click(screen.getByRole("button", { name: "Cerrar" }));
    const spacer = document.querySelector(".lv-topbar__spacer")!;
    await userEvent.pointer({ keys: "[MouseLeft]", target: spacer });
    expect(bridge.host.mock.calls.map(([op]) => op)).toEqual([
      "window.minimize",
      "window.toggleMaximize",
      "window.close",
      "window.startDragging",
    ]);
  });
});

describe("App under its error screen", () => {
  test("after Reintentar the intro plays again and the start calls are repeated", async () => {
    const consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
    seen.homeFailure = new Error("La pantalla de inicio falló");
    render(
      <ErrorBoundary>
        <App />
      </ErrorBoundary>,
    );
    expect(await screen.findByText("La pantalla de inicio falló")).toBeTruthy();
    expect(screen.queryByRole("img", { name: /estudio de fotografía/ })).toBeNull();
    const callsBefore = ipcMock.appInfo.mock.calls.length;

    seen.homeFailure = null;
    await userEvent.click(screen.getByRole("button", { name: "Reintentar" }));
    expect(screen.getByRole("img", { name: "Lumivane, estudio de fotografía y video con IA" })).toBeTruthy();
    await screen.findByText("pantalla inicio: ninguno");
    expect(ipcMock.appInfo.mock.calls.length).toBe(callsBefore + 1);
    expect(ipcMock.environmentCheck.mock.calls.length).toBe(callsBefore + 1);
    consoleError.mockRestore();
  });
});
