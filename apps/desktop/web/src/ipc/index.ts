// The page's command client: one method per back-end command. Each method builds the argument object (keys
// in the command's order; an optional argument left out is absent unless it is sent as null) and returns the
// host's promise unchanged: no retry, no time limit, no caching, no logging.

import type {
  AiOpinion,
  AnalysisRunReport,
  AppInfo,
  AssetRecord,
  AuthStatus,
  Candidate,
  CatalogSummary,
  CurationReport,
  Decision,
  ExportRecord,
  IngestReport,
  MediaMetadata,
  PreviewResult,
  PreviewSize,
  ReviewItem,
  Selection,
  Session,
  SessionMetrics,
  SessionStatus,
  ToolchainStatus,
  Verdict,
  VideoExportReport,
  VideoFrame,
  VideoLook,
  VideoMark,
  VideoMarkKind,
} from "@lumivane/shared-types";
import { invokeCommand as call } from "./transport";
import type {
  AiImageResult,
  AiImageStyle,
  AiOutcome,
  AiSkillInfo,
  AiStatus,
  BestPrepareReport,
  CaptionLine,
  CaptionSource,
  CaptionsProgress,
  ConvertItem,
  CountProgress,
  CritiqueBrief,
  EditedFrame,
  EditorLaunch,
  EncoderInfo,
  Environment,
  ExportOptions,
  FollowPoint,
  MusicInfo,
  PercentProgress,
  ProjectDoc,
  ProjectSummary,
  RenderQuality,
  RenderReport,
  RescuedFile,
  RescueFound,
  RescueProgress,
  RescueScan,
  SmartCutReport,
  ZipExportProgress,
  ZipExportResult,
} from "./types";

export type * from "./types";
export { errorMessage, FALLBACK_ERROR_MESSAGE, isIpcError } from "./errors";

