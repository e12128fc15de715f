/*
 * Tests log filtering: Filter::from_variable parses a directive string into a default level plus
 * levels for targets, and the logging macros consult the installed Filter before building fields
 * or writing. The CapturedLog fixture installs a writer that stores each formatted line, and on
 * teardown it installs a writer that discards everything. Parameterized cases emit the fixed
 * kProbes set and compare the captured lines, with the time stamp removed, against the expected
 * probe indices. Other tests cover lazy field evaluation, the NO_COLOR decision and reading both
 * variables from the environment.
 */
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lumivane/core/log.h"

namespace lumivane::log {
namespace {

using ::testing::ElementsAreArray;

// Captures what the installed log writes; drops everything again when the test ends so no later test writes
// into a dead capture.
class CapturedLog : public ::testing::Test {
 protected:
  // Clears earlier lines so each case sees only its own output; colour defaults to off so the
  // lines carry no escape sequences.
  void install_filter(Filter filter, bool colour = false) {
    lines_.clear();
    install(
        Settings{std::move(filter), colour, [this](std::string_view line) { lines_.emplace_back(line); }});
  }
  void TearDown() override {
    // An empty Filter admits nothing, and the writer does nothing and holds no reference to the
    // fixture.
    install(Settings{Filter(), false, [](std::string_view) {}});
  }

  std::vector<std::string> lines_;
};

// The kProbes targets share prefixes on purpose: lumivane_desktop_libx starts with the text
// lumivane_desktop_lib, and lumivane_desktop_lib::config lies below it, so prefix and specificity
// rules can be told apart.
struct Probe {
  Level level;
  const char* target;
};

// One event per level and target, emitted through the macros.
const std::vector<Probe> kProbes = {
    {Level::Error, "lumivane_catalog::repo"},      {Level::Warn, "lumivane_catalog::repo"},
    {Level::Info, "lumivane_catalog::repo"},       {Level::Debug, "lumivane_catalog::repo"},
    {Level::Info, "lumivane_desktop_lib"},         {Level::Debug, "lumivane_desktop_lib"},
    {Level::Trace, "lumivane_desktop_lib"},        {Level::Debug, "lumivane_desktop_lib::config"},
    {Level::Info, "lumivane_desktop_libx::other"}, {Level::Debug, "lumivane_desktop_libx::other"},
};

void emit_probe(const Probe& probe) {
  switch (probe.level) {
    case Level::Error:
      LV_LOG_ERROR(probe.target, "probe");
      break;
    case Level::Warn:
      LV_LOG_WARN(probe.target, "probe");
      break;
    case Level::Info:
      LV_LOG_INFO(probe.target, "probe");
      break;
    case Level::Debug:
      LV_LOG_DEBUG(probe.target, "probe");
      break;
    case Level::Trace:
      LV_LOG_TRACE(probe.target, "probe");
      break;
  }
}

// Rebuilds the text expected after the time stamp by indexing kLevels with the level's value,
// which assumes Error through Trace are 0 through 4. For example, Warn on lumivane_catalog::repo
// gives " WARN lumivane_catalog::repo: probe".
std::string probe_key(const Probe& probe) {
  static constexpr const char* kLevels[] = {"ERROR", " WARN", " INFO", "DEBUG", "TRACE"};
  return std::string(kLevels[static_cast<int>(probe.level)]) + " " + probe.target + ": probe";
}

struct FilterCase {
  const char* name;
  std::optional<std::string> variable;
  // Indices into kProbes of the events that must be written, in emission order.
  std::vector<int> written;
};

class FilterVariable : public CapturedLog, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(FilterVariable, WritesExactlyTheAdmittedEvents) {
  const FilterCase& c = GetParam();
  install_filter(Filter::from_variable(c.variable));
  for (const Probe& probe : kProbes) emit_probe(probe);

