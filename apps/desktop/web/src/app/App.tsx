export function App() {
  return <main>Lumivane</main>;
}
