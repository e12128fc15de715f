import { afterEach, describe, expect, test } from "vitest";
import { errorMessage, ipc, isIpcError } from "./index";
import { installFakeBridge, removeFakeBridge } from "./testBridge";

afterEach(removeFakeBridge);

const S = "11111111-2222-4333-8444-555555555555";
const A = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
const look = {
  brightness: 0.1,
  contrast: 1.2,
  saturation: 1,
  warmth: 0,
  vignette: 0.3,
  sharpen: 0,
  grayscale: true,
  speed: 1,
};
const aiOpinions = [{ assetId: A, score: 88, people: 2, eyesClosed: 0 }];
const edited = [{ assetId: A, path: "/tmp/edited/a.jpg" }];
const rescueItems = [{ index: 0, offset: 512, length: 2048, ext: "jpg", complete: true }];
const captionSources = [{ path: "/v/a.mp4", inMs: 0, spanMs: 4000, startMs: 1000, speed: 1 }];
const options = { encoder: "libx264", gifWidth: null, srt: "es" };

// method, arguments given, command sent, argument object sent (key order and null versus absent matter)
const calls: [keyof typeof ipc, unknown[], string, Record<string, unknown>][] = [
  ["appInfo", [], "app_info", {}],
  ["taskCancel", [], "task_cancel", {}],
  ["sessionExportZipProgress", [], "session_export_zip_progress", {}],
  ["catalogList", [], "catalog_list", {}],
  ["catalogListActive", [], "catalog_list_active", {}],
  ["catalogListArchived", [], "catalog_list_archived", {}],
  ["catalogArchive", [S], "catalog_archive", { catalogId: S }],
  ["catalogRestore", [S], "catalog_restore", { catalogId: S }],
  ["catalogIndexFolder", ["/photos"], "catalog_index_folder", { path: "/photos", probeMetadata: false }],
  [
    "catalogIndexFolder",
    ["/photos", true, S],
    "catalog_index_folder",
    { path: "/photos", probeMetadata: true, sessionId: S },
  ],
  [
    "catalogIndexFolder",
    ["/p", undefined, undefined],
    "catalog_index_folder",
    { path: "/p", probeMetadata: false },
  ],
  ["catalogListAssets", [S], "catalog_list_assets", { catalogId: S }],
  ["catalogListAssets", [S, 0], "catalog_list_assets", { catalogId: S, limit: 0 }],
  ["assetPreview", [A, "LOUPE"], "asset_preview", { assetId: A, size: "LOUPE" }],
  ["previewCachePrune", [], "preview_cache_prune", {}],
  [
    "sessionImport",
    [["/a", "/b.jpg"], S, true],
    "session_import",
    { paths: ["/a", "/b.jpg"], sessionId: S, probeMetadata: true },
  ],
  ["sessionRemoveAssets", [S, [A]], "session_remove_assets", { sessionId: S, assetIds: [A] }],
  [
    "sessionExportZip",
    [S, [A], edited, "/out/x.zip"],
    "session_export_zip",
    { sessionId: S, assetIds: [A], edited, destination: "/out/x.zip" },
  ],
  ["sessionCreate", ["Boda"], "session_create", { name: "Boda" }],
  ["sessionList", [], "session_list", {}],
  ["sessionGet", [S], "session_get", { sessionId: S }],
  ["sessionRename", [S, "Bautizo"], "session_rename", { sessionId: S, name: "Bautizo" }],
  ["sessionSetStatus", [S, "ARCHIVED"], "session_set_status", { sessionId: S, status: "ARCHIVED" }],
  ["sessionMetrics", [S], "session_metrics", { sessionId: S }],
  ["sessionAnalyse", [S], "session_analyse", { sessionId: S }],
  ["sessionAnalyseProgress", [], "session_analyse_progress", {}],
  ["sessionReview", [S], "session_review", { sessionId: S }],
  ["sessionCurate", [S], "session_curate", { sessionId: S }],
  ["sessionDecide", [S, A, "REJECTED"], "session_decide", { sessionId: S, assetId: A, verdict: "REJECTED" }],
  ["sessionExport", [S, "/out"], "session_export", { sessionId: S, destination: "/out" }],
  ["sessionExports", [S], "session_exports", { sessionId: S }],
  ["sessionBestCandidates", [S], "session_best_candidates", { sessionId: S }],
  ["sessionBest", [S, 30], "session_best", { sessionId: S, count: 30, ai: null }],
  ["sessionBest", [S, 30, aiOpinions], "session_best", { sessionId: S, count: 30, ai: aiOpinions }],
  ["sessionBestGet", [S], "session_best_get", { sessionId: S }],
  ["sessionBestPrepare", [S, 40], "session_best_prepare", { sessionId: S, count: 40 }],
  ["sessionBestProgress", [], "session_best_progress", {}],
  ["mediaToolchainStatus", [], "media_toolchain_status", {}],
  ["environmentCheck", [], "environment_check", {}],
  ["environmentInstall", ["ffmpeg"], "environment_install", { what: "ffmpeg" }],
  ["environmentRestart", [], "environment_restart", {}],
  ["videoList", [S], "video_list", { sessionId: S }],
  ["videoPlaybackPath", [A], "video_playback_path", { assetId: A }],
  ["videoProbe", [A], "video_probe", { assetId: A }],
  ["videoFrame", [A, 0], "video_frame", { assetId: A, positionMs: 0 }],
  ["videoMarks", [A], "video_marks_list", { assetId: A }],
  [
    "videoMarkAdd",
    [A, "FRAME", 1500, null, "Beso"],
    "video_mark_add",
    { assetId: A, kind: "FRAME", startMs: 1500, endMs: null, label: "Beso" },
  ],
  [
    "videoMarkAdd",
    [A, "RANGE", 1000, 1001, ""],
    "video_mark_add",
    { assetId: A, kind: "RANGE", startMs: 1000, endMs: 1001, label: "" },
  ],
  ["videoMarkRemove", [A, "m-1"], "video_mark_remove", { assetId: A, markId: "m-1" }],
  ["videoExport", [A, "/out"], "video_export", { assetId: A, destination: "/out", look: null }],
  ["videoExport", [A, "/out", look], "video_export", { assetId: A, destination: "/out", look }],
  ["smartcutAnalyse", ["/v/long.mp4", 90], "smartcut_analyse", { path: "/v/long.mp4", targetSeconds: 90 }],
  ["smartcutProgress", [], "smartcut_progress", {}],
  ["mediaAllowVideo", ["/v/a.mp4"], "media_allow_video", { path: "/v/a.mp4" }],
  ["mediaAllowAudio", ["/m/a.mp3"], "media_allow_audio", { path: "/m/a.mp3" }],
  ["editorOpen", [S, null], "editor_open", { sessionId: S, projectId: null }],
  ["editorOpen", [S, "p-1"], "editor_open", { sessionId: S, projectId: "p-1" }],
  ["editorLaunch", [], "editor_launch", {}],
  ["projectList", [S], "project_list", { sessionId: S }],
  ["projectGet", ["p-1"], "project_get", { id: "p-1" }],
  [
    "projectSave",
    [null, S, "Resumen", "{}"],
    "project_save",
    { id: null, sessionId: S, name: "Resumen", json: "{}" },
  ],
  ["projectDelete", ["p-1"], "project_delete", { id: "p-1" }],
  [
    "projectAutoCreate",
    [S, 60, "emotivo", null, null],
    "project_auto_create",
    { sessionId: S, targetSeconds: 60, style: "emotivo", effect: null, title: null },
  ],
  [
    "projectAutoCreate",
    [S, 60, "fiesta", "glow", "Ana y Luis"],
    "project_auto_create",
    { sessionId: S, targetSeconds: 60, style: "fiesta", effect: "glow", title: "Ana y Luis" },
  ],
  [
    "projectRender",
    ["{}", "/out", "final", "boda.mp4"],
    "project_render",
    { json: "{}", destination: "/out", quality: "final", fileName: "boda.mp4" },
  ],
  [
    "projectRender",
    ["{}", "/out", "preview", "p.mp4", options],
    "project_render",
    { json: "{}", destination: "/out", quality: "preview", fileName: "p.mp4", options },
  ],
  ["projectRenderProgress", [], "project_render_progress", {}],
  ["videoEncoders", [], "video_encoders", {}],
  ["mediaWaveform", ["/m/a.mp3"], "media_waveform", { path: "/m/a.mp3" }],
  ["mediaProxy", ["/v/a.mov"], "media_proxy", { path: "/v/a.mov" }],
  ["mediaBeats", ["/m/a.mp3"], "media_beats", { path: "/m/a.mp3" }],
  ["mediaFollow", ["/v/a.mp4", 500, 3000], "media_follow", { path: "/v/a.mp4", inMs: 500, durationMs: 3000 }],
  ["musicGenerate", ["lofi", 30], "music_generate", { style: "lofi", seconds: 30 }],
  ["systemFonts", [], "system_fonts", {}],
  ["lutBake", ["k1", "LUT_3D_SIZE 2"], "lut_bake", { key: "k1", cube: "LUT_3D_SIZE 2" }],
  ["stickerBake", ["k2", "iVBOR"], "sticker_bake", { key: "k2", pngBase64: "iVBOR" }],
  ["videoBake", [A, "k3", "/9j/"], "video_bake", { assetId: A, key: "k3", jpegBase64: "/9j/" }],
  ["editGet", [A], "edit_get", { assetId: A }],
  ["editSave", [A, null], "edit_save", { assetId: A, params: null }],
  ["editSave", [A, '{"exposure":1}'], "edit_save", { assetId: A, params: '{"exposure":1}' }],
  [
    "editExportImage",
    [A, "/out", "/9j/"],
    "edit_export_image",
    { assetId: A, destination: "/out", jpegBase64: "/9j/" },
  ],
  ["assetImageForEdit", [A, 2048], "asset_image_for_edit", { assetId: A, maxEdge: 2048 }],
  [
    "toolConvert",
    [["/a.cr3"], "/out", "dng", 90, null],
    "tool_convert",
    { paths: ["/a.cr3"], destination: "/out", target: "dng", quality: 90, maxEdge: null },
  ],
  [
    "toolConvertAssets",
    [[A], "/out", "webp", 80, 1600],
    "tool_convert_assets",
    { assetIds: [A], destination: "/out", target: "webp", quality: 80, maxEdge: 1600 },
  ],
  ["toolRescueScan", ["/dev/sdz1", false], "tool_rescue_scan", { source: "/dev/sdz1", deep: false }],
  ["toolRescueProgress", [], "tool_rescue_progress", {}],
  [
    "toolRescueRecover",
    ["/dev/sdz1", rescueItems, "/out"],
    "tool_rescue_recover",
    { source: "/dev/sdz1", items: rescueItems, destination: "/out" },
  ],
  ["authStatus", [], "auth_status", {}],
  ["authRestore", [], "auth_restore", {}],
  ["authSignIn", [], "auth_sign_in", {}],
  ["authSignOut", [], "auth_sign_out", {}],
  ["aiSkills", [], "ai_skills", {}],
  ["aiStatus", [], "ai_status", {}],
  ["aiRun", [A, "critique"], "ai_run", { assetId: A, skillId: "critique" }],
  ["aiCompare", [[A, S]], "ai_compare", { assetIds: [A, S] }],
  ["aiCritiqueMany", [[A]], "ai_critique_many", { assetIds: [A] }],
  ["aiBatchProgress", [], "ai_batch_progress", {}],
  ["aiCacheClear", [], "ai_cache_clear", {}],
  ["aiImage", [A, "cutout", null], "ai_image", { assetId: A, kind: "cutout", style: null }],
  [
    "aiImageSave",
    [A, "style", "anime", "/out"],
    "ai_image_save",
    { assetId: A, kind: "style", style: "anime", destination: "/out" },
  ],
  ["aiImageStyles", [], "ai_image_styles", {}],
  [
    "captionsTranscribe",
    [captionSources, "es", null],
    "captions_transcribe",
    { sources: captionSources, language: "es", translate: null },
  ],
  [
    "captionsTranscribe",
    [captionSources, "es", "en"],
    "captions_transcribe",
    { sources: captionSources, language: "es", translate: "en" },
  ],
  ["captionsProgress", [], "captions_progress", {}],
];

