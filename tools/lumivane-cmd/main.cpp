// lumivane-cmd: runs commands against a data folder without a window, through the same setup and
// dispatcher as the application, and prints each answer as JSON on a line of its own.
//
//   lumivane-cmd [--data-dir DIR] [COMMAND [JSON-ARGUMENTS | @FILE]]...
//
// The commands run one after another in one process (so they share the in-memory state); an argument that
// starts with "{" is the JSON of the command before it, and "@FILE" reads that JSON from FILE, for bodies
// beyond the 128 KiB one argument may hold. With no command it prints the application information. Exit
// status: 0 when every command answered, 1 when any was rejected (or setup failed), 2 on a usage error. Log
// lines go to standard error so that standard output holds only the answers.

#include <cstdio>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lumivane/core/ipc_error.h"
#include "lumivane/core/json_writer.h"
#include "lumivane/core/log.h"
#include "lumivane/desktop/app_state.h"
#include "lumivane/desktop/dispatcher.h"
#include "lumivane/desktop/env_lookup.h"
#include "lumivane/desktop/headless_host.h"

namespace {

using lumivane::core::write_json;
using nlohmann::ordered_json;

constexpr std::string_view kUsage =
    "usage: lumivane-cmd [--data-dir DIR] [COMMAND [JSON-ARGUMENTS | @FILE]]...\n";

int usage_error(std::string_view problem) {
  std::cerr << "lumivane-cmd: " << problem << "\n" << kUsage;
  return 2;
}

// The text of a command's arguments: the argument itself, or the contents of FILE for "@FILE". Nothing when
// the file cannot be read.
std::optional<std::string> arguments_text(const std::string& argument) {
  if (argument.empty() || argument[0] != '@') return argument;
  std::ifstream in(argument.substr(1), std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

struct Answer {
  bool resolved = false;
  ordered_json value;
};

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> data_dir;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg == "--data-dir") {
      if (i + 1 >= argc) return usage_error("--data-dir needs a folder");
      data_dir = argv[++i];
    } else if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else {
      positional.emplace_back(arg);
    }
  }
  struct Call {
    std::string command;
    ordered_json args = ordered_json::object();
  };
  std::vector<Call> calls;
  for (const auto& arg : positional) {
    if (!arg.empty() && (arg.front() == '{' || arg.front() == '@')) {
      if (calls.empty()) return usage_error("arguments come after their command");
      const auto text = arguments_text(arg);
      if (!text) return usage_error("cannot read the arguments file " + arg.substr(1));
      calls.back().args = ordered_json::parse(*text, nullptr, /*allow_exceptions=*/false);
      if (calls.back().args.is_discarded()) return usage_error("the arguments are not valid JSON");
    } else {
      calls.push_back(Call{arg});
    }
  }
  if (calls.empty()) calls.push_back(Call{"app_info"});

  auto settings = lumivane::log::settings_from_environment();
  settings.writer = [](std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  };
  lumivane::log::install(std::move(settings));

  const lumivane::desktop::EnvLookup process_env = lumivane::desktop::process_env_lookup();
  const lumivane::desktop::EnvLookup env = [&](std::string_view name) -> std::optional<std::string> {
    if (data_dir && name == "LUMIVANE_DATA_DIR") return data_dir;
    return process_env(name);
  };

  lumivane::desktop::HeadlessHostServices host;
  auto state = lumivane::desktop::setup_app(host, env);
  if (!state) {
    std::cerr << "lumivane-cmd: the setup of the application failed: "
              << lumivane::core::ipc_error_display(state.error()) << "\n";
    return 1;
  }

  bool all_answered = true;
  for (auto& one : calls) {
    std::promise<Answer> answered;
    auto answer = answered.get_future();
    lumivane::desktop::CommandCall call;
    call.name = one.command;
    call.args = std::move(one.args);
    call.window_label = "main";
    call.responder.resolve = [&answered](ordered_json value) {
      answered.set_value(Answer{true, std::move(value)});
    };
    call.responder.reject = [&answered](ordered_json value) {
      answered.set_value(Answer{false, std::move(value)});
    };
    if (!lumivane::desktop::dispatch_command(**state, std::move(call))) {
      std::cout << write_json(ordered_json(lumivane::desktop::command_not_found_text(one.command))) << "\n";
      all_answered = false;
      continue;
    }
    const Answer result = answer.get();
    std::cout << write_json(result.value) << "\n";
    std::cout.flush();
    all_answered = all_answered && result.resolved;
  }
  return all_answered ? 0 : 1;
}