export const ipc = {
  // Application shell
  appInfo: () => call<AppInfo>("app_info", {}),
  taskCancel: () => call<void>("task_cancel", {}),
  sessionExportZipProgress: () => call<ZipExportProgress>("session_export_zip_progress", {}),

  // Catalogues
  catalogList: () => call<CatalogSummary[]>("catalog_list", {}),
  catalogListActive: () => call<CatalogSummary[]>("catalog_list_active", {}),
  catalogListArchived: () => call<CatalogSummary[]>("catalog_list_archived", {}),
  catalogArchive: (catalogId: string) => call<boolean>("catalog_archive", { catalogId }),
  catalogRestore: (catalogId: string) => call<boolean>("catalog_restore", { catalogId }),
  catalogIndexFolder: (path: string, probeMetadata = false, sessionId?: string) =>
    call<IngestReport>("catalog_index_folder", {
      path,
      probeMetadata,
      ...(sessionId === undefined ? {} : { sessionId }),
    }),
  catalogListAssets: (catalogId: string, limit?: number) =>
    call<AssetRecord[]>("catalog_list_assets", { catalogId, ...(limit === undefined ? {} : { limit }) }),

  // Previews
  assetPreview: (assetId: string, size: PreviewSize) =>
    call<PreviewResult>("asset_preview", { assetId, size }),
  previewCachePrune: () => call<number>("preview_cache_prune", {}),

  // Sessions, analysis and curation
  sessionImport: (paths: string[], sessionId: string, probeMetadata: boolean) =>
    call<IngestReport>("session_import", { paths, sessionId, probeMetadata }),
  sessionRemoveAssets: (sessionId: string, assetIds: string[]) =>
    call<number>("session_remove_assets", { sessionId, assetIds }),
  sessionExportZip: (sessionId: string, assetIds: string[], edited: EditedFrame[], destination: string) =>
    call<ZipExportResult>("session_export_zip", { sessionId, assetIds, edited, destination }),
  sessionCreate: (name: string) => call<Session>("session_create", { name }),
  sessionList: () => call<Session[]>("session_list", {}),
  sessionGet: (sessionId: string) => call<Session | null>("session_get", { sessionId }),
  sessionRename: (sessionId: string, name: string) => call<boolean>("session_rename", { sessionId, name }),
  sessionSetStatus: (sessionId: string, status: SessionStatus) =>
    call<void>("session_set_status", { sessionId, status }),
  sessionMetrics: (sessionId: string) => call<SessionMetrics>("session_metrics", { sessionId }),
  sessionAnalyse: (sessionId: string) => call<AnalysisRunReport>("session_analyse", { sessionId }),
  sessionAnalyseProgress: () => call<CountProgress>("session_analyse_progress", {}),
  sessionReview: (sessionId: string) => call<ReviewItem[]>("session_review", { sessionId }),
  sessionCurate: (sessionId: string) => call<CurationReport>("session_curate", { sessionId }),
  sessionDecide: (sessionId: string, assetId: string, verdict: Verdict) =>
    call<Decision>("session_decide", { sessionId, assetId, verdict }),
  sessionExport: (sessionId: string, destination: string) =>
    call<ExportRecord>("session_export", { sessionId, destination }),
  sessionExports: (sessionId: string) => call<ExportRecord[]>("session_exports", { sessionId }),
  sessionBestCandidates: (sessionId: string) => call<Candidate[]>("session_best_candidates", { sessionId }),
  sessionBest: (sessionId: string, count: number, ai?: AiOpinion[] | null) =>
    call<Selection>("session_best", { sessionId, count, ai: ai ?? null }),
  sessionBestGet: (sessionId: string) => call<Selection | null>("session_best_get", { sessionId }),
  sessionBestPrepare: (sessionId: string, count: number) =>
    call<BestPrepareReport>("session_best_prepare", { sessionId, count }),
  sessionBestProgress: () => call<CountProgress>("session_best_progress", {}),

  // Media toolchain and video clips
  mediaToolchainStatus: () => call<ToolchainStatus>("media_toolchain_status", {}),
  environmentCheck: () => call<Environment>("environment_check", {}),
  environmentInstall: (what: string) => call<boolean>("environment_install", { what }),
  environmentRestart: () => call<void>("environment_restart", {}),
  videoList: (sessionId: string) => call<AssetRecord[]>("video_list", { sessionId }),
  videoPlaybackPath: (assetId: string) => call<string>("video_playback_path", { assetId }),
  videoProbe: (assetId: string) => call<MediaMetadata>("video_probe", { assetId }),
  videoFrame: (assetId: string, positionMs: number) =>
    call<VideoFrame>("video_frame", { assetId, positionMs }),
  videoMarks: (assetId: string) => call<VideoMark[]>("video_marks_list", { assetId }),
  videoMarkAdd: (
    assetId: string,
    kind: VideoMarkKind,
    startMs: number,
    endMs: number | null,
    label: string,
  ) => call<VideoMark>("video_mark_add", { assetId, kind, startMs, endMs, label }),
  videoMarkRemove: (assetId: string, markId: string) =>
    call<boolean>("video_mark_remove", { assetId, markId }),
  videoExport: (assetId: string, destination: string, look?: VideoLook | null) =>
    call<VideoExportReport>("video_export", { assetId, destination, look: look ?? null }),
  smartcutAnalyse: (path: string, targetSeconds: number) =>
    call<SmartCutReport>("smartcut_analyse", { path, targetSeconds }),
  smartcutProgress: () => call<PercentProgress>("smartcut_progress", {}),
  mediaAllowVideo: (path: string) => call<void>("media_allow_video", { path }),
  mediaAllowAudio: (path: string) => call<void>("media_allow_audio", { path }),

  // Video projects and the editor window
  editorOpen: (sessionId: string, projectId: string | null) =>
    call<void>("editor_open", { sessionId, projectId }),
  editorLaunch: () => call<EditorLaunch | null>("editor_launch", {}),
  projectList: (sessionId: string) => call<ProjectSummary[]>("project_list", { sessionId }),
  projectGet: (id: string) => call<ProjectDoc>("project_get", { id }),
  projectSave: (id: string | null, sessionId: string, name: string, json: string) =>
    call<string>("project_save", { id, sessionId, name, json }),
  projectDelete: (id: string) => call<void>("project_delete", { id }),
  projectAutoCreate: (
    sessionId: string,
    targetSeconds: number,
    style: string,
    effect: string | null,
    title: string | null,
  ) => call<ProjectDoc>("project_auto_create", { sessionId, targetSeconds, style, effect, title }),

  // Rendering
  projectRender: (
    json: string,
    destination: string,
    quality: RenderQuality,
    fileName: string,
    options?: ExportOptions,
  ) =>
    call<RenderReport>("project_render", {
      json,
      destination,
      quality,
      fileName,
      ...(options === undefined ? {} : { options }),
    }),
  projectRenderProgress: () => call<PercentProgress>("project_render_progress", {}),
  videoEncoders: () => call<EncoderInfo[]>("video_encoders", {}),

  // Editor media services
  mediaWaveform: (path: string) => call<number[]>("media_waveform", { path }),
  mediaProxy: (path: string) => call<string>("media_proxy", { path }),
  mediaBeats: (path: string) => call<number[]>("media_beats", { path }),
  mediaFollow: (path: string, inMs: number, durationMs: number) =>
    call<FollowPoint[]>("media_follow", { path, inMs, durationMs }),
  musicGenerate: (style: string, seconds: number) => call<MusicInfo>("music_generate", { style, seconds }),
  systemFonts: () => call<string[]>("system_fonts", {}),
  lutBake: (key: string, cube: string) => call<string>("lut_bake", { key, cube }),
  stickerBake: (key: string, pngBase64: string) => call<string>("sticker_bake", { key, pngBase64 }),
  videoBake: (assetId: string, key: string, jpegBase64: string) =>
    call<string>("video_bake", { assetId, key, jpegBase64 }),

  // Photo studio and file tools
  editGet: (assetId: string) => call<string | null>("edit_get", { assetId }),
  editSave: (assetId: string, params: string | null) => call<void>("edit_save", { assetId, params }),
  editExportImage: (assetId: string, destination: string, jpegBase64: string) =>
    call<string>("edit_export_image", { assetId, destination, jpegBase64 }),
  assetImageForEdit: (assetId: string, maxEdge: number) =>
    call<string>("asset_image_for_edit", { assetId, maxEdge }),
  toolConvert: (
    paths: string[],
    destination: string,
    target: string,
    quality: number,
    maxEdge: number | null,
  ) => call<ConvertItem[]>("tool_convert", { paths, destination, target, quality, maxEdge }),
  toolConvertAssets: (
    assetIds: string[],
    destination: string,
    target: string,
    quality: number,
    maxEdge: number | null,
  ) => call<ConvertItem[]>("tool_convert_assets", { assetIds, destination, target, quality, maxEdge }),
  toolRescueScan: (source: string, deep: boolean) => call<RescueScan>("tool_rescue_scan", { source, deep }),
  toolRescueProgress: () => call<RescueProgress>("tool_rescue_progress", {}),
  toolRescueRecover: (source: string, items: RescueFound[], destination: string) =>
    call<RescuedFile[]>("tool_rescue_recover", { source, items, destination }),

  // Accounts
  authStatus: () => call<AuthStatus>("auth_status", {}),
  authRestore: () => call<AuthStatus>("auth_restore", {}),
  authSignIn: () => call<AuthStatus>("auth_sign_in", {}),
  authSignOut: () => call<AuthStatus>("auth_sign_out", {}),

  // AI features
  aiSkills: () => call<AiSkillInfo[]>("ai_skills", {}),
  aiStatus: () => call<AiStatus>("ai_status", {}),
  aiRun: (assetId: string, skillId: string) => call<AiOutcome>("ai_run", { assetId, skillId }),
  aiCompare: (assetIds: string[]) => call<AiOutcome>("ai_compare", { assetIds }),
  aiCritiqueMany: (assetIds: string[]) => call<CritiqueBrief[]>("ai_critique_many", { assetIds }),
  aiBatchProgress: () => call<CountProgress>("ai_batch_progress", {}),
  aiCacheClear: () => call<void>("ai_cache_clear", {}),
  aiImage: (assetId: string, kind: string, style: string | null) =>
    call<AiImageResult>("ai_image", { assetId, kind, style }),
  aiImageSave: (assetId: string, kind: string, style: string | null, destination: string) =>
    call<string>("ai_image_save", { assetId, kind, style, destination }),
  aiImageStyles: () => call<AiImageStyle[]>("ai_image_styles", {}),
  captionsTranscribe: (sources: CaptionSource[], language: string, translate: string | null) =>
    call<CaptionLine[]>("captions_transcribe", { sources, language, translate }),
  captionsProgress: () => call<CaptionsProgress>("captions_progress", {}),
} as const;

export type Ipc = typeof ipc;
