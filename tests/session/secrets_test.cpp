// The Secret Service layer against a real GNOME Keyring on a private bus,
// and against a bus without any Secret Service.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/secrets/secrets.h"
#include "program/session/account.h"
#include "tests/support/paths.h"
#include "tests/support/file_text.h"

namespace fs = std::filesystem;

namespace {

// "1" with a keyring on the bus, "0" with a bus without one, empty when run
// outside the wrapper script (then only the bus-less case runs).
std::string keyring_mode() {
  const char* v = std::getenv("QUORVA_TEST_KEYRING");
  return v ? v : "";
}

using test_text::read_bytes;

}  // namespace

TEST(SecretService, StoresLoadsAndRemovesTokensPerAccount) {
  if (keyring_mode() != "1") GTEST_SKIP() << "runs with a keyring";
  auto store = secrets::secret_service();
  ASSERT_TRUE(store->available());
  EXPECT_FALSE(store->load("alice").has_value());
  ASSERT_TRUE(store->save("alice", "token-a1"));
  ASSERT_TRUE(store->save("bob", "token-b"));
  EXPECT_EQ(store->load("alice"), "token-a1");
  EXPECT_EQ(store->load("bob"), "token-b");
  // Saving again replaces the account's one item.
  ASSERT_TRUE(store->save("alice", "token-a2"));
  EXPECT_EQ(store->load("alice"), "token-a2");
  EXPECT_TRUE(store->remove("alice"));
  EXPECT_FALSE(store->load("alice").has_value());
  EXPECT_EQ(store->load("bob"), "token-b");
}

TEST(SecretService, AnAccountFileThenHoldsNoToken) {
  if (keyring_mode() != "1") GTEST_SKIP() << "runs with a keyring";
  fs::path dir = testing_support::make_temp_dir("keyring-account");
  session::AccountRecord r;
  r.token = session::compress_token("the-refresh-token-xyz");
  auto store = secrets::secret_service();
  session::save_account(dir, "carol", r, store.get());
  std::string bytes = read_bytes(dir / "carol.dat");
  EXPECT_EQ(bytes.find("the-refresh-token-xyz"), std::string::npos);
  EXPECT_EQ(bytes.find(std::get<std::string>(r.token)), std::string::npos);
  EXPECT_NE(bytes.find("secret-service"), std::string::npos);
  EXPECT_EQ(store->load("carol"), "the-refresh-token-xyz");
  EXPECT_EQ(session::load_account(dir, "carol", store.get()).record.token, r.token);
  fs::remove_all(dir);
}

TEST(SecretService, WithoutAServiceNothingIsStoredAndTheFileKeepsTheToken) {
  if (keyring_mode() != "0") GTEST_SKIP() << "runs on a bus without a keyring";
  auto store = secrets::secret_service();
  EXPECT_FALSE(store->available());
  EXPECT_FALSE(store->save("alice", "t"));
  EXPECT_FALSE(store->load("alice").has_value());
  EXPECT_FALSE(store->remove("alice"));
  fs::path dir = testing_support::make_temp_dir("nokeyring-account");
  session::AccountRecord r;
  r.token = session::compress_token("tok");
  session::save_account(dir, "dave", r, store.get());
  EXPECT_EQ(session::decode_record(read_bytes(dir / "dave.dat")).record.token, r.token);
  fs::remove_all(dir);
}

// GDBus shares one session bus connection and disposes of it with its last
// reference, stopping its worker thread while that may still be reading:
// once asked, the store keeps the connection for the process's life. Kept,
// a bus that goes away must not end the program.
TEST(SecretService, TheSessionBusOnceAskedIsKeptAndItsLossEndsNothing) {
  if (keyring_mode().empty()) GTEST_SKIP() << "runs on a bus of its own";
  auto store = secrets::secret_service();
  store->available();
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  ASSERT_NE(bus, nullptr) << (error ? error->message : "");
  EXPECT_FALSE(g_dbus_connection_get_exit_on_close(bus));
  GWeakRef weak;
  g_weak_ref_init(&weak, bus);
  g_object_unref(bus);
  GObject* still = static_cast<GObject*>(g_weak_ref_get(&weak));
  EXPECT_NE(still, nullptr) << "the connection went with the last reference the test held";
  if (still) g_object_unref(still);
  g_weak_ref_clear(&weak);
}

TEST(SecretService, NoSessionBusMeansNoService) {
  // Without a bus address nothing may try to start one.
  const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  std::string keep = saved ? saved : "";
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string keep_runtime = runtime ? runtime : "";
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  setenv("XDG_RUNTIME_DIR", "/nonexistent", 1);
  auto store = secrets::secret_service();
  EXPECT_FALSE(store->available());
  EXPECT_FALSE(store->save("alice", "t"));
  if (saved) setenv("DBUS_SESSION_BUS_ADDRESS", keep.c_str(), 1);
  if (runtime) setenv("XDG_RUNTIME_DIR", keep_runtime.c_str(), 1);
}
