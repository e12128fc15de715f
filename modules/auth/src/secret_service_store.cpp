/*
 * Implements CredentialStore on the desktop Secret Service through libsecret's blocking password
 * calls, with each item keyed by a service and an account attribute under one schema. read turns a
 * missing item into an empty optional. write calls remove before it stores a new item in the
 * default collection, and remove clears every match. Each libsecret error becomes a
 * CredentialError through take_error, which also frees the GError. secret_service_store hands the
 * store out as a shared CredentialStore, so callers only ever see the interface.
 */
#include <libsecret/secret.h>

#include "lumivane/auth/credential_store.h"

namespace lumivane::auth {
namespace {

// Entries are found by their two attributes alone, whatever schema name wrote them.
const SecretSchema* schema() {
  // The attribute list ends with a null-named entry, which libsecret reads as its end marker, and
  // the trailing zero and nulls fill the schema's reserved members. As a function-local static it
  // is built once, and its address stays valid for every later call.
  static const SecretSchema value = {"com.rumaxel.lumivane.Credential",
                                     SECRET_SCHEMA_DONT_MATCH_NAME,
                                     {
                                         {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     },
                                     0,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr};
  return &value;
}

// Joins `what` with libsecret's message, giving e.g. "the credential could not be read:
// <message>". It takes ownership of the GError and frees it, so callers must not use it
// afterwards. With a null error only `what` is kept.
CredentialError take_error(GError* error, const char* what) {
  std::string text = what;
  if (error != nullptr) {
    text += ": ";
    text += error->message;
    g_error_free(error);
  }
  return CredentialError{std::move(text)};
}

class SecretServiceStore final : public CredentialStore {
 public:
  tl::expected<std::optional<std::string>, CredentialError> read(const std::string& service,
                                                                 const std::string& account) override {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", service.c_str(),
                                                "account", account.c_str(), nullptr);
    // The error is checked first. A null secret without an error means no item matched, which is
    // an empty optional rather than a failure.
    if (error != nullptr) return tl::unexpected(take_error(error, "the credential could not be read"));
    if (secret == nullptr) return std::optional<std::string>();
    // The secret is copied into a std::string before libsecret's buffer is released, so the
    // returned value owns its bytes.
    std::optional<std::string> out{std::string(secret)};
    secret_password_free(secret);
    return out;
  }

  tl::expected<void, CredentialError> write(const std::string& service, const std::string& account,
                                            const std::string& secret) override {
    // An item another program wrote under the same attributes has another schema name, so storing would add
    // a second item beside it and later reads could return either. Removing every match first keeps one.
    if (auto cleared = remove(service, account); !cleared) return tl::unexpected(std::move(cleared.error()));
    GError* error = nullptr;
    const std::string label = service + " (" + account + ")";
    // The label is the readable item name, e.g. service "Lumivane" and account "oidc-session" give
    // "Lumivane (oidc-session)".
    const gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                       secret.c_str(), nullptr, &error, "service",
                                                       service.c_str(), "account", account.c_str(), nullptr);
    // A false return counts as failure even when no error was set, and then take_error yields only
    // the fixed text. Because remove already ran, a failed store leaves no item for this pair.
    if (error != nullptr || !stored)
      return tl::unexpected(take_error(error, "the credential could not be stored"));
    return {};
  }

  tl::expected<void, CredentialError> remove(const std::string& service,
                                             const std::string& account) override {
    GError* error = nullptr;
    // Clearing when nothing matches sets no error, so removing a missing entry succeeds. The
    // returned flag saying whether anything was removed is ignored.
    secret_password_clear_sync(schema(), nullptr, &error, "service", service.c_str(), "account",
                               account.c_str(), nullptr);
    if (error != nullptr) return tl::unexpected(take_error(error, "the credential could not be removed"));
    return {};
  }
};

}  // namespace

// Each call builds a new store object with no state of its own, so separate handles see the same
// keyring items.
std::shared_ptr<CredentialStore> secret_service_store() {
  return std::make_shared<SecretServiceStore>();
}

}  // namespace lumivane::auth
