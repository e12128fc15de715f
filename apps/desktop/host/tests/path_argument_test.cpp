/*
 * Checks read_page_path, which turns text from the page into a path or a PathProblem, and
 * read_path_argument, which takes a named field from command arguments and answers one
 * caller-supplied refusal for every failure. The table pairs each input with either the expected
 * native path or the expected problem. Trailing slashes are trimmed down to a lone root. Blanks,
 * dot segments and non-ASCII names are kept as given. Empty, relative, NUL-bearing or invalid
 * UTF-8 text is refused.
 */
#include "lumivane/desktop/path_argument.h"

#include <string>

#include <gtest/gtest.h>

namespace lumivane::desktop {
namespace {

using nlohmann::ordered_json;

// One table row: the input text and what reading it must yield, either the kept native path or the
// problem it is refused with.
struct PathCase {
  std::string text;
  tl::expected<std::string, PathProblem> read;
};

TEST(ReadPagePath, RefusesWhatTheSystemWouldReadAsAnotherPathAndKeepsNames) {
  using namespace std::string_literals;
  // The s suffix builds a std::string with its full length, so embedded NUL bytes stay in the text
  // instead of ending the literal early.
  const PathCase cases[] = {
      {"/tmp/card", "/tmp/card"},
      {"/tmp/card/", "/tmp/card"},
      {"/tmp/card///", "/tmp/card"},
      {"/", "/"},
      {"//", "/"},
      {" /tmp/card", tl::unexpected(PathProblem::Relative)},  // the blank is a name's first character
      {"/tmp/card ", "/tmp/card "},
      {"/tmp/ card/ ", "/tmp/ card/ "},
      {"/tmp/./card/../x", "/tmp/./card/../x"},  // resolved by the system, not guessed here
      {"/fotos/año/niña", "/fotos/año/niña"},
      {"", tl::unexpected(PathProblem::Empty)},
      {"card", tl::unexpected(PathProblem::Relative)},
      {".", tl::unexpected(PathProblem::Relative)},
      {"..", tl::unexpected(PathProblem::Relative)},
      {"~/card", tl::unexpected(PathProblem::Relative)},
      {"\0/tmp/card"s, tl::unexpected(PathProblem::HoldsNul)},
      {"/tmp/\0x"s, tl::unexpected(PathProblem::HoldsNul)},
      {"/tmp/card\0/sub"s, tl::unexpected(PathProblem::HoldsNul)},
      {"/tmp/card\0"s, tl::unexpected(PathProblem::HoldsNul)},
      {"/tmp/\xff", tl::unexpected(PathProblem::NotUtf8)},
      {"/tmp/\xed\xa0\x80", tl::unexpected(PathProblem::NotUtf8)},  // a lone surrogate, as CESU-8
      {"/tmp/\xc0\xaf", tl::unexpected(PathProblem::NotUtf8)},      // an overlong "/"
  };
  for (const PathCase& c : cases) {
    const auto read = read_page_path(c.text);
    if (c.read) {
      // ASSERT ends the test before read-> is used on the next line, and the message shows the
      // refusal's text.
      ASSERT_TRUE(read.has_value()) << c.text << ": " << path_problem_text(read.error());
      EXPECT_EQ(read->native(), *c.read) << c.text;
    } else {
      // The streamed read->native() is evaluated only when the assertion fails, which is when a
      // value is present.
      ASSERT_FALSE(read.has_value()) << c.text << " read as " << read->native();
      EXPECT_EQ(read.error(), c.read.error()) << c.text;
    }
  }
}

TEST(ReadPathArgument, AnswersTheCommandsOwnRefusal) {
  // Every bad shape below must answer this exact error built from the caller's message, whether
  // the key is missing, the type is wrong or the path is refused.
  const auto refusal = core::command_error(core::IpcErrorCode::InvalidInput, "No.");
  // Cases: no key, a number, null, a relative path, a path with a NUL kept by the explicit length
  // of 4, and an array instead of an object.
  for (const ordered_json& args : {ordered_json::object(), ordered_json{{"path", 3}},
                                   ordered_json{{"path", nullptr}}, ordered_json{{"path", "rel"}},
                                   ordered_json{{"path", std::string("/a\0b", 4)}}, ordered_json::array()}) {
    const auto read = read_path_argument(args, "path", "some_command", "No.");
    ASSERT_FALSE(read.has_value()) << args.dump();
    EXPECT_EQ(read.error(), refusal) << args.dump();
  }
  // An accepted path still has its trailing slash trimmed, as read_page_path does.
  const auto read = read_path_argument(ordered_json{{"path", "/a/b/"}}, "path", "some_command", "No.");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->native(), "/a/b");
}

}  // namespace
}  // namespace lumivane::desktop
