#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "lumivane/auth/credential_store.h"

namespace lumivane::auth {

// The keyring's contents in memory, with every write counted. Safe to call from several threads; read
// `items` and `writes` only once they are done.
class MemoryStore final : public CredentialStore {
 public:
  tl::expected<std::optional<std::string>, CredentialError> read(const std::string& service,
                                                                 const std::string& account) override {
    const std::lock_guard hold(mutex_);
    const auto it = items.find(service + "/" + account);
    if (it == items.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  tl::expected<void, CredentialError> write(const std::string& service, const std::string& account,
                                            const std::string& secret) override {
    const std::lock_guard hold(mutex_);
    ++writes;
    items[service + "/" + account] = secret;
    return {};
  }
  tl::expected<void, CredentialError> remove(const std::string& service,
                                             const std::string& account) override {
    const std::lock_guard hold(mutex_);
    items.erase(service + "/" + account);
    return {};
  }
  std::map<std::string, std::string> items;
  int writes = 0;

 private:
  std::mutex mutex_;
};

}  // namespace lumivane::auth
