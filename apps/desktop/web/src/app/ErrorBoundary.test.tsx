import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { ErrorBoundary } from "./ErrorBoundary";

let failures: unknown[] = [];
let mounts = 0;

function Fragile() {
  const [mountNumber] = useState(() => ++mounts);
  if (failures.length > 0) throw failures.shift();
  return <p>contenido montado {mountNumber}</p>;
}

describe("ErrorBoundary", () => {
  let consoleError: ReturnType<typeof vi.spyOn>;
  beforeEach(() => {
    mounts = 0;
    consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
  });
  afterEach(() => consoleError.mockRestore());

  test.each([
    ["an error object", new Error("No se pudo dibujar la cuadrícula"), "No se pudo dibujar la cuadrícula"],
    ["a bare text", "texto suelto", "Error inesperado en la interfaz"],
    ["null", null, "Error inesperado en la interfaz"],
  ])("%s thrown below it shows the stop screen with %s", async (_name, thrown, message) => {
    failures = [thrown, thrown];
    render(
      <ErrorBoundary>
        <Fragile />
      </ErrorBoundary>,
    );
    expect(screen.getByRole("heading", { name: "La interfaz se detuvo" })).toBeTruthy();
    expect(
      screen.getByText(
        "Tu catálogo y tus archivos están intactos. Puedes volver a abrir Lumivane sin riesgo.",
      ),
    ).toBeTruthy();
    const block = screen.getByText(message);
    expect(block.tagName).toBe("PRE");
    expect(consoleError).toHaveBeenCalledWith("Lumivane interface error", thrown, expect.any(String));

    // Retrying mounts the content again from the beginning.
    failures = [];
    await userEvent.click(screen.getByRole("button", { name: "Reintentar" }));
    expect(screen.getByText(/contenido montado \d+/)).toBeTruthy();
    expect(screen.queryByText("La interfaz se detuvo")).toBeNull();
  });

  test("the stop screen keeps the window controls of the frameless window", () => {
    failures = [new Error("x"), new Error("x")];
    render(
      <ErrorBoundary>
        <Fragile />
      </ErrorBoundary>,
    );
    expect(screen.getByRole("button", { name: "Cerrar" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Minimizar" })).toBeTruthy();
  });
});
