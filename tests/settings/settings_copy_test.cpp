// A settings save reaches other threads as one consistent copy: the
// scheduler's view never mixes two saves, and a save stores only the
// settings it names.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "appglobals/account_settings.h"
#include "program/core/module_globals.h"
#include "program/core/settings_view.h"
#include "program/session/scheduler.h"
#include "program/settings/settings_form.h"

namespace {

using appglobals::AccountSettings;
using appglobals::g;

// Two complete saves that differ in every setting the screen stores.
AccountSettings save_a() {
  AccountSettings s;
  s.pack = "default";
  s.volume = 0.25;
  s.show_windows_notes = false;
  s.postformat = "%title A";
  s.limit = 25;
  s.dict = "en";
  return s;
}
AccountSettings save_b() {
  AccountSettings s;
  s.pack = "No sounds.";
  s.volume = 0.75;
  s.show_windows_notes = true;
  s.postformat = "%title B";
  s.limit = 75;
  s.dict = "de";
  return s;
}
bool is_a(const AccountSettings& s) {
  return s.pack == "default" && s.volume == 0.25 && !s.show_windows_notes && s.postformat == "%title A" &&
         s.limit == 25 && s.dict == "en";
}
bool is_b(const AccountSettings& s) {
  return s.pack == "No sounds." && s.volume == 0.75 && s.show_windows_notes && s.postformat == "%title B" &&
         s.limit == 75 && s.dict == "de";
}

class SettingsCopy : public testing::Test {
 protected:
  void SetUp() override { before_ = appglobals::copy_account_settings(g); }
  void TearDown() override {
    std::vector<std::string_view> all;
    appglobals::for_each_account_setting([&](const auto& row) { all.push_back(row.name); });
    appglobals::store_account_settings(g, before_, all);
  }
  AccountSettings before_;
};

TEST_F(SettingsCopy, ACopyNeverMixesTwoSaves) {
  const auto names = settings_ui::saved_settings();
  appglobals::store_account_settings(g, save_a(), names);
  std::atomic<bool> stop{false};
  std::atomic<int> saves{0};
  std::thread saver([&] {
    for (int i = 0; !stop.load(); ++i) {
      appglobals::store_account_settings(g, i % 2 ? save_a() : save_b(), names);
      saves.fetch_add(1);
    }
  });
  // On a loaded machine the saver may start late, or make all its saves
  // while this thread waits for a core: read until it has saved many times
  // and a save has been seen, not for a fixed count alone.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int mixed = 0, seen_b = 0;
  for (int i = 0; (i < 20000 || saves.load() < 200 || seen_b == 0) && std::chrono::steady_clock::now() < deadline;
       ++i) {
    AccountSettings copy = appglobals::copy_account_settings(g);
    if (is_b(copy)) ++seen_b;
    if (!is_a(copy) && !is_b(copy)) ++mixed;
  }
  stop = true;
  saver.join();
  EXPECT_EQ(mixed, 0);
  EXPECT_GT(seen_b, 0) << "the saves were not seen at all";
}

TEST_F(SettingsCopy, AStoreChangesOnlyTheSettingsItNames) {
  g.added.set({"kept"});
  g.livethreads.set({"thread1"});
  AccountSettings values = save_b();
  values.added = {"lost"};
  values.livethreads = {};
  appglobals::store_account_settings(g, values, settings_ui::saved_settings());
  EXPECT_EQ(g.added.get(), std::vector<std::string>{"kept"});
  EXPECT_EQ(g.livethreads.get(), std::vector<std::string>{"thread1"});
  EXPECT_EQ(g.pack.get(), "No sounds.");
  EXPECT_EQ(g.limit.get(), 75);
}

TEST_F(SettingsCopy, AThreadsViewHoldsUntilItEnds) {
  const auto names = settings_ui::saved_settings();
  appglobals::store_account_settings(g, save_a(), names);
  EXPECT_EQ(setting(&AccountSettings::pack), "default");  // no view: the field
  std::atomic<int> stage{0};
  std::string during, after;
  double volume_during = 0;
  std::thread scheduler([&] {
    {
      SettingsView view;
      stage = 1;
      while (stage.load() != 2) std::this_thread::yield();
      during = setting(&AccountSettings::pack);
      volume_during = setting(&AccountSettings::volume);
    }
    after = setting(&AccountSettings::pack);
  });
  while (stage.load() != 1) std::this_thread::yield();
  appglobals::store_account_settings(g, save_b(), names);
  stage = 2;
  scheduler.join();
  EXPECT_EQ(during, "default");
  EXPECT_EQ(volume_during, 0.25);
  EXPECT_EQ(after, "No sounds.");
  EXPECT_EQ(setting(&AccountSettings::pack), "No sounds.");
  EXPECT_EQ(thread_settings_view(), nullptr);
}

// The scheduler's jobs of one pass read one copy: a save made while the
// pass runs reaches the next pass, whole.
TEST_F(SettingsCopy, ASchedulerPassReadsOneCopy) {
  const auto names = settings_ui::saved_settings();
  appglobals::store_account_settings(g, save_a(), names);
  std::vector<std::string> read;
  JobTable table;
  auto reader = [&] { read.push_back(setting(&AccountSettings::pack) + " " + setting(&AccountSettings::postformat)); };
  table.append(std::make_shared<OneShotJob>(0, reader));
  table.append(std::make_shared<OneShotJob>(0, [&] { appglobals::store_account_settings(g, save_b(), names); }));
  table.append(std::make_shared<OneShotJob>(0, reader));
  session::SchedulerHooks hooks;
  hooks.now = [] { return 1.0; };
  session::run_pass(table, hooks);
  table.append(std::make_shared<OneShotJob>(0, reader));
  session::run_pass(table, hooks);
  EXPECT_EQ(read, (std::vector<std::string>{"default %title A", "default %title A", "No sounds. %title B"}));
  EXPECT_EQ(table.size(), 0u);
}

}  // namespace
