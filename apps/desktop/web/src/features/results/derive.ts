import type {
  CuratedItem,
  CurationReport,
  Issue,
  RepeatGroup,
  ReviewItem,
  Selection,
  Pick,
} from "@lumivane/shared-types";
import type { Tone } from "../../components/Chip";

export type Tab = "mejores" | "bien" | "repetidas" | "problemas" | "videos" | "todas";

export const TAB_LABEL: Record<Tab, string> = {
  mejores: "Las mejores",
  bien: "Está bien",
  repetidas: "Repetidas",
  problemas: "Está mal",
  videos: "Videos",
  todas: "Todas",
};

export const TAB_TONE: Record<Tab, "best" | "ok" | "warn" | "bad" | "neutral"> = {
  mejores: "best",
  bien: "ok",
  repetidas: "warn",
  problemas: "bad",
  videos: "neutral",
  todas: "neutral",
};

export const ISSUE_LABEL: Record<Issue, string> = {
  BLURRY: "Borrosa",
  OVEREXPOSED: "Sobreexpuesta",
  UNDEREXPOSED: "Subexpuesta",
  MOVED: "Movida",
  MISSED_FOCUS: "Enfoque fuera del rostro",
  EYES_CLOSED: "Ojos cerrados",
};

export interface Badge {
  label: string;
  tone: Tone;
}

/** Curated items by asset id. */
export function curatedIndex(report: CurationReport | null): Map<string, CuratedItem> {
  const map = new Map<string, CuratedItem>();
  for (const item of report?.items ?? []) map.set(item.assetId, item);
  return map;
}

function byScore(a: ReviewItem, b: ReviewItem): number {
  return (b.score?.value ?? 0) - (a.score?.value ?? 0);
}

export interface DerivedLists {
  good: ReviewItem[];
  repeated: ReviewItem[];
  problems: ReviewItem[];
  shallow: number;
}

/** The tab lists: kept photos join the good ones, rejected ones leave them; repeats and problems stay put. */
export function deriveLists(items: readonly ReviewItem[], curated: Map<string, CuratedItem>): DerivedLists {
  const bucketOf = (item: ReviewItem) => curated.get(item.asset.id)?.bucket;
  const good = items.filter(
    (item) => item.verdict !== "REJECTED" && (bucketOf(item) === "GOOD" || item.verdict === "ACCEPTED"),
  );
  const repeated = items.filter((item) => bucketOf(item) === "REPEATED");
  const problems = items.filter((item) => bucketOf(item) === "PROBLEM");
  // Array.prototype.sort is stable, so equal scores keep review order.
  good.sort(byScore);
  repeated.sort(byScore);
  problems.sort(byScore);
  const shallow = items.filter((item) => item.signals !== null && item.signals.detail == null).length;
  return { good, repeated, problems, shallow };
}

/** The picks of a best run whose photo is still in the project, each with its review item. */
export function bestList(
  selection: Selection | null,
  items: readonly ReviewItem[],
): { pick: Pick; item: ReviewItem }[] {
  if (selection === null) return [];
  const byId = new Map(items.map((item) => [item.asset.id, item]));
  const out: { pick: Pick; item: ReviewItem }[] = [];
  for (const pick of selection.picks) {
    const item = byId.get(pick.assetId);
    if (item !== undefined) out.push({ pick, item });
  }
  return out;
}

/** The first tab: where there is something to look at. */
export function firstTab(report: CurationReport, videoCount: number): Tab {
  if (report.good > 0) return "bien";
  if (report.repeated > 0) return "repetidas";
  if (report.problems > 0) return "problemas";
  if (videoCount > 0) return "videos";
  return "todas";
}

/** Badges of a photo; "Conservada" only on cards (`onCard`). */
export function badgesOf(
  curated: CuratedItem | undefined,
  verdict: ReviewItem["verdict"],
  onCard: boolean,
): Badge[] {
  if (curated === undefined) return [];
  const badges: Badge[] = [];
  if (curated.bucket === "GOOD") {
    badges.push({ label: curated.isGroupBest ? "★ Mejor de su grupo" : "Buena", tone: "ok" });
  } else if (curated.bucket === "REPEATED") {
    badges.push({ label: curated.exactCopy ? "Copia idéntica" : "Repetida", tone: "warn" });
  }
  for (const issue of curated.issues) badges.push({ label: ISSUE_LABEL[issue], tone: "danger" });
  if (onCard && verdict === "ACCEPTED" && curated.bucket !== "GOOD") {
    badges.push({ label: "Conservada", tone: "ok" });
  }
  return badges;
}

/** The repeat groups to show: those with a member still listed, members best first then in member order. */
export function visibleGroups(
  groups: readonly RepeatGroup[],
  items: readonly ReviewItem[],
): { group: RepeatGroup; members: ReviewItem[] }[] {
  const byId = new Map(items.map((item) => [item.asset.id, item]));
  const out: { group: RepeatGroup; members: ReviewItem[] }[] = [];
  for (const group of groups) {
    const order = [group.best, ...group.members.filter((id) => id !== group.best)];
    const members = order.map((id) => byId.get(id)).filter((item): item is ReviewItem => item !== undefined);
    if (members.length > 0) out.push({ group, members });
  }
  return out;
}

/** A file-name stem from a project name: characters Windows refuses become "_", blanks trimmed. */
export function stemOf(name: string): string {
  const stem = name.replace(/[\\/:*?"<>|]/g, "_").trim();
  return stem === "" ? "proyecto" : stem;
}

/** "Listo: 3 archivos, 5.0 MB. " */
export function zipDoneText(files: number, bytes: number): string {
  return `Listo: ${files} archivos, ${(bytes / 1048576).toFixed(1)} MB. `;
}
