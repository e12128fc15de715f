import { hostCall } from "../ipc/transport";

/**
 * Asks the operating system for one folder. Resolves to its path, or to null when the user cancels (a normal
 * outcome, never an error); a failure of the dialog itself rejects.
 */
export async function pickFolder(title: string): Promise<string | null> {
  const answer = await hostCall<unknown>("dialog.open", { title, directory: true, multiple: false });
  return typeof answer === "string" && answer !== "" ? answer : null;
}
