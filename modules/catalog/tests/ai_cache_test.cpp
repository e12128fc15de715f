/*
 * Exercises the AI result cache on the test database. A miss writes nothing, and each hit raises a
 * stored hit counter. A second put for the same key replaces the payload and token counts but
 * keeps the skill, model, created_at and hits from the first put. Negative token counts read as
 * zero while staying stored, and a lookup whose counter update fails becomes a Sqlite error.
 */
#include <gtest/gtest.h>

#include "lumivane/catalog/ai_cache.h"
#include "test_support.h"

namespace lumivane::catalog {
namespace {

using testing::exec;
using testing::scalar;
using testing::scalar_text;

class AiCacheTest : public testing::CatalogTest {};

TEST_F(AiCacheTest, MissChangesNothing) {
  auto miss = ai_cache_get(db_, "k");
  ASSERT_TRUE(miss);
  EXPECT_FALSE(*miss);
  EXPECT_EQ(scalar(db_, "SELECT COUNT(*) FROM ai_results"), 0);
}

TEST_F(AiCacheTest, HitsAreCountedAndARestoreKeepsFirstStoreFields) {
  // A fresh entry starts with zero hits.
  ASSERT_TRUE(ai_cache_put(db_, "k", "critique", "model-a", R"({"score":7})", 120, 30));
  EXPECT_EQ(scalar(db_, "SELECT hits FROM ai_results WHERE cache_key = 'k'"), 0);
  const auto created_at = scalar_text(db_, "SELECT created_at FROM ai_results WHERE cache_key = 'k'");

  for (int i = 0; i < 2; ++i) {
    auto hit = ai_cache_get(db_, "k");
    ASSERT_TRUE(hit && *hit);
    EXPECT_EQ(**hit, (CachedAiResult{R"({"score":7})", 120, 30}));
  }
  EXPECT_EQ(scalar(db_, "SELECT hits FROM ai_results WHERE cache_key = 'k'"), 2);

  // created_at is set to a marker so the next put can be shown not to overwrite it.
  exec(db_, "UPDATE ai_results SET created_at = 'first' WHERE cache_key = 'k'");
  ASSERT_TRUE(ai_cache_put(db_, "k", "tags", "model-b", R"({"score":9})", 5, 6));
  EXPECT_EQ(
      scalar_text(db_, "SELECT skill || '|' || model || '|' || created_at || '|' || hits FROM ai_results"),
      "critique|model-a|first|2");
  auto replaced = ai_cache_get(db_, "k");
  ASSERT_TRUE(replaced && *replaced);
  EXPECT_EQ(**replaced, (CachedAiResult{R"({"score":9})", 5, 6}));
  // The lookup after the replacing put is the third hit: two before it plus this one.
  EXPECT_EQ(scalar(db_, "SELECT hits FROM ai_results"), 3);
  ASSERT_TRUE(created_at);
}

TEST_F(AiCacheTest, NegativeTokenCountsReadAsZeroAndStayStored) {
  ASSERT_TRUE(ai_cache_put(db_, "k", "critique", "m", "{}", -4, 9));
  auto hit = ai_cache_get(db_, "k");
  ASSERT_TRUE(hit && *hit);
  EXPECT_EQ((*hit)->tokens_in, 0u);
  EXPECT_EQ((*hit)->tokens_out, 9u);
  EXPECT_EQ(scalar(db_, "SELECT tokens_in FROM ai_results"), -4);
}

TEST_F(AiCacheTest, FailingHitCountFailsTheLookup) {
  ASSERT_TRUE(ai_cache_put(db_, "k", "critique", "m", "{}", 1, 1));
  // The trigger aborts any update of hits, so the counter bump inside ai_cache_get fails.
  exec(db_,
       "CREATE TRIGGER no_hits BEFORE UPDATE OF hits ON ai_results BEGIN SELECT RAISE(ABORT, 'read only'); "
       "END");
  auto hit = ai_cache_get(db_, "k");
  ASSERT_FALSE(hit);
  EXPECT_EQ(hit.error().kind(), CatalogErrorKind::Sqlite);
}

}  // namespace
}  // namespace lumivane::catalog
