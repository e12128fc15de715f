import { queueProjectForEditor, takeProjectForEditor } from "./media";
import { emptyProject, FORMATS } from "./model";

test("the hand-over slot holds the last queued text and empties when taken", () => {
  expect(takeProjectForEditor()).toBeNull();
  queueProjectForEditor('{"name":"uno"}');
  queueProjectForEditor('{"name":"dos"}');
  expect(takeProjectForEditor()).toBe('{"name":"dos"}');
  expect(takeProjectForEditor()).toBeNull();
});

test("an empty project is 1920×1080 at 30 fps with the four starting tracks", () => {
  const p = emptyProject("Línea de tiempo");
  expect(p).toMatchObject({ name: "Línea de tiempo", width: 1920, height: 1080, fps: 30, markers: [] });
  expect(p.tracks.map((t) => [t.id, t.kind, t.name, t.muted, t.clips.length])).toEqual([
    ["main", "video", "Video", false, 0],
    ["overlay", "overlay", "Capa", false, 0],
    ["titles", "text", "Títulos", false, 0],
    ["music", "audio", "Música", false, 0],
  ]);
  expect(emptyProject().name).toBe("Proyecto nuevo");
  expect(FORMATS[0]).toEqual({ id: "9:16", label: "Reel", hint: "Reels, TikTok, Shorts", w: 1080, h: 1920 });
});
