/*
 * Holds the catalogue database's schema as twelve SQL migration scripts and exposes them in
 * version order through catalog_migrations. Each script only creates or alters tables and indexes.
 * Later scripts add columns to tables made by earlier ones, so they depend on being applied in the
 * listed order. The static_assert ties the last version to kSupportedSchemaVersion, so adding a
 * migration also means raising that constant.
 */
#include <array>

#include "lumivane/catalog/database.h"

namespace lumivane::catalog {

namespace {

// Objects are created without IF NOT EXISTS on purpose: a clash with an object made outside the
// application fails the migration (and rolls it back) instead of silently keeping a foreign shape.
// No migration touches rows.
constexpr std::string_view kInitialCatalog = R"sql(
CREATE TABLE catalogs (
  id TEXT PRIMARY KEY NOT NULL,
  name TEXT NOT NULL,
  root_path TEXT NOT NULL UNIQUE,
  created_at TEXT NOT NULL,
  last_indexed_at TEXT
);
CREATE TABLE assets (
  id TEXT PRIMARY KEY NOT NULL,
  catalog_id TEXT NOT NULL REFERENCES catalogs(id) ON DELETE CASCADE,
  source_path TEXT NOT NULL,
  file_name TEXT NOT NULL,
  kind TEXT NOT NULL,
  byte_size INTEGER NOT NULL,
  content_hash TEXT NOT NULL,
  modified_at TEXT,
  indexed_at TEXT NOT NULL,
  metadata TEXT,
  UNIQUE (catalog_id, source_path)
);
CREATE INDEX idx_assets_content_hash ON assets(content_hash);
CREATE INDEX idx_assets_catalog ON assets(catalog_id);
CREATE INDEX idx_assets_kind ON assets(catalog_id, kind);
)sql";

// SQLite uses this expression index only for queries that repeat json_extract(still,
// '$.capturedAt') exactly.
constexpr std::string_view kStillCaptureMetadata = R"sql(
ALTER TABLE assets ADD COLUMN still TEXT;
CREATE INDEX idx_assets_captured_at ON assets(catalog_id, json_extract(still, '$.capturedAt'));
)sql";

// Once version 4 adds session_id, the columns match the fifteen values that ingest_folder inserts;
// the index serves per-catalogue listings, newest first.
constexpr std::string_view kIngestRuns = R"sql(
CREATE TABLE ingest_runs (
  id TEXT PRIMARY KEY NOT NULL,
  catalog_id TEXT NOT NULL REFERENCES catalogs(id) ON DELETE CASCADE,
  started_at TEXT NOT NULL,
  finished_at TEXT NOT NULL,
  scanned INTEGER NOT NULL,
  added INTEGER NOT NULL,
  unchanged INTEGER NOT NULL,
  skipped_non_media INTEGER NOT NULL,
  failed INTEGER NOT NULL,
  probe_attempted INTEGER NOT NULL,
  probe_succeeded INTEGER NOT NULL,
  probe_failed INTEGER NOT NULL,
  elapsed_ms INTEGER NOT NULL,
  app_version TEXT NOT NULL
);
CREATE INDEX idx_ingest_runs_catalog ON ingest_runs(catalog_id, started_at DESC);
)sql";

// Deleting a catalogue sets its sessions' catalog_id to NULL instead of removing them. SQLite
// accepts ADD COLUMN with REFERENCES only when the column defaults to NULL, as session_id does
// here.
constexpr std::string_view kSessions = R"sql(
CREATE TABLE sessions (
  id TEXT PRIMARY KEY NOT NULL,
  catalog_id TEXT REFERENCES catalogs(id) ON DELETE SET NULL,
  name TEXT NOT NULL,
  status TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  pipeline_version TEXT NOT NULL,
  app_version TEXT NOT NULL
);
CREATE INDEX idx_sessions_updated ON sessions(updated_at DESC);
ALTER TABLE ingest_runs ADD COLUMN session_id TEXT REFERENCES sessions(id) ON DELETE SET NULL;
CREATE INDEX idx_ingest_runs_session ON ingest_runs(session_id);
)sql";

// analyses, scores and decisions each hold one row per (session_id, asset_id); deleting the asset
// or the session removes these rows through the cascades, and exports go with their session.
constexpr std::string_view kAnalysisScoringDecisionsExports = R"sql(
CREATE TABLE analyses (
  asset_id TEXT NOT NULL REFERENCES assets(id) ON DELETE CASCADE,
  session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  signals TEXT NOT NULL,
  analyser TEXT NOT NULL,
  analyser_name TEXT NOT NULL,
  analyser_version TEXT NOT NULL,
  pipeline_version TEXT NOT NULL,
  analysed_at TEXT NOT NULL,
  duration_ms INTEGER NOT NULL,
  PRIMARY KEY (session_id, asset_id)
);
CREATE TABLE scores (
  asset_id TEXT NOT NULL REFERENCES assets(id) ON DELETE CASCADE,
  session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  value REAL NOT NULL,
  components TEXT NOT NULL,
  recommended INTEGER NOT NULL,
  reasons TEXT NOT NULL,
  scorer_version TEXT NOT NULL,
  scored_at TEXT NOT NULL,
  PRIMARY KEY (session_id, asset_id)
);
CREATE INDEX idx_scores_ranking ON scores(session_id, value DESC);
CREATE TABLE decisions (
  asset_id TEXT NOT NULL REFERENCES assets(id) ON DELETE CASCADE,
  session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  verdict TEXT NOT NULL,
  recommended INTEGER NOT NULL,
  score_at_decision REAL NOT NULL,
  scorer_version TEXT NOT NULL,
  decided_at TEXT NOT NULL,
  PRIMARY KEY (session_id, asset_id)
);
CREATE INDEX idx_decisions_session ON decisions(session_id, verdict);
CREATE TABLE exports (
  id TEXT PRIMARY KEY NOT NULL,
  session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  destination TEXT NOT NULL,
  status TEXT NOT NULL,
  requested INTEGER NOT NULL,
  copied INTEGER NOT NULL,
  skipped INTEGER NOT NULL,
  failed INTEGER NOT NULL,
  bytes_written INTEGER NOT NULL,
  started_at TEXT NOT NULL,
  finished_at TEXT NOT NULL,
  duration_ms INTEGER NOT NULL
);
CREATE INDEX idx_exports_session ON exports(session_id, started_at DESC);
)sql";

