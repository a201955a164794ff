#include "platform/secrets/secrets.h"

#include <libsecret/secret.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "platform/common/lazylib.h"

namespace secrets {

namespace {

// libsecret is opened when a token is first stored or looked up, not at
// start-up: the first screen never needs it, and loading and binding it
// costs start-up some six hundred symbol look-ups.
lazylib::Library& libsecret() {
  static lazylib::Library lib("libsecret-1.so.0");
  return lib;
}

// The real function `name` of libsecret, looked up once; null when the
// library cannot be loaded, which leaves the store unavailable.
#define QUORVA_SECRET(name) QUORVA_LAZYLIB_FUNCTION(libsecret(), name)

const SecretSchema* schema() {
  static const SecretSchema s = {
      "org.quorva.ForReddit.RefreshToken",
      SECRET_SCHEMA_NONE,
      {
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SecretSchemaAttributeType(0)},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// Without an address GDBus would try to autolaunch a bus; a desktop without
// one has no Secret Service to offer anyway.
bool session_bus_configured() {
  if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return true;
  if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::path(r) / "bus", ec);
  }
  return false;
}

void drop(GError*& error) {
  if (error) g_error_free(error);
  error = nullptr;
}

// The session bus, connected once and kept for the process's life. GDBus
// shares one connection and keeps only a weak hold on it: dropping the
// last reference disposes of it, and disposal stops its worker thread
// while that thread may still be reading, which GLib does not do safely.
// Kept, the connection must not end the process when the bus goes away,
// as a shared one does by default: the store then answers "none".
GDBusConnection* session_bus() {
  static std::atomic<GDBusConnection*> kept{nullptr};
  if (GDBusConnection* bus = kept.load()) return bus;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  drop(error);
  if (!bus) return nullptr;
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  // Another thread kept it first: the same shared connection, so this
  // reference is not its last.
  GDBusConnection* none = nullptr;
  if (!kept.compare_exchange_strong(none, bus)) g_object_unref(bus);
  return kept.load();
}

bool library_loaded() {
  return QUORVA_SECRET(secret_password_store_sync) && QUORVA_SECRET(secret_password_lookup_sync) &&
         QUORVA_SECRET(secret_password_clear_sync) && QUORVA_SECRET(secret_password_free);
}

class SecretService final : public Store {
 public:
  bool available() override {
    if (!session_bus_configured()) return false;
    GDBusConnection* bus = session_bus();
    if (!bus) return false;
    // Only a running service counts: activating one could put a keyring
    // prompt in front of the user at an unexpected moment.
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000,
        nullptr, &error);
    if (!reply) {
      drop(error);
      return false;
    }
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned && library_loaded();
  }

  bool save(const std::string& account, const std::string& token) override {
    if (!available()) return false;
    GError* error = nullptr;
    std::string label = "Quorva For Reddit: " + account;
    gboolean ok = QUORVA_SECRET(secret_password_store_sync)(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), token.c_str(),
                                             nullptr, &error, "account", account.c_str(), nullptr);
    drop(error);
    return ok;
  }

  std::optional<std::string> load(const std::string& account) override {
    if (!available()) return std::nullopt;
    GError* error = nullptr;
    gchar* pw = QUORVA_SECRET(secret_password_lookup_sync)(schema(), nullptr, &error, "account", account.c_str(), nullptr);
    drop(error);
    if (!pw) return std::nullopt;
    std::string token(pw);
    QUORVA_SECRET(secret_password_free)(pw);
    return token;
  }

  bool remove(const std::string& account) override {
    if (!available()) return false;
    GError* error = nullptr;
    gboolean ok = QUORVA_SECRET(secret_password_clear_sync)(schema(), nullptr, &error, "account", account.c_str(), nullptr);
    drop(error);
    return ok;
  }
};

}  // namespace

std::shared_ptr<Store> secret_service() { return std::make_shared<SecretService>(); }

}  // namespace secrets