  std::vector<std::string> expected;
  for (int index : c.written) expected.push_back(probe_key(kProbes[index]));
  std::vector<std::string> got;
  for (const std::string& line : lines_) {
    // Drop the time stamp and the line break.
    got.push_back(line.substr(28, line.size() - 29));
  }
  EXPECT_THAT(got, ElementsAreArray(expected));
}

// An absent variable means warn, so only indices 0 and 1 pass, and any single invalid directive
// discards the whole string back to warn. A present but empty string admits nothing, and so does a
// target-only string for every other target. In most_specific_wins, config=error drops index 7,
// catalog=off drops 0 to 3, and trace admits everything else.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilterVariable,
    ::testing::Values(
        FilterCase{"absent_is_warn", std::nullopt, {0, 1}}, FilterCase{"info", "info", {0, 1, 2, 4, 8}},
        // A target matches by plain text prefix, so lumivane_desktop_libx is covered too.
        FilterCase{"info_plus_debug_target", "info,lumivane_desktop_lib=debug", {0, 1, 2, 4, 5, 7, 8, 9}},
        FilterCase{"one_bad_directive_discards_all", "info,lumivane_desktop_lib=loud", {0, 1}},
        FilterCase{"bad_target_form_discards_all", "debug,lumivane[span]=info", {0, 1}},
        FilterCase{"missing_target_discards_all", "debug,=info", {0, 1}},
        FilterCase{"two_equals_discards_all", "debug,a=b=c", {0, 1}},
        FilterCase{"present_but_empty_writes_nothing", "", {}},
        FilterCase{"only_commas_writes_nothing", ",,", {}},
        FilterCase{"invalid_utf8_is_warn", std::string("info,\xff\xfe"), {0, 1}},
        FilterCase{"off", "off", {}},
        FilterCase{"target_only_leaves_others_out", "lumivane_catalog=warn", {0, 1}},
        // The longest matching target decides, whatever the order of the directives.
        FilterCase{"most_specific_wins",
                   "lumivane_desktop_lib::config=error,trace,lumivane_catalog=off",
                   {4, 5, 6, 8, 9}},
        FilterCase{"later_duplicate_replaces", "error,lumivane_catalog=debug,lumivane_catalog=warn", {0, 1}},
        FilterCase{
            "spaces_case_and_empty_pieces", " WARN , ,lumivane_desktop_lib = Debug ,", {0, 1, 4, 5, 7, 8, 9}},
        FilterCase{"bare_target_admits_every_level", "lumivane_desktop_lib::config", {7}}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

// The field expression is inside the macro arguments, so built staying 0 shows that a filtered
// event never evaluates its fields.
TEST_F(CapturedLog, FilteredEventBuildsNoField) {
  int built = 0;
  auto expensive = [&built] {
    ++built;
    return std::string("value");
  };

  install_filter(Filter::warn());
  LV_LOG_INFO("lumivane_desktop_lib", "dropped", {"value", expensive()}, {"count", 3});
  EXPECT_EQ(built, 0);
  EXPECT_TRUE(lines_.empty());

  LV_LOG_WARN("lumivane_desktop_lib", "kept", {"value", expensive()}, {"count", 3});
  EXPECT_EQ(built, 1);
  ASSERT_EQ(lines_.size(), 1u);
  // Fields follow the message as space-separated key=value pairs, with integers in plain decimal.
  EXPECT_THAT(lines_[0], ::testing::EndsWith(" WARN lumivane_desktop_lib: kept value=value count=3\n"));
}

TEST_F(CapturedLog, NothingIsWrittenBeforeAnyDirectiveAdmits) {
  // A default Filter rejects even Error, and emit applies the filter itself, not only the macros.
  install_filter(Filter());
  EXPECT_FALSE(enabled(Level::Error, "lumivane_desktop_lib"));
  emit(Level::Error, "lumivane_desktop_lib", "direct emit is filtered too", {});
  EXPECT_TRUE(lines_.empty());
}

struct NoColorCase {
  const char* name;
  std::optional<std::string> variable;
  bool colour;
};

class NoColor : public ::testing::TestWithParam<NoColorCase> {};

TEST_P(NoColor, DecidesColour) {
  EXPECT_EQ(colour_from_no_color(GetParam().variable), GetParam().colour);
}

// Any non-empty value turns colour off, including "0"; an absent value, an empty value or one that
// is not valid UTF-8 keeps colour on.
INSTANTIATE_TEST_SUITE_P(Cases, NoColor,
                         ::testing::Values(NoColorCase{"absent", std::nullopt, true},
                                           NoColorCase{"empty", "", true}, NoColorCase{"one", "1", false},
                                           NoColorCase{"zero", "0", false},
                                           NoColorCase{"invalid_utf8", std::string("\xc3"), true}),
                         [](const ::testing::TestParamInfo<NoColorCase>& info) {
                           return std::string(info.param.name);
                         });

// The real variables are read by the process-wide start-up call.
TEST(LogEnvironment, ReadsFilterAndColourVariables) {
  // Overwrite is 1 so earlier values are replaced; the process environment is shared, so both
  // variables are removed again before the test ends.
  ASSERT_EQ(setenv("LUMIVANE_LOG", "info,lumivane_desktop_lib=debug", 1), 0);
  ASSERT_EQ(setenv("NO_COLOR", "1", 1), 0);
  Settings with = settings_from_environment();
  EXPECT_TRUE(with.filter.enabled(Level::Debug, "lumivane_desktop_lib::state"));
  EXPECT_FALSE(with.filter.enabled(Level::Debug, "lumivane_catalog"));
  EXPECT_FALSE(with.colour);
  // The environment supplies only the filter and colour; the writer is left empty.
  EXPECT_FALSE(with.writer);

  ASSERT_EQ(unsetenv("LUMIVANE_LOG"), 0);
  ASSERT_EQ(setenv("NO_COLOR", "", 1), 0);
  Settings without = settings_from_environment();
  // With LUMIVANE_LOG gone, the filter falls back to warn for any target.
  EXPECT_TRUE(without.filter.enabled(Level::Warn, "anything"));
  EXPECT_FALSE(without.filter.enabled(Level::Info, "anything"));
  EXPECT_TRUE(without.colour);
  unsetenv("NO_COLOR");
}

}  // namespace
}  // namespace lumivane::log
