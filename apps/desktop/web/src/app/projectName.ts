const two = (n: number) => String(n).padStart(2, "0");

/** Name of a project made on the user's behalf: "Proyecto DD/MM HH:MM" in local time. */
export function defaultProjectName(now: Date): string {
  return `Proyecto ${two(now.getDate())}/${two(now.getMonth() + 1)} ${two(now.getHours())}:${two(now.getMinutes())}`;
}
