export function NeedProject({ onGoHome }: { onGoHome: () => void }) {
  return (
    <div className="lv-need">
      <p>Primero crea o abre un proyecto.</p>
      <button type="button" className="lv-button lv-button--primary" onClick={onGoHome}>
        Ir a Inicio
      </button>
    </div>
  );
}
