/*
 * Checks, by table, how stored status and mark-kind texts are read back and written. Status
 * reading falls back to Draft for any text it does not know, while mark-kind reading answers
 * nothing, so the two tables expect different types; the round-trip tests tie each writer to its
 * reader.
 */
#include <gtest/gtest.h>

#include "lumivane/core/session_status.h"
#include "lumivane/core/video_mark_kind.h"

namespace lumivane::core {
namespace {

// One expected reading: the stored text and the status it must give.
struct StatusRow {
  const char* text;
  SessionStatus status;
};

// Reading is exact and case-sensitive; everything unknown is a draft.
const StatusRow kStatuses[] = {
    {"DRAFT", SessionStatus::Draft},
    {"INGESTING", SessionStatus::Ingesting},
    {"ANALYSING", SessionStatus::Analysing},
    {"REVIEWING", SessionStatus::Reviewing},
    {"EXPORTED", SessionStatus::Exported},
    {"FAILED", SessionStatus::Failed},
    {"ARCHIVED", SessionStatus::Archived},
    {"archived", SessionStatus::Draft},
    {"Failed", SessionStatus::Draft},
    {"ANALYZING", SessionStatus::Draft},
    {" EXPORTED", SessionStatus::Draft},
    {"EXPORTED ", SessionStatus::Draft},
    {"", SessionStatus::Draft},
};

class SessionStatusTest : public ::testing::TestWithParam<StatusRow> {};

TEST_P(SessionStatusTest, ParsesStoredText) {
  EXPECT_EQ(parse_session_status(GetParam().text), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Texts, SessionStatusTest, ::testing::ValuesIn(kStatuses));

// Walks every enumerator from 0 to Archived, which holds only while the enum's values run
// contiguously from 0 with Archived last; a status added after Archived would go unchecked.
TEST(SessionStatus, TextReadsBackToTheSameStatus) {
  for (int i = 0; i <= static_cast<int>(SessionStatus::Archived); ++i) {
    const auto status = static_cast<SessionStatus>(i);
    EXPECT_EQ(parse_session_status(session_status_text(status)), status) << session_status_text(status);
  }
  EXPECT_EQ(session_status_text(SessionStatus::Analysing), "ANALYSING");
}

// An absent kind marks text the reader must refuse.
struct MarkRow {
  const char* text;
  std::optional<VideoMarkKind> kind;
};

const MarkRow kMarks[] = {
    {"FRAME", VideoMarkKind::Frame},
    {"RANGE", VideoMarkKind::Range},
    {"frame", std::nullopt},
    {"Range", std::nullopt},
    {"", std::nullopt},
    {"FRAMES", std::nullopt},
};

class MarkKindTest : public ::testing::TestWithParam<MarkRow> {};

TEST_P(MarkKindTest, ParsesStoredText) {
  EXPECT_EQ(parse_mark_kind(GetParam().text), GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(Texts, MarkKindTest, ::testing::ValuesIn(kMarks));

TEST(VideoMarkKind, TextForms) {
  EXPECT_EQ(mark_kind_text(VideoMarkKind::Frame), "FRAME");
  EXPECT_EQ(mark_kind_text(VideoMarkKind::Range), "RANGE");
}

}  // namespace
}  // namespace lumivane::core
