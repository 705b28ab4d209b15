// The credential-store seam over the Secret Service on the session bus, through libsecret: one
// item per marketplace host and account, in the default collection (the login keyring). The
// library is the desktop's own client of the service: it carries the session's encryption of
// the secret on the bus and the service's prompts, which a hand-written D-Bus client would have
// to repeat, and it needs no toolkit, so the store works in the program's lower layer alone.
#include <libsecret/secret.h>
#include <memory>
#include <string>

#include "platform/credential_store.h"

namespace quillax::platform {
namespace {

const SecretSchema* schema() {
  static const SecretSchema kSchema = {"org.quillax.MarketplacePassword",
                                       SECRET_SCHEMA_NONE,
                                       {{"host", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
  return &kSchema;
}

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// What a failed call means for the seller: no service to keep secrets at all, or one that said
// no. The library's message names the cause and never the secret.
StoreOutcome outcome_of(const GError* error, std::string& why) {
  why = error->message != nullptr ? error->message : "the Secret Service failed";
  if (error->domain == G_DBUS_ERROR &&
      (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN ||
       error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
       error->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND ||
       error->code == G_DBUS_ERROR_SPAWN_EXEC_FAILED ||
       error->code == G_DBUS_ERROR_FILE_NOT_FOUND || error->code == G_DBUS_ERROR_NO_SERVER)) {
    return StoreOutcome::no_store;
  }
  // No session bus at all (no address, nothing listening).
  if (error->domain == G_IO_ERROR) return StoreOutcome::no_store;
  if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) {
    return StoreOutcome::locked;
  }
  return StoreOutcome::refused;
}

class SecretServiceStore : public CredentialStore {
 public:
  StoreOutcome store(const std::string& host, const std::string& account,
                     const std::string& password, std::string& why) override {
    GError* raw = nullptr;
    const std::string label = "Quillax上架助手: " + account + " @ " + host;
    const gboolean ok = secret_password_store_sync(
        schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(), nullptr, &raw, "host",
        host.c_str(), "account", account.c_str(), nullptr);
    const ErrorPtr error(raw);
    if (ok && !error) return StoreOutcome::done;
    if (!error) {
      why = "the Secret Service did not keep the password";
      return StoreOutcome::refused;
    }
    return outcome_of(error.get(), why);
  }

  StoreOutcome read(const std::string& host, const std::string& account, std::string& password,
                    std::string& why) override {
    // Searched without unlocking: a locked keyring would put a prompt before a person who may
    // not be there. It is reported as locked, and the caller waits for it.
    GError* raw = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &raw);
    if (service == nullptr) {
      const ErrorPtr error(raw);
      if (!error) {
        why = "no Secret Service";
        return StoreOutcome::no_store;
      }
      return outcome_of(error.get(), why);
    }
    GHashTable* attributes = secret_attributes_build(schema(), "host", host.c_str(), "account",
                                                     account.c_str(), nullptr);
    GList* items = secret_service_search_sync(service, schema(), attributes,
                                              SECRET_SEARCH_LOAD_SECRETS, nullptr, &raw);
    g_hash_table_unref(attributes);
    const ErrorPtr error(raw);
    StoreOutcome outcome = StoreOutcome::missing;
    if (error) {
      outcome = outcome_of(error.get(), why);
    } else if (items != nullptr) {
      SecretItem* item = static_cast<SecretItem*>(items->data);
      SecretValue* value = secret_item_get_locked(item) ? nullptr : secret_item_get_secret(item);
      if (value == nullptr) {
        why = "the keyring is locked";
        outcome = StoreOutcome::locked;
      } else {
        const gchar* text = secret_value_get_text(value);
        if (text != nullptr) {
          password = text;
          outcome = StoreOutcome::done;
        } else {
          why = "the kept secret is not text";
          outcome = StoreOutcome::refused;
        }
        secret_value_unref(value);
      }
    }
    g_list_free_full(items, g_object_unref);
    g_object_unref(service);
    return outcome;
  }

  StoreOutcome remove(const std::string& host, const std::string& account,
                      std::string& why) override {
    GError* raw = nullptr;
    const gboolean removed = secret_password_clear_sync(
        schema(), nullptr, &raw, "host", host.c_str(), "account", account.c_str(), nullptr);
    const ErrorPtr error(raw);
    if (error) return outcome_of(error.get(), why);
    return removed ? StoreOutcome::done : StoreOutcome::missing;
  }
};

}  // namespace

std::unique_ptr<CredentialStore> make_credential_store() {
  return std::make_unique<SecretServiceStore>();
}

}  // namespace quillax::platform
