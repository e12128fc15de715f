// The page's one hand-over slot: a screen puts a project's JSON text here and the shell takes it when it
// opens the editor window.
let handedProject: string | null = null;

export function queueProjectForEditor(json: string): void {
  handedProject = json;
}

export function takeProjectForEditor(): string | null {
  const json = handedProject;
  handedProject = null;
  return json;
}
