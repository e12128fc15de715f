#pragma once

#include <memory>
#include <optional>
#include <string>

#include <tl/expected.hpp>

namespace lumivane::auth {

// A failure of the credential store; the text is English, for the log, and never contains the secret.
struct CredentialError {
  std::string message;
};

// The system's store of secrets, entries named by a service and an account.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The stored secret, or nothing when the entry does not exist.
  virtual tl::expected<std::optional<std::string>, CredentialError> read(const std::string& service,
                                                                         const std::string& account) = 0;
  virtual tl::expected<void, CredentialError> write(const std::string& service, const std::string& account,
                                                    const std::string& secret) = 0;
  // Removing an entry that does not exist succeeds.
  virtual tl::expected<void, CredentialError> remove(const std::string& service,
                                                     const std::string& account) = 0;
};

// The Secret Service (libsecret): attributes {service, account}. Creating it touches nothing in the store.
std::shared_ptr<CredentialStore> secret_service_store();

// A handle to one entry. Creating it reads and writes nothing.
class CredentialEntry {
 public:
  CredentialEntry(std::shared_ptr<CredentialStore> store, std::string service, std::string account)
      : store_(std::move(store)), service_(std::move(service)), account_(std::move(account)) {}

  const std::string& service() const { return service_; }
  const std::string& account() const { return account_; }

  tl::expected<std::optional<std::string>, CredentialError> get_secret() const {
    return store_->read(service_, account_);
  }
  tl::expected<void, CredentialError> set_secret(const std::string& secret) const {
    return store_->write(service_, account_, secret);
  }
  tl::expected<void, CredentialError> delete_secret() const { return store_->remove(service_, account_); }

 private:
  std::shared_ptr<CredentialStore> store_;
  std::string service_;
  std::string account_;
};

// The service name of every entry the application keeps.
inline constexpr const char* kCredentialService = "Lumivane";

}  // namespace lumivane::auth