// owner_id has no foreign key and no default, so existing sessions get NULL.
constexpr std::string_view kSessionsBelongToAPerson = R"sql(
ALTER TABLE sessions ADD COLUMN owner_id TEXT;
CREATE INDEX idx_sessions_owner ON sessions(owner_id, updated_at DESC);
)sql";

// Existing catalogues get NULL; the index leads with archived_at, so queries filtering on it can
// use the index.
constexpr std::string_view kCatalogArchiveState = R"sql(
ALTER TABLE catalogs ADD COLUMN archived_at TEXT;
CREATE INDEX idx_catalogs_archived ON catalogs(archived_at, created_at);
)sql";

// The CHECKs reject bad marks at insert. start_ms 1000 with end_ms 1000 fails, while end_ms 1500
// or NULL passes. kind 'FRAME' passes but 'frame' fails, since the comparison is case-sensitive.
constexpr std::string_view kVideoMarks = R"sql(
CREATE TABLE video_marks (
  id TEXT PRIMARY KEY NOT NULL,
  asset_id TEXT NOT NULL REFERENCES assets(id) ON DELETE CASCADE,
  kind TEXT NOT NULL CHECK (kind IN ('FRAME', 'RANGE')),
  start_ms INTEGER NOT NULL CHECK (start_ms >= 0),
  end_ms INTEGER CHECK (end_ms IS NULL OR end_ms > start_ms),
  label TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL
);
CREATE INDEX idx_video_marks_asset ON video_marks(asset_id, start_ms);
)sql";

// asset_id is the primary key, so an asset has at most one edit row.
constexpr std::string_view kAssetEdits = R"sql(
CREATE TABLE asset_edits (
  asset_id TEXT PRIMARY KEY NOT NULL REFERENCES assets(id) ON DELETE CASCADE,
  params TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
)sql";

// No foreign keys: entries are keyed only by cache_key and are unaffected by deleting catalogues,
// sessions or assets.
constexpr std::string_view kAiResults = R"sql(
CREATE TABLE ai_results (
  cache_key TEXT PRIMARY KEY NOT NULL,
  skill TEXT NOT NULL,
  model TEXT NOT NULL,
  result TEXT NOT NULL,
  tokens_in INTEGER NOT NULL DEFAULT 0,
  tokens_out INTEGER NOT NULL DEFAULT 0,
  hits INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL
);
)sql";

// session_id has no REFERENCES clause, so deleting a session leaves its projects in place.
constexpr std::string_view kVideoProjects = R"sql(
CREATE TABLE video_projects (
  id TEXT PRIMARY KEY NOT NULL,
  session_id TEXT NOT NULL,
  name TEXT NOT NULL,
  body TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX idx_video_projects_session ON video_projects(session_id, updated_at);
)sql";

// Unlike asset_id, session_id has no foreign key, so only deleting the asset removes these rows.
constexpr std::string_view kSessionRemovedAssets = R"sql(
CREATE TABLE session_removed_assets (
  session_id TEXT NOT NULL,
  asset_id TEXT NOT NULL REFERENCES assets(id) ON DELETE CASCADE,
  removed_at TEXT NOT NULL,
  PRIMARY KEY (session_id, asset_id)
);
)sql";

// Versions rise by one in array order, from 1 to 12.
constexpr std::array<Migration, 12> kMigrations{{
    {"initial_catalog", kInitialCatalog, 1},
    {"still_capture_metadata", kStillCaptureMetadata, 2},
    {"ingest_runs", kIngestRuns, 3},
    {"sessions", kSessions, 4},
    {"analysis_scoring_decisions_exports", kAnalysisScoringDecisionsExports, 5},
    {"sessions_belong_to_a_person", kSessionsBelongToAPerson, 6},
    {"catalog_archive_state", kCatalogArchiveState, 7},
    {"video_marks", kVideoMarks, 8},
    {"asset_edits", kAssetEdits, 9},
    {"ai_results", kAiResults, 10},
    {"video_projects", kVideoProjects, 11},
    {"session_removed_assets", kSessionRemovedAssets, 12},
}};

// Fails the build when the last version and kSupportedSchemaVersion disagree.
static_assert(kMigrations.back().version == kSupportedSchemaVersion);

}  // namespace

// The span points into a namespace-scope constexpr array, so it stays valid for the whole program.
std::span<const Migration> catalog_migrations() {
  return kMigrations;
}

}  // namespace lumivane::catalog
