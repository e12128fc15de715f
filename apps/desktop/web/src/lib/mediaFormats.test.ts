import { expect, test } from "vitest";
import { MEDIA_FILTERS, PHOTO_EXT, VIDEO_EXT } from "./mediaFormats";

test("the lists are lower case, dotless, unique and disjoint", () => {
  const all = [...PHOTO_EXT, ...VIDEO_EXT];
  expect(PHOTO_EXT).toHaveLength(17);
  expect(VIDEO_EXT).toHaveLength(15);
  expect(new Set(all).size).toBe(all.length);
  for (const ext of all) expect(ext).toMatch(/^[a-z0-9]{3,4}$/);
  // Cinema raw video is video; audio is offered by neither list.
  expect(VIDEO_EXT).toEqual(expect.arrayContaining(["braw", "r3d"]));
  for (const audio of ["wav", "mp3", "flac", "m4a"]) expect(all).not.toContain(audio);
});

test("the open dialog filters", () => {
  expect(MEDIA_FILTERS.map((f) => f.name)).toEqual([
    "Fotos y videos",
    "Fotos",
    "Videos",
    "Todos los archivos",
  ]);
  expect(MEDIA_FILTERS[0].extensions).toEqual([...PHOTO_EXT, ...VIDEO_EXT]);
  expect(MEDIA_FILTERS[1].extensions).toEqual([...PHOTO_EXT]);
  expect(MEDIA_FILTERS[2].extensions).toEqual([...VIDEO_EXT]);
  expect(MEDIA_FILTERS[3].extensions).toEqual(["*"]);
});
