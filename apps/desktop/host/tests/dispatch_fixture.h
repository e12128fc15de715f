#pragma once

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lumivane/core/log.h"
#include "lumivane/desktop/app_state.h"
#include "lumivane/desktop/dispatcher.h"
#include "lumivane/desktop/headless_host.h"
#include "lumivane/test_support/env_of.h"
#include "lumivane/test_support/log_capture.h"
#include "lumivane/test_support/temp_dir.h"

namespace lumivane::desktop::testing {

using test_support::TempDir;

using test_support::env_of;

using test_support::LogCapture;

struct Answer {
  bool resolved = false;
  nlohmann::ordered_json value;
};

// A call whose answer can be awaited; counts how often the responder was used.
struct PendingCall {
  std::shared_ptr<std::promise<Answer>> promise = std::make_shared<std::promise<Answer>>();
  std::shared_future<Answer> answer = promise->get_future().share();
  std::shared_ptr<std::atomic<int>> answers = std::make_shared<std::atomic<int>>(0);

  CommandCall make(std::string name, nlohmann::ordered_json args = nlohmann::ordered_json::object()) const {
    CommandCall call;
    call.name = std::move(name);
    call.args = std::move(args);
    call.window_label = "main";
    call.responder.resolve = [p = promise, n = answers](nlohmann::ordered_json value) {
      if (n->fetch_add(1) == 0) p->set_value(Answer{true, std::move(value)});
    };
    call.responder.reject = [p = promise, n = answers](nlohmann::ordered_json value) {
      if (n->fetch_add(1) == 0) p->set_value(Answer{false, std::move(value)});
    };
    return call;
  }

  bool ready_within(std::chrono::milliseconds limit) const {
    return answer.wait_for(limit) == std::future_status::ready;
  }
};

// Runs setup against a temporary data folder with an otherwise empty environment.
class StateFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto built = setup_app(host_, env_of({{"LUMIVANE_DATA_DIR", dir_.path().string()}}));
    ASSERT_TRUE(built.has_value()) << built.error().message;
    state_ = *built;
  }

  // Dispatches and waits for the answer (sync or async). Nothing when the name is not a command.
  std::optional<Answer> call(std::string name,
                             nlohmann::ordered_json args = nlohmann::ordered_json::object()) {
    PendingCall pending;
    if (!dispatch_command(*state_, pending.make(std::move(name), std::move(args)))) return std::nullopt;
    if (!pending.ready_within(std::chrono::seconds(10))) {
      ADD_FAILURE() << "no answer within 10 s";
      return std::nullopt;
    }
    return pending.answer.get();
  }

  // Runs one statement on the catalogue with `args` bound as ?1, ?2, ... and kStamp after them.
  static constexpr const char* kStamp = "2026-01-01T00:00:00+00:00";
  template <typename... Args>
  void sql(const std::string& statement, const Args&... args) {
    auto connection = state_->catalog->lock();
    ASSERT_TRUE(connection.has_value());
    auto done = (*connection)->execute(statement, std::string(args)..., std::string(kStamp));
    ASSERT_TRUE(done.has_value()) << statement;
  }

  TempDir dir_;
  HeadlessHostServices host_;
  std::shared_ptr<AppState> state_;
};

}  // namespace lumivane::desktop::testing
