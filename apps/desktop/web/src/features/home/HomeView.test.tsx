import { act, configure, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { ReviewItem, Session } from "@lumivane/shared-types";
import { ipc } from "../../ipc";
import { installFakeBridge, removeFakeBridge } from "../../ipc/testBridge";
import { metricsWith } from "../../ipc/testFixtures";
import { formatTimestamp } from "../../lib/format";
import { HomeView, type HomeViewProps } from "./HomeView";

configure({ asyncUtilTimeout: 5000 });
vi.setConfig({ testTimeout: 20_000 });

function session(id: string, name: string, facts: Partial<Session> = {}): Session {
  return {
    id,
    ownerId: null,
    catalogId: null,
    name,
    status: "REVIEWING",
    createdAt: "2026-09-10T14:00:00+00:00",
    updatedAt: "2026-09-10T14:00:00+00:00",
    pipelineVersion: "1",
    appVersion: "0.1.1",
    ...facts,
  };
}

const BODA = session("aaaaaaaa-0000-4000-8000-000000000001", "Boda Ramírez", {
  catalogId: "cccccccc-0000-4000-8000-000000000001",
});
const BAUTIZO = session("aaaaaaaa-0000-4000-8000-000000000002", "Bautizo");
const VIEJO = session("aaaaaaaa-0000-4000-8000-000000000003", "Viejo", { status: "ARCHIVED" });

let bridge: ReturnType<typeof installFakeBridge>;

beforeEach(() => {
  bridge = installFakeBridge();
});

afterEach(() => {
  vi.restoreAllMocks();
  removeFakeBridge();
});

function mockClient(list: Session[] = [BODA, BAUTIZO, VIEJO]) {
  return {
    list: vi.spyOn(ipc, "sessionList").mockResolvedValue(list),
    create: vi.spyOn(ipc, "sessionCreate"),
    rename: vi.spyOn(ipc, "sessionRename").mockResolvedValue(true),
    status: vi.spyOn(ipc, "sessionSetStatus").mockResolvedValue(undefined),
    metrics: vi
      .spyOn(ipc, "sessionMetrics")
      .mockImplementation((id) => Promise.resolve(metricsWith(id === BODA.id ? 42 : 0))),
    review: vi.spyOn(ipc, "sessionReview").mockResolvedValue([] as ReviewItem[]),
  };
}

function renderHome(overrides: Partial<HomeViewProps> = {}) {
  const props: HomeViewProps = {
    active: null,
    onOpen: vi.fn(),
    onChanged: vi.fn(),
    onGo: vi.fn(),
    onOpenEditor: vi.fn(),
    ensureProject: vi.fn(),
    onCleared: vi.fn(),
    ...overrides,
  };
  render(<HomeView {...props} />);
  return props;
}

function card(name: string): HTMLElement {
  return screen.getByRole("button", { name: `Abrir ${name}` }).closest("article")!;
}

test("projects: archived ones are left out, each card shows its files and date; no templates are offered", async () => {
  const client = mockClient();
  renderHome({ active: BAUTIZO });
  await screen.findByRole("button", { name: "Abrir Boda Ramírez" });
  expect(screen.queryByRole("button", { name: "Abrir Viejo" })).toBeNull();
  await waitFor(() =>
    expect(
      within(card("Boda Ramírez")).getByText(`42 archivos · ${formatTimestamp(BODA.updatedAt)}`),
    ).toBeTruthy(),
  );
  expect(
    within(card("Bautizo")).getByText(`0 archivos · ${formatTimestamp(BAUTIZO.updatedAt)}`),
  ).toBeTruthy();
  expect(card("Bautizo").className).toContain("lv-home__project--active");
  expect(card("Boda Ramírez").className).not.toContain("--active");
  // The cover is asked only of a project with a catalogue.
  expect(client.review.mock.calls).toEqual([[BODA.id]]);
  expect(screen.queryByText("Plantillas")).toBeNull();
  expect(screen.getByText("Proyectos")).toBeTruthy();
});

test("an empty list and a failed list each say so", async () => {
  const client = mockClient([]);
  renderHome();
  expect(await screen.findByText("Todavía no tienes proyectos.")).toBeTruthy();

  client.list.mockRejectedValue({ code: "INTERNAL", message: "the catalog lock is poisoned" });
  renderHome();
  expect((await screen.findByRole("alert")).textContent).toBe("the catalog lock is poisoned");
});

test("creating a project trims its name, opens it and asks for the lists again", async () => {
  const client = mockClient([]);
  const made = session("aaaaaaaa-0000-4000-8000-000000000009", "Quince Ana");
  client.create.mockResolvedValue(made);
  const props = renderHome();
  await userEvent.click(screen.getByRole("button", { name: "Crear proyecto" }));
  const field = screen.getByRole("textbox", { name: "Nombre del proyecto" });
  expect(field.getAttribute("placeholder")).toBe("Nombre del proyecto, por ejemplo: Boda Ramírez");
  expect(document.activeElement).toBe(field);
  const submit = screen.getByRole("button", { name: "Crear" }) as HTMLButtonElement;
  expect(submit.disabled).toBe(true);
  await userEvent.type(field, "   ");
  expect(submit.disabled).toBe(true);
  await userEvent.type(field, "{Enter}");
  expect(client.create).not.toHaveBeenCalled();

  await userEvent.type(field, " Quince Ana ");
  await userEvent.click(submit);
  await waitFor(() => expect(props.onOpen).toHaveBeenCalledWith(made));
  expect(client.create).toHaveBeenCalledWith("Quince Ana");
  expect(props.onChanged).toHaveBeenCalledTimes(1);
  expect(screen.queryByRole("textbox", { name: "Nombre del proyecto" })).toBeNull();

  await userEvent.click(screen.getByRole("button", { name: "Crear proyecto" }));
  await userEvent.click(screen.getByRole("button", { name: "Cancelar" }));
  expect(screen.queryByRole("textbox", { name: "Nombre del proyecto" })).toBeNull();

  client.create.mockRejectedValue({ code: "LOCAL_RESOURCE", message: "No se pudo crear." });
  await userEvent.click(screen.getByRole("button", { name: "Crear proyecto" }));
  await userEvent.type(screen.getByRole("textbox", { name: "Nombre del proyecto" }), "X{Enter}");
  expect((await screen.findByRole("alert")).textContent).toBe("No se pudo crear.");
});

test("quick actions: the editor card opens the editor, the others switch views", async () => {
  mockClient([]);
  const props = renderHome();
  const expected = [
    ["Importar", "Fotos y videos, se separan solos"],
    ["Crear video", "Editor con línea de tiempo"],
    ["Recorte inteligente", "Deja lo importante"],
    ["Convertir y rescatar", "Formatos y fotos perdidas"],
  ];
  for (const [title, hint] of expected) {
    await userEvent.click(screen.getByRole("button", { name: new RegExp(`^${title}${hint}$`) }));
  }
  expect(props.onOpenEditor).toHaveBeenCalledWith(null);
  expect((props.onGo as ReturnType<typeof vi.fn>).mock.calls).toEqual([["ingest"], ["smartcut"], ["tools"]]);
});

test("renaming sends only a changed, trimmed, non-empty name; Escape cancels", async () => {
  const client = mockClient([BAUTIZO]);
  const props = renderHome();
  await screen.findByRole("button", { name: "Abrir Bautizo" });
  const rename = async (typed: string) => {
    await userEvent.click(screen.getByRole("button", { name: "Cambiar nombre" }));
    const field = screen.getByRole("textbox", { name: "Nombre del proyecto" }) as HTMLInputElement;
    expect(field.selectionStart).toBe(0);
    expect(field.selectionEnd).toBe("Bautizo".length);
    await userEvent.type(field, typed, { skipClick: true });
  };

  await rename("{Backspace}   {Enter}");
  await rename("Bautizo{Enter}");
  await rename("{Backspace}Otro{Escape}");
  await act(async () => {});
  expect(client.rename).not.toHaveBeenCalled();

  await rename("{Backspace}  Bautizo Luis  {Enter}");
  await waitFor(() => expect(client.rename).toHaveBeenCalledWith(BAUTIZO.id, "Bautizo Luis"));
  await waitFor(() => expect(props.onChanged).toHaveBeenCalledTimes(1));
});

test("archiving asks first, then archives, forgets the project and reloads", async () => {
  const client = mockClient([BAUTIZO]);
  const props = renderHome({ active: BAUTIZO });
  await screen.findByRole("button", { name: "Abrir Bautizo" });
  bridge.host.mockResolvedValueOnce(false);
  await userEvent.click(screen.getByRole("button", { name: "Archivar el proyecto" }));
  expect(bridge.host).toHaveBeenCalledWith("dialog.confirm", {
    message: "¿Archivar «Bautizo»?\n\nSe oculta de la lista. Tus fotos y videos originales nunca se borran.",
  });
  expect(client.status).not.toHaveBeenCalled();

  bridge.host.mockResolvedValueOnce(true);
  await userEvent.click(screen.getByRole("button", { name: "Archivar el proyecto" }));
  await waitFor(() => expect(props.onChanged).toHaveBeenCalledTimes(1));
  expect(client.status).toHaveBeenCalledWith(BAUTIZO.id, "ARCHIVED");
  expect(props.onCleared).toHaveBeenCalledWith(BAUTIZO.id);
  expect(screen.getByRole("button", { name: "Archivar el proyecto" }).getAttribute("data-tip")).toBe(
    "Archivar el proyecto (no borra tus archivos)",
  );
});

test("opening a project hands it to the shell", async () => {
  mockClient([BAUTIZO]);
  const props = renderHome();
  await userEvent.click(await screen.findByRole("button", { name: "Abrir Bautizo" }));
  expect(props.onOpen).toHaveBeenCalledWith(BAUTIZO);
});
