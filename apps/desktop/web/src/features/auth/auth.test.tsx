import { act, configure, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { AuthStatus } from "@lumivane/shared-types";
import { AuthControl } from "./AuthControl";
import { SIGNED_OUT, useAuth } from "./useAuth";

const ipcMock = vi.hoisted(() => ({
  authRestore: vi.fn(),
  authSignIn: vi.fn(),
  authSignOut: vi.fn(),
}));
vi.mock("../../ipc", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../ipc")>()),
  ipc: ipcMock,
}));

const signedIn = (email: string | null, name: string | null): AuthStatus => ({
  authenticated: true,
  user: { subject: "sub-1", email, name, pictureUrl: null },
  expiresAt: 2_000_000_000,
});

function Harness({ configured, onSignedOut }: { configured: boolean; onSignedOut?: () => void }) {
  const auth = useAuth(configured);
  return (
    <>
      <output data-testid="phase">{auth.phase}</output>
      <AuthControl auth={auth} configured={configured} onSignedOut={onSignedOut} />
    </>
  );
}

// A busy machine can take more than the default second to settle a render.
configure({ asyncUtilTimeout: 5_000 });
vi.setConfig({ testTimeout: 20_000 });

const phase = () => screen.getByTestId("phase").textContent;

beforeEach(() => {
  Object.values(ipcMock).forEach((m) => m.mockReset());
});

describe("sign-in state and control", () => {
  test("without sign-in configured: idle at once, no restore, only the local-mode chip", async () => {
    render(<Harness configured={false} />);
    await waitFor(() => expect(phase()).toBe("idle"));
    expect(ipcMock.authRestore).not.toHaveBeenCalled();
    expect(screen.getByText("Modo local — el inicio de sesión no está configurado").className).toContain(
      "lv-chip--warn",
    );
    expect(screen.queryByRole("button")).toBeNull();
  });

  test("configured: the button waits disabled during the restore, then shows the restored user", async () => {
    let finish: (s: AuthStatus) => void = () => {};
    ipcMock.authRestore.mockReturnValue(new Promise<AuthStatus>((r) => (finish = r)));
    render(<Harness configured />);
    const waiting = screen.getByRole("button", { name: "Abriendo el navegador…" });
    expect(waiting).toHaveProperty("disabled", true);
    expect(phase()).toBe("starting");
    await act(async () => finish(signedIn("ana@example.com", "Ana")));
    expect(phase()).toBe("idle");
    expect(screen.getByText("ana@example.com").className).toContain("lv-chip--ok");
    expect(screen.getByRole("button", { name: "Cerrar sesión" })).toHaveProperty("disabled", false);
  });

  test.each([
    [null, "Ana", "Ana"],
    [null, null, "Sesión iniciada"],
    ["", "", "Sesión iniciada"],
  ])("a user with e-mail %s and name %s is shown as %s", async (email, name, shown) => {
    ipcMock.authRestore.mockResolvedValue(signedIn(email, name));
    render(<Harness configured />);
    expect(await screen.findByText(shown)).toBeTruthy();
  });

  test("a failed restore leaves the person signed out with nothing on screen but a console warning", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    ipcMock.authRestore.mockRejectedValue({ code: "AUTH", message: "No se pudo restaurar." });
    render(<Harness configured />);
    await waitFor(() => expect(phase()).toBe("idle"));
    expect(screen.getByRole("button", { name: "Iniciar sesión con RUMA ID" })).toHaveProperty(
      "disabled",
      false,
    );
    expect(screen.queryByText("No se pudo restaurar.")).toBeNull();
    expect(warn).toHaveBeenCalledWith("session restore did not complete:", "No se pudo restaurar.");
    warn.mockRestore();
  });

  test("an expired session shows the sign-in button, not the user", async () => {
    ipcMock.authRestore.mockResolvedValue({ ...signedIn("ana@example.com", null), authenticated: false });
    render(<Harness configured />);
    expect(await screen.findByRole("button", { name: "Iniciar sesión con RUMA ID" })).toBeTruthy();
    expect(screen.queryByText("ana@example.com")).toBeNull();
  });

  test("a failed sign-in shows its message in a danger chip and keeps the button", async () => {
    ipcMock.authRestore.mockResolvedValue(SIGNED_OUT);
    ipcMock.authSignIn.mockRejectedValue({ code: "AUTH", message: "El navegador no respondió." });
    render(<Harness configured />);
    await userEvent.click(await screen.findByRole("button", { name: "Iniciar sesión con RUMA ID" }));
    expect((await screen.findByText("El navegador no respondió.")).className).toContain("lv-chip--danger");
    expect(phase()).toBe("error");
    expect(screen.getByRole("button", { name: "Iniciar sesión con RUMA ID" })).toHaveProperty(
      "disabled",
      false,
    );
  });

  test("sign-out that fails still ends signed out, shows the message and calls onSignedOut", async () => {
    ipcMock.authRestore.mockResolvedValue(signedIn("ana@example.com", null));
    ipcMock.authSignOut.mockRejectedValue({
      code: "AUTH",
      message: "La sesión se cerró solo en este equipo.",
    });
    const onSignedOut = vi.fn();
    render(<Harness configured onSignedOut={onSignedOut} />);
    await userEvent.click(await screen.findByRole("button", { name: "Cerrar sesión" }));
    expect(await screen.findByText("La sesión se cerró solo en este equipo.")).toBeTruthy();
    expect(screen.queryByText("ana@example.com")).toBeNull();
    expect(onSignedOut).toHaveBeenCalledTimes(1);
  });

  test("a restore that answers after the flag changed is dropped", async () => {
    let finish: (s: AuthStatus) => void = () => {};
    ipcMock.authRestore.mockReturnValue(new Promise<AuthStatus>((r) => (finish = r)));
    const { rerender } = render(<Harness configured />);
    rerender(<Harness configured={false} />);
    await act(async () => finish(signedIn("tarde@example.com", null)));
    expect(screen.queryByText("tarde@example.com")).toBeNull();
    expect(phase()).toBe("idle");
  });
});