type AnyMethod = (...args: unknown[]) => Promise<unknown>;

describe("ipc", () => {
  test.each(calls)("%s%j sends %s %j", async (method, args, command, sent) => {
    const answer = { sentinel: command };
    const bridge = installFakeBridge(answer);
    const result = await (ipc[method] as AnyMethod)(...args);

    expect(bridge.invoke).toHaveBeenCalledTimes(1);
    const [name, object] = bridge.invoke.mock.calls[0];
    expect(name).toBe(command);
    // toStrictEqual tells an absent key from one holding undefined; the key list checks the order.
    expect(object).toStrictEqual(sent);
    expect(Object.keys(object)).toEqual(Object.keys(sent));
    expect(result).toBe(answer);
  });

  test("has one method per command, named after it, and none for diagnostics_fail", () => {
    const covered = new Map(calls.map(([method, , command]) => [method, command]));
    expect(Object.keys(ipc)).toHaveLength(93);
    expect([...covered.keys()].sort()).toEqual(Object.keys(ipc).sort());
    const camel = (command: string) => command.replace(/_([a-z])/g, (_, c: string) => c.toUpperCase());
    for (const [method, command] of covered) {
      expect(method).toBe(command === "video_marks_list" ? "videoMarks" : camel(command));
    }
    expect([...covered.values()]).not.toContain("diagnostics_fail");
  });

  test("hands back the host's rejection untouched", async () => {
    const bridge = installFakeBridge();
    const rejection = { code: "INVALID_INPUT", message: "Ese proyecto no está disponible." };
    bridge.invoke.mockReturnValueOnce(Promise.reject(rejection));
    await expect(ipc.sessionGet(S)).rejects.toBe(rejection);
  });

  test("lets overlapping calls of one command settle independently", async () => {
    const bridge = installFakeBridge();
    const pending: ((value: unknown) => void)[] = [];
    bridge.invoke.mockImplementation(() => new Promise((resolve) => pending.push(resolve)));
    const first = ipc.sessionAnalyseProgress();
    const second = ipc.sessionAnalyseProgress();
    pending[1]({ done: 2, total: 9 });
    pending[0]({ done: 1, total: 9 });
    await expect(second).resolves.toEqual({ done: 2, total: 9 });
    await expect(first).resolves.toEqual({ done: 1, total: 9 });
  });

  test("rejects every call in English when no host bridge is present", async () => {
    const failure = await ipc.appInfo().catch((cause: unknown) => cause);
    expect(failure).toBeInstanceOf(Error);
    expect(errorMessage(failure)).toBe("host bridge unavailable");
    expect(isIpcError(failure)).toBe(false);
  });
});

