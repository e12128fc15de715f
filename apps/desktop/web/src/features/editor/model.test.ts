import { cameraAt, emptyProject, mainLayout, parseProject, projectDuration, projectJson } from "./model";
import type { Clip, Project } from "./model";

/** The project texts the back end's tests also read, with the outcome each must have. */
const FIXTURES = "../../../../../../modules/media/tests/data/projects/";

async function readFixture(name: string): Promise<string> {
  const url = new URL(FIXTURES + name, import.meta.url);
  const moduleName = "node:fs/promises";
  const fs = (await import(/* @vite-ignore */ moduleName)) as {
    readFile(path: string, encoding: "utf8"): Promise<string>;
  };
  return fs.readFile(decodeURIComponent(url.pathname), "utf8");
}

type Outcome = "refused" | { durationMs: number; clips: number };

function clip(id: string, durationMs: number, patch: Partial<Clip> = {}): Clip {
  return { id, kind: "photo", durationMs, ...patch };
}

describe("the shared project texts", () => {
  it("give the back end's length and clip count for every document it accepts", async () => {
    const outcomes = JSON.parse(await readFixture("outcomes.json")) as Record<string, Outcome>;
    const accepted = Object.entries(outcomes).filter(([, outcome]) => outcome !== "refused");
    expect(accepted.length).toBeGreaterThan(10);
    for (const [file, outcome] of accepted) {
      if (outcome === "refused") continue;
      const project = parseProject(await readFixture(file));
      expect(project, file).not.toBeNull();
      const clips = project!.tracks.reduce((sum, track) => sum + track.clips.length, 0);
      expect({ file, durationMs: projectDuration(project!), clips }).toEqual({ file, ...outcome });
    }
  });

  it("are read by the page unless they are not JSON or have no tracks array", async () => {
    expect(parseProject(await readFixture("empty-object.json"))).toBeNull();
    expect(parseProject(await readFixture("tracks-null.json"))).toBeNull();
    expect(parseProject("{")).toBeNull();
    expect(parseProject("null")).toBeNull();
    // The page reads what the back end refuses, and fills in nothing but missing clip lists.
    expect(parseProject(await readFixture("fps-29.97.json"))!.fps).toBe(29.97);
    expect(parseProject('{"tracks":[{"id":"m","kind":"video","clips":null}]}')!.tracks[0].clips).toEqual([]);
  });
});

describe("projectJson", () => {
  it("rounds numbers under keys ending in Ms at any depth, halves upward", () => {
    const project = {
      ...emptyProject(),
      fadeInMs: 2.5,
      fadeOutMs: -2.5,
      markers: [1.5, 2.5],
      tracks: [
        {
          id: "main",
          kind: "video",
          name: "Video",
          muted: false,
          clips: [
            clip("a", 2999.5, {
              startMs: 0.4,
              transition: { kind: "fade", durationMs: 699.5 },
              keyframes: [{ tMs: 10.5, scale: 1.25 }],
              speed: NaN,
              speedCurve: [0.5, 1.5],
              text: { content: "x", animInMs: 100.5, size: 96.5 },
            }),
          ],
          baked: [{ path: "/b.png", ms: 33.3 }],
        },
      ],
    } as Project;
    const stored = JSON.parse(projectJson(project)) as Project;
    expect(stored.fadeInMs).toBe(3);
    expect(stored.fadeOutMs).toBe(-2);
    expect(stored.markers).toEqual([1.5, 2.5]);
    const written = stored.tracks[0].clips[0];
    expect(written.durationMs).toBe(3000);
    expect(written.startMs).toBe(0);
    expect(written.transition).toEqual({ kind: "fade", durationMs: 700 });
    expect(written.keyframes).toEqual([{ tMs: 11, scale: 1.25 }]);
    expect(written.speed).toBeNull();
    expect(written.speedCurve).toEqual([0.5, 1.5]);
    expect(written.text).toEqual({ content: "x", animInMs: 101, size: 96.5 });
    expect(stored.tracks[0].baked).toEqual([{ path: "/b.png", ms: 33.3 }]);
  });

  it("keeps page-only keys and the object's own key order, and leaves out undefined values", () => {
    const text = '{"sections":[{"id":"s1"}],"tracks":[],"name":"n","gradePresets":[],"extra":{"aMs":1}}';
    const project = parseProject(text)!;
    project.cover = undefined;
    expect(projectJson(project)).toBe(text);
  });

  it("reads a back end's whole reals as plain numbers", () => {
    const project = parseProject(
      '{"tracks":[{"id":"m","kind":"video","clips":[{"id":"a","kind":"photo",' +
        '"durationMs":1,"speed":1.0,"effectAmount":0.35}]}]}',
    )!;
    expect(project.tracks[0].clips[0].speed).toBe(1);
    expect(project.tracks[0].clips[0].effectAmount).toBe(0.35);
  });
});

describe("timing", () => {
  it("overlaps main-track clips by the shortest of transition and halves", () => {
    expect(
      mainLayout([clip("a", 4000), clip("b", 3000, { transition: { kind: "fade", durationMs: 2000 } })]),
    ).toEqual([
      { start: 0, duration: 4000 },
      { start: 2500, duration: 3000 },
    ]);
    expect(
      mainLayout([clip("a", 4000, { transition: { kind: "fade", durationMs: 1000 } }), clip("b", 10)]),
    ).toEqual([
      { start: 0, duration: 4000 },
      { start: 4000, duration: 10 },
    ]);
    expect(
      mainLayout([clip("a", 4000), clip("b", 3000, { transition: { kind: "cut", durationMs: 2000 } })]),
    ).toEqual([
      { start: 0, duration: 4000 },
      { start: 4000, duration: 3000 },
    ]);
    expect(
      mainLayout([
        clip("a", 0),
        clip("b", 10),
        clip("c", 4000, { transition: { kind: "fade", durationMs: 9000 } }),
      ]),
    ).toEqual([
      { start: 0, duration: 0 },
      { start: 0, duration: 10 },
      { start: 5, duration: 4000 },
    ]);
  });

  it("gives an empty project no length", () => {
    expect(projectDuration(emptyProject())).toBe(0);
  });
});

describe("cameraAt", () => {
  const moving = {
    keyframes: [
      { tMs: 1000, scale: 1.3 },
      { tMs: 0, scale: 1 },
    ],
  };

  it("eases between keyframes and holds the ends", () => {
    expect(cameraAt(moving, 500)).toEqual({ scale: 1.15, x: 0, y: 0 });
    expect(cameraAt(moving, -10)).toEqual({ scale: 1, x: 0, y: 0 });
    expect(cameraAt(moving, 5000)).toEqual({ scale: 1.3, x: 0, y: 0 });
    expect(cameraAt(moving, 250).scale).toBeCloseTo(1 + 0.3 * 0.15625, 12);
  });

  it("stands still without keyframes, and with one", () => {
    expect(cameraAt({}, 300)).toEqual({ scale: 1, x: 0, y: 0 });
    expect(cameraAt({ keyframes: [{ tMs: 400, scale: 2, x: 0.5 }] }, 0)).toEqual({ scale: 2, x: 0.5, y: 0 });
  });
});