describe("isIpcError", () => {
  test.each<[string, unknown, boolean]>([
    ["null", null, false],
    ["undefined", undefined, false],
    ["a text", "INTERNAL: boom", false],
    ["a number", 42, false],
    ["a numeric code", { code: 4, message: "x" }, false],
    ["no message", { code: "INTERNAL" }, false],
    ["a null message", { code: "INTERNAL", message: null }, false],
    ["no code", { message: "x" }, false],
    ["an array", ["INTERNAL", "x"], false],
    ["two text fields", { code: "AUTH", message: "No se completó el inicio de sesión." }, true],
    ["further fields", { code: "INTERNAL", message: "", detail: 1 }, true],
    ["an unknown code text", { code: "SOMETHING_NEW", message: "x" }, true],
  ])("%s -> %s", (_label, value, expected) => {
    expect(isIpcError(value)).toBe(expected);
  });
});

describe("errorMessage", () => {
  const fallback = "Something went wrong. Check the application log.";
  test.each<[string, unknown, string]>([
    ["a command error", { code: "LOCAL_RESOURCE", message: "Revisa la carpeta." }, "Revisa la carpeta."],
    ["a command error with an empty message", { code: "INTERNAL", message: "" }, ""],
    [
      "an error raised in the page",
      new SyntaxError("Unexpected token } in JSON"),
      "Unexpected token } in JSON",
    ],
    ["a bare text", "INVALID_INPUT: <b>raw</b>", fallback],
    ["an object with a numeric code", { code: 500, message: "<script>" }, fallback],
    ["null", null, fallback],
    ["undefined", undefined, fallback],
  ])("%s", (_label, cause, expected) => {
    expect(errorMessage(cause)).toBe(expected);
  });
});
