// The account record's file encoding, the atomic write and the copy between
// the record and the shared state.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/secrets/secrets.h"
#include "program/session/account.h"
#include "tests/support/nesting.h"
#include "tests/support/paths.h"
#include "tests/support/file_text.h"

using namespace session;

using appglobals::g;
using appglobals::Json;
using appglobals::SortChoice;
using session::AccountFileError;
using session::AccountRecord;
namespace fs = std::filesystem;

namespace {

using test_text::read_bytes;

// Replaces the file whole. The binary mode and the string's own length carry zero bytes and line
// ends through unchanged, so a test can compare the file with the same string later.
void write_bytes(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Follows links, and keeps the set-id and sticky bits beside the nine permission bits, so a
// comparison with 0600 also fails if one of those is set. A failed stat leaves the zeroed struct
// and gives 0, which no check here expects.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// A record whose every slot differs from the defaults.
AccountRecord sample() {
  AccountRecord r;
  // The record holds the token compressed; the Secret Service gets the plain text, which the
  // storage tests below look for.
  r.token = session::compress_token("12345-refresh-token");
  // A new account starts with "friends" here, and saving from the shared state writes an empty
  // list, so an empty one lets the sample be compared with what was saved.
  r.notifications = {};
  r.mode = false;
  // The accented letter here and those in `added` make the round trips cover text beyond ASCII.
  r.pack = "Pack é";
  r.homelist = {"Inbox.", "Logout."};
  r.dict = "fr";
  r.added = {"Quorva", "déjà"};
  r.spc = false;
  r.postformat = "%title";
  r.always_show_sticky = false;
  r.sort_preference = SortChoice{"top", std::string("week")};
  r.show_windows_notes = true;
  r.msp = true;
  r.limit = 100;
  r.comment_format = "%comment";
  r.greeting = false;
  r.volume = 0.35;
  r.log_ok = false;
  r.log_asked = true;
  r.sml = true;
  r.livethreads = {"abc123"};
  r.comment_sort = "new";
  r.known_help = true;
  r.streamorder = 0;
  r.hasmore1 = true;
  r.hasmore2 = true;
  return r;
}

// Puts every record field of the shared state to the sample's values, so a
// test sees which ones a copy changed.
void fill_globals_from(const AccountRecord& r) {
  // Passing kSlots says that the record holds every slot, so no field falls back to a new
  // account's value during the copy.
  session::copy_into_globals({r, session::kSlots});
}

// An in-memory Secret Service for the storage rules.
class MemoryStore : public secrets::Store {
 public:
  // What available() answers; while it is false, save and load fail as well.
  bool up = true;
  // Makes save fail while available() still says yes: a service that runs but does not take the
  // token.
  bool refuse = false;
  // Tokens by account name, in the form save received them, so a test can look at what was handed
  // over.
  std::map<std::string, std::string> items;
  bool available() override { return up; }
  bool save(const std::string& a, const std::string& t) override {
    if (!up || refuse) return false;
    items[a] = t;
    return true;
  }
  std::optional<std::string> load(const std::string& a) override {
    // A service that is down and an account it does not know look the same to the caller: no
    // value.
    if (!up || !items.count(a)) return std::nullopt;
    return items[a];
  }
  // Does not look at `up`; true only when there was an entry to erase.
  bool remove(const std::string& a) override { return items.erase(a) > 0; }
};

// Gives each test an empty folder of its own and removes it afterwards, so counts of directory
// entries start from nothing and account names can be reused between tests.
class AccountFile : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing_support::make_temp_dir("account"); }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

}  // namespace

TEST(AccountRecordCodec, RoundTripsEveryFormOfTheRecord) {
  struct Case {
    const char* name;
    session::TokenSlot token;
    appglobals::SortPreference sort;
  };
  const Case cases[] = {
      {"plain sort string", session::compress_token("tok"), std::string("new")},
      {"sort choice without time filter", session::compress_token("tok"), SortChoice{"hot", std::nullopt}},
      {"sort choice with time filter", std::string(), SortChoice{"top", std::string("all")}},
      {"no token", std::monostate{}, std::string("rising")},
      {"token in the Secret Service", session::InSecretService{}, SortChoice{"new", std::nullopt}},
  };
  for (const auto& c : cases) {
    AccountRecord r = sample();
    r.token = c.token;
    r.sort_preference = c.sort;
    std::string bytes = session::encode_record(r);
    auto d = session::decode_record(bytes);
    EXPECT_EQ(d.slots, session::kSlots) << c.name;
    EXPECT_EQ(d.record, r) << c.name;
    // Encoding what was decoded must give the same bytes. This also catches a change of form that
    // comparing records might let through, such as a number written in another type.
    EXPECT_EQ(session::encode_record(d.record), bytes) << c.name;
  }
}

TEST(AccountRecordCodec, KeepsTheTypesOfNumbers) {
  AccountRecord r = sample();
  r.volume = 1.0;  // a whole number that must stay a floating-point value
  r.limit = 25;
  Json slots = session::record_to_slots(r);
  // The first five bytes are the four of the magic and one for the format; the CBOR list starts
  // after them. Reading it with the JSON library directly shows the stored types, which
  // decode_record would already have turned into record fields.
  auto back = Json::from_cbor(session::encode_record(r).substr(5));
  EXPECT_TRUE(back[16].is_number_float());
  EXPECT_TRUE(back[13].is_number_integer());
  // The token is compressed bytes, not text, so it has to be stored as a byte string.
  EXPECT_TRUE(back[0].is_binary());
  EXPECT_TRUE(back[10].is_array());
  EXPECT_TRUE(back[10][1].is_string());
  r.sort_preference = SortChoice{"new", std::nullopt};
  back = Json::from_cbor(session::encode_record(r).substr(5));
  // A missing time filter is written as null, so the pair keeps its two places; a list of one
  // value is refused as a sort, as the wrong-type cases below show.
  EXPECT_TRUE(back[10][1].is_null());
}

TEST(AccountRecordCodec, AShortRecordCopiesItsSlotsAndDefaultsTheRest) {
  AccountRecord stored = sample();
  Json slots = session::record_to_slots(stored);
  // Slots 20 to 25 go, leaving 0 to 19: 26 less 6 is the 20 that decoding must report.
  slots.erase(slots.begin() + 20, slots.end());
  // pack_slots puts the file header before whatever values it is given, so tests can build images
  // that encode_record would not write from a record.
  auto d = session::decode_record(session::pack_slots(slots));
  ASSERT_EQ(d.slots, 20u);

  // Another account's values are in the shared state.
  AccountRecord before = sample();
  // These differ both from the stored record and from a new account's values, so a field the copy
  // left alone would show up below.
  before.livethreads = {"live-of-another"};
  before.comment_sort = "old";
  fill_globals_from(before);
  session::copy_into_globals(d);
  AccountRecord now = session::record_from_globals();
  // Slots 0 to 19 come from the file...
  EXPECT_EQ(g.refresh.get(), std::get<std::string>(stored.token));
  EXPECT_EQ(now.dict, "fr");
  EXPECT_EQ(now.homelist, stored.homelist);
  EXPECT_EQ(now.sml, true);
  // ...and the last six are a new account's, not the other account's.
  AccountRecord fresh;
  EXPECT_TRUE(now.livethreads.empty());
  EXPECT_EQ(now.comment_sort, "confidence");
  EXPECT_EQ(now.known_help, false);
  EXPECT_EQ(now.streamorder, 1);
  EXPECT_EQ(now.hasmore1, false);
  EXPECT_EQ(now.hasmore2, false);
  EXPECT_EQ(now.livethreads, fresh.livethreads);
}

// decode_record does not throw for a well-formed list with a wrong value in it: it returns how
// many slots it read before that value. Callers therefore have to look at `slots` to know which
// fields came from the file.
TEST(AccountRecordCodec, ReadingStopsAtTheFirstSlotOfTheWrongType) {
  struct Case {
    const char* name;
    // Both the position that is spoiled and the expected count: a bad value in slot 13 leaves
    // slots 0 to 12 read, which is 13 slots.
    std::size_t slot;
    Json value;
  };
  // The limit of 1 << 40 is 1099511627776, whose low 32 bits are all zero. A reader that merely
  // narrowed it to an int would take it for 0 and read on, so the range has to be checked before
  // the conversion.
  const Case cases[] = {
      {"token as a number", 0, 0},
      {"token as other text", 0, "abc"},
      {"notifications not a list", 1, "friends"},
      {"home list with a number", 4, Json::array({"Inbox.", 3})},
      {"dictionary as a number", 5, 5},
      {"sort pair too short", 10, Json::array({"new"})},
      {"sort pair with a number", 10, Json::array({"new", 7})},
      {"limit as text", 13, "50"},
      {"limit beyond an int", 13, 1ull << 40},
      {"volume as text", 16, "1.0"},
      {"last switch as a number", 25, 1},
  };
  for (const auto& c : cases) {
    // Built anew for each case, so exactly one slot is wrong each time.
    Json slots = session::record_to_slots(sample());
    slots[c.slot] = c.value;
    auto d = session::decode_record(session::pack_slots(slots));
    EXPECT_EQ(d.slots, c.slot) << c.name;
  }
  // No list at all reads no slot; extra values are ignored.
  EXPECT_EQ(session::decode_record(session::pack_slots(Json{{"a", 1}})).slots, 0u);
  Json longer = session::record_to_slots(sample());
  // One value more than the record has, the 27th; it neither raises the count nor makes the image
  // damaged.
  longer.push_back("extra");
  EXPECT_EQ(session::decode_record(session::pack_slots(longer)).slots, session::kSlots);
}

// Unlike a wrong type in one slot, these faults concern the image as a whole, so decoding throws.
// The message must tell the kinds apart: nothing there, not one of our files, written by a newer
// format, or damaged.
TEST(AccountRecordCodec, EmptyForeignAndDamagedImagesFailClearly) {
  std::string good = session::encode_record(sample());
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  };
  // The two format rows put another fifth byte before an otherwise good body, so only that byte
  // can be the reason for refusal. The zero byte is added as a string of its own, since a literal
  // converted without a length would end there. The rows nested 50000 deep would exhaust the stack
  // of a reader that calls itself for each level.
  const Case cases[] = {
      {"empty", "", "empty"},
      {"text file", "hello world\n", "not an account file"},
      {"magic only", "QFRA", "not an account file"},
      {"newer format", std::string("QFRA\x02") + good.substr(5), "newer version"},
      {"format 0", std::string("QFRA", 4) + std::string(1, '\0') + good.substr(5), "not an account file"},
      {"deeply nested arrays", std::string("QFRA\x01") + std::string(50000, '\x81') + "\xf6", "damaged"},
      {"deeply nested maps", std::string("QFRA\x01") + [] {
         std::string m;
         // Each turn opens one more map inside the last, under the key k, so 50000 maps surround a
         // single null.
         for (int i = 0; i < 50000; ++i) m += "\xa1\x61k";
         return m + "\xf6";
       }(), "damaged"},
      {"deeply nested open-ended arrays",
       std::string("QFRA\x01") + std::string(50000, '\x9f') + std::string(50000, '\xff'), "damaged"},
      {"nesting behind tags", std::string("QFRA\x01") + [] {
         std::string m;
         // A tag stands between each array and the next, so a check that counted only arrays
         // directly inside arrays would not see the depth.
         for (int i = 0; i < 50000; ++i) m += "\xc1\x81";
         return m + "\xf6";
       }(), "damaged"},
      {"a list three deep", std::string("QFRA\x01") + "\x81\x81\x81\xf6", "damaged"},
      {"truncated", good.substr(0, good.size() / 2), "damaged"},
      {"trailing bytes", good + "xyz", "damaged"},
  };
  for (const auto& c : cases) {
    try {
      session::decode_record(c.bytes);
      ADD_FAILURE() << c.name << ": decoded";
    } catch (const AccountFileError& e) {
      // Only a part of the message is compared, so its wording may change around the words that
      // name the kind of failure.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
    }
  }
  // No prefix of a good file crashes the reader or decodes as something else.
  for (std::size_t n = 0; n < good.size(); ++n) {
    try {
      auto d = session::decode_record(good.substr(0, n));
      ADD_FAILURE() << "prefix of " << n << " bytes decoded " << d.slots << " slots";
    } catch (const AccountFileError&) {
    }
  }
}

// Unpacks the stream with zlib itself as well as with decompress_token, so an error made alike in
// our packing and unpacking cannot cancel out.
TEST(AccountRecordCodec, TheTokenIsAZlibStreamOfItsUtf8Bytes) {
  std::string token = "1234567890-AbCdEfGhIjKlMnOp_qrs";
  std::string z = session::compress_token(token);
  // Stops the test here if the stream is too short for the two header bytes read next.
  ASSERT_GE(z.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(z[0]), 0x78);  // zlib header, default level
  EXPECT_EQ(static_cast<unsigned char>(z[1]), 0x9c);
  std::string plain(token.size(), '\0');
  // zlib takes the room available in `len` and leaves the length written there. The buffer is
  // exactly as long as the token, so a longer result would fail instead of Z_OK.
  uLongf len = plain.size();
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(plain.data()), &len, reinterpret_cast<const Bytef*>(z.data()),
                       z.size()),
            Z_OK);
  EXPECT_EQ(plain, token);
  EXPECT_EQ(session::decompress_token(z), token);
  // A zlib stream ends in a four-byte checksum. Cutting three bytes spoils only that, so the text
  // could still be unpacked whole, and the stream must be refused all the same.
  EXPECT_THROW(session::decompress_token(z.substr(0, z.size() - 3)), AccountFileError);
  EXPECT_THROW(session::decompress_token("not zlib"), AccountFileError);
}

TEST(AccountNames, FileNamesDropTheNineCharacters) {
  struct Case {
    const char* user;
    const char* file;
  };
  const Case cases[] = {
      {"alice", "alice.dat"},
      {"a<b|c", "abc.dat"},
      {"x\\y/z*w?v:u\"t<s>r|q", "xyzwvutsrq.dat"},
      {"Some_User-9", "Some_User-9.dat"},
  };
  for (const auto& c : cases) EXPECT_EQ(session::account_file_name(c.user), c.file) << c.user;
  // "/" and "<>" have nothing left once the dropped characters are gone. The others hold none of
  // the nine and are refused for themselves: the empty name, the parent folder and a name with a
  // line break.
  for (const char* bad : {"", "/", "..", "a\nb", "<>"}) {
    EXPECT_THROW(session::account_file_name(bad), AccountFileError) << bad;
  }
  // The length is given because the name would otherwise end at the zero byte and become plain
  // "a".
  EXPECT_THROW(session::account_file_name(std::string("a\0b", 3)), AccountFileError);
}

// The cut goes by length and does not look at the extension: "backup" has six characters, so two
// remain, and names of four or fewer become empty. Only for names that is_account_file_name
// accepts is the result the account's name.
TEST(AccountNames, AnEntryNameLosesItsLastFourCharacters) {
  struct Case {
    const char* file;
    const char* row;
  };
  const Case cases[] = {{"alice.dat", "alice"}, {"notes.txt", "notes"}, {"backup", "ba"},
                        {"a.b", ""},            {"abcd", ""},           {"STUFF.PID", "STUFF"}};
  for (const auto& c : cases) EXPECT_EQ(session::account_name_of(c.file), c.row) << c.file;
}

TEST_F(AccountFile, TheAccountScreenListsOnlyAccountFiles) {
  // Everything else the data folder may hold: the log (under any name the
  // user chose), the settings, the signal file, a save's temporary file.
  for (const char* f : {"alice.dat", "bob.dat", "quorvaforreddit.pid", "stupid", "CAPS.PID", "notes.txt", "a.b",
                        "settings.conf", ".alice.dat.tmp-Ab12Cd", "probe", "quorva.log", ".dat", "UPPER.DAT"}) {
    // The files are left empty, which shows that the listing goes by name and kind of file and
    // does not need a readable record.
    write_bytes(dir_ / f, "");
  }
  fs::create_directory(dir_ / "backup");
  // A folder with an account file's name must not be listed. Of the two links below, the one that
  // leads to a regular file is listed and the one that leads nowhere is not.
  fs::create_directory(dir_ / "folder.dat");
  fs::create_symlink(dir_ / "bob.dat", dir_ / "linked.dat");
  fs::create_symlink(dir_ / "nowhere", dir_ / "dangling.dat");
  std::vector<std::string> expected;
  // Walks the folder as the listing is expected to, so the order can be compared without assuming
  // one; the sorted comparison further down then checks the names against a fixed list.
  for (const auto& e : fs::directory_iterator(dir_)) {
    std::string name = e.path().filename();
    if (name == "alice.dat" || name == "bob.dat" || name == "linked.dat") expected.push_back(session::account_name_of(name));
  }
  auto rows = session::account_rows(dir_);
  EXPECT_EQ(rows, expected) << "listing order is the file system's";
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{"alice", "bob", "linked"}));
  EXPECT_TRUE(session::account_rows(dir_ / "missing").empty());
}

TEST(AccountNames, AnAccountFileNameIsOneAccountFileNameMakes) {
  // The extension counts only in lower case and at the very end, and a name must stand before it.
  // The temporary name of a save is refused, so an interrupted one does not appear as an account.
  for (const char* yes : {"alice.dat", "a.dat", "Some_User-9.dat"}) EXPECT_TRUE(session::is_account_file_name(yes)) << yes;
  for (const char* no : {".dat", "alice.DAT", "alice.dat.log", "settings.conf", "quorva.log", ".alice.dat.tmp-Ab12Cd",
                         "alice", ""})
    EXPECT_FALSE(session::is_account_file_name(no)) << no;
}

// However an image nests, and whatever length it claims, it is refused
// before the decoder, which would follow the nesting, sees it.
TEST(AccountRecordCodec, NestingOfEveryShapeIsRefusedBeforeItIsDecoded) {
  for (const auto& c : testing_support::cbor_nesting_cases()) {
    try {
      // The shared cases hold only a body. With a valid header before it, the refusal must come
      // from the nesting and not from the header check.
      session::decode_record(std::string("QFRA\x01") + c.text);
      ADD_FAILURE() << c.name << ": decoded";
    } catch (const AccountFileError& e) {
      EXPECT_NE(std::string(e.what()).find("damaged"), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

// An image with more items than a record of thousands of added words has
// is refused before the decoder builds them, however little each item
// takes; a record with thousands of added words still reads back.
TEST(AccountRecordCodec, MoreItemsThanARecordHoldsAreRefusedBeforeTheyAreDecoded) {
  // Each item takes one byte, so 100000 of them make an image of only about 100 KB: a limit on
  // bytes alone would have to be tight to stop it, while the decoder would build a value for each.
  const std::string many_empty(100'000, '\x60');
  struct Case {
    const char* name;
    std::string body;
  };
  const Case cases[] = {
      {"empty strings in an open-ended list", "\x9f" + many_empty + "\xff"},
      {"zeros in an open-ended list", "\x9f" + std::string(100'000, '\x00') + "\xff"},
      {"empty strings in a list in the record", "\x82\xf6\x9f" + many_empty + "\xff"},
      {"empty chunks of one text string", "\x7f" + many_empty + "\xff"},
  };
  for (const Case& c : cases) {
    try {
      session::decode_record(std::string("QFRA\x01") + c.body);
      ADD_FAILURE() << c.name << ": decoded";
    } catch (const AccountFileError& e) {
      EXPECT_NE(std::string(e.what()).find("damaged"), std::string::npos) << c.name << ": " << e.what();
    }
  }
  AccountRecord wordy = sample();
  // The other side of the limit: 5000 words and the few other values must still pass. Lowering the
  // limit on items below that would lock out accounts with long word lists.
  wordy.added.assign(5000, "Quorva");
  EXPECT_EQ(session::decode_record(session::encode_record(wordy)).record, wordy);
}

// The file as a hostile hand left it: Enter on the account says it is
// damaged. (Nested within the size of an account file: a larger one is no
// account file at all.)
TEST_F(AccountFile, ADeepFileBehindAnOverLongClaimIsDamaged) {
  // The length 15 is needed because the literal holds zero bytes: without it the string would stop
  // after 7. With the 100000 nested bytes and the last one, the file has 100016 bytes.
  write_bytes(dir_ / "probe.dat", std::string("QFRA\x01\x81\x9b\x00\x00\x01\x00\x00\x00\x00\x00", 15) +
                                      std::string(100000, '\x81') + std::string(1, '\0'));
  try {
    // A null store stands for no Secret Service; the token is then looked for only in the file.
    session::load_account(dir_, "probe", nullptr);
    ADD_FAILURE() << "loaded";
  } catch (const AccountFileError& e) {
    EXPECT_NE(std::string(e.what()).find("damaged"), std::string::npos) << e.what();
  }
}

TEST_F(AccountFile, SavesAndLoadsThroughTheFile) {
  AccountRecord r = sample();
  session::save_account(dir_, "alice", r, nullptr);
  auto d = session::load_account(dir_, "alice", nullptr);
  EXPECT_EQ(d.slots, session::kSlots);
  EXPECT_EQ(d.record, r);
  EXPECT_EQ(mode_of(dir_ / "alice.dat"), 0600);
}

// A save never puts a file the reader would refuse in the place of one it
// reads.
TEST_F(AccountFile, ARecordTooLargeToReadBackIsNotSavedAndTheFileStays) {
  session::save_account(dir_, "alice", sample(), nullptr);
  std::string before = read_bytes(dir_ / "alice.dat");
  AccountRecord huge = sample();
  // Each word takes 7 bytes in the file, a length byte and six letters, so the list alone comes to
  // 140000 bytes, four times that of the 5000 words that still read back.
  huge.added.assign(20'000, "Quorva");
  EXPECT_THROW(session::save_account(dir_, "alice", huge, nullptr), AccountFileError);
  EXPECT_EQ(read_bytes(dir_ / "alice.dat"), before);
  // Counts every entry in the folder: the refused save may leave neither a second file nor a
  // temporary one beside alice.dat.
  std::size_t entries = std::distance(fs::directory_iterator(dir_), fs::directory_iterator());
  EXPECT_EQ(entries, 1u);
}

TEST_F(AccountFile, FilesAreOwnerOnlyWhateverTheUmask) {
  // With no mask the system takes no permission bits away, so 0600 and 0700 can only come from the
  // modes the save asks for. The mask belongs to the whole process and is put back below for the
  // tests that follow.
  mode_t old = umask(0);
  // Neither of the two folders exists yet, so the save has to make both.
  fs::path nested = dir_ / "data" / "Quorva for Reddit";
  session::save_account(nested, "alice", sample(), nullptr);
  EXPECT_EQ(mode_of(nested / "alice.dat"), 0600);
  EXPECT_EQ(mode_of(nested), 0700);
  // An existing folder open to others is closed when an account is written.
  fs::path open_dir = dir_ / "open";
  fs::create_directory(open_dir);
  chmod(open_dir.c_str(), 0755);
  session::save_account(open_dir, "bob", sample(), nullptr);
  EXPECT_EQ(mode_of(open_dir), 0700);
  umask(old);
  // Nothing but the account file is left behind.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(open_dir)) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"bob.dat"});
}

TEST_F(AccountFile, AFailedWriteLeavesTheOldFileWhole) {
  session::save_account(dir_, "alice", sample(), nullptr);
  std::string before = read_bytes(dir_ / "alice.dat");
  AccountRecord bigger = sample();
  // The words alone take 2000 times 35 letters, 70000 bytes, far beyond the limit set below.
  bigger.added.assign(2000, "aLongAddedWordThatMakesTheRecordBig");

  // The file size limit makes the write itself fail part way, as a full disk
  // would.
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
  // write return an error that save_account can handle.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Leaves room for the old file's size and 100 bytes more, so the write starts and then breaks
  // off. Only the soft limit is lowered; the hard one stays, so the process may raise it again
  // afterwards.
  small.rlim_cur = before.size() + 100;
  // Without the limit in force the save would succeed and the test would say nothing, so it stops
  // here if it cannot be set.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  EXPECT_THROW(session::save_account(dir_, "alice", bigger, nullptr), AccountFileError);
  // The limit goes back before the signal's handler: in the other order, a write past the limit in
  // between could end the process.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);

  EXPECT_EQ(read_bytes(dir_ / "alice.dat"), before);
  std::size_t entries = std::distance(fs::directory_iterator(dir_), fs::directory_iterator());
  EXPECT_EQ(entries, 1u) << "the temporary file was left behind";
  EXPECT_EQ(session::load_account(dir_, "alice", nullptr).record, sample());
}

TEST_F(AccountFile, ReadingABadFileFailsAndChangesNothing) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The 40 bytes keep the five-byte header whole, so the second case gets past the header check
  // and fails in the body.
  const Case cases[] = {{"empty", ""}, {"damaged", session::encode_record(sample()).substr(0, 40)}};
  for (const auto& c : cases) {
    write_bytes(dir_ / "bad.dat", c.bytes);
    EXPECT_THROW(session::load_account(dir_, "bad", nullptr), AccountFileError) << c.name;
    // A failed load must not mend, empty or remove the file; it stays as it was found.
    EXPECT_EQ(read_bytes(dir_ / "bad.dat"), c.bytes) << c.name;
  }
  EXPECT_THROW(session::load_account(dir_, "missing", nullptr), AccountFileError);
  fs::create_directory(dir_ / "folder.dat");
  EXPECT_THROW(session::load_account(dir_, "folder", nullptr), AccountFileError);
}

TEST_F(AccountFile, TheTokenGoesToTheSecretServiceWhenOneRuns) {
  MemoryStore store;
  AccountRecord r = sample();
  session::save_account(dir_, "alice", r, &store);
  EXPECT_EQ(store.items.at("alice"), "12345-refresh-token");
  std::string bytes = read_bytes(dir_ / "alice.dat");
  // Looks for the compressed form, the one a file written without the service would hold.
  EXPECT_EQ(bytes.find(std::get<std::string>(r.token)), std::string::npos);
  // Decoding the bytes without a store shows what the file itself holds: a marker that says the
  // token is elsewhere.
  auto raw = session::decode_record(bytes);
  EXPECT_TRUE(std::holds_alternative<session::InSecretService>(raw.record.token));
  // Loading fetches it back, compressed as the shared state keeps it.
  EXPECT_EQ(session::load_account(dir_, "alice", &store).record, r);
}

TEST_F(AccountFile, TheTokenStaysInTheFileWithoutAWorkingSecretService) {
  MemoryStore down;
  down.up = false;
  MemoryStore refusing;
  refusing.refuse = true;
  // A down service and a refusing one must end alike. Were the marker written before the store had
  // confirmed the save, the token would be in neither place.
  for (MemoryStore* store : {&down, &refusing}) {
    session::save_account(dir_, "alice", sample(), store);
    auto raw = session::decode_record(read_bytes(dir_ / "alice.dat"));
    // The token itself is in the file, not the marker, so a later load needs no service.
    EXPECT_EQ(raw.record.token, sample().token);
    EXPECT_TRUE(store->items.empty());
  }
}

TEST_F(AccountFile, ATokenTheSecretServiceNoLongerHasLoadsAsNoToken) {
  MemoryStore store;
  session::save_account(dir_, "alice", sample(), &store);
  // The file still holds the marker but nothing stands behind it. The load must not fail over
  // that: all the settings are read and only the token is missing.
  store.items.clear();
  auto d = session::load_account(dir_, "alice", &store);
  EXPECT_EQ(d.slots, session::kSlots);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(d.record.token));
  store.up = false;
  EXPECT_TRUE(std::holds_alternative<std::monostate>(session::load_account(dir_, "alice", nullptr).record.token));
}

TEST(AccountRecordGlobals, ANewAccountTakesItsOwnValuesWhateverTheSharedStateHolds) {
  // Fills the shared state with another account's values first, so a field of the new record taken
  // from there would differ from the defaults checked below.
  fill_globals_from(sample());
  AccountRecord r = session::new_account_record("Z");
  // The argument goes into the slot as it is given, without being compressed.
  EXPECT_EQ(r.token, session::TokenSlot(std::string("Z")));
  EXPECT_EQ(r.notifications, appglobals::Strings{"friends"});
  EXPECT_TRUE(r.mode);
  EXPECT_EQ(r.pack, "default");
  EXPECT_EQ(r.homelist,
            (appglobals::Strings{"My Profile.", "Inbox.", "Friends.", "My Subscriptions.", "Subreddits.",
                                 "Redditors.", "Web Preferences.", "Program Settings.", "Paste post link.", "Exit."}));
  EXPECT_EQ(r.dict, "en");
  EXPECT_TRUE(r.added.empty());
  EXPECT_TRUE(r.spc);
  EXPECT_EQ(r.postformat, "%flair %title by %author");
  EXPECT_TRUE(r.always_show_sticky);
  EXPECT_EQ(r.sort_preference, appglobals::SortPreference(std::string("new")));
  EXPECT_FALSE(r.show_windows_notes);
  EXPECT_FALSE(r.msp);
  EXPECT_EQ(r.limit, 50);
  EXPECT_EQ(r.comment_format, "%author - %comment");
  EXPECT_TRUE(r.greeting);
  // The later slots too: another account's consent, volume or followed
  // threads must not pass to a new one.
  EXPECT_EQ(r.volume, 1.0);
  EXPECT_TRUE(r.log_ok);
  EXPECT_FALSE(r.log_asked);
  EXPECT_FALSE(r.sml);
  EXPECT_TRUE(r.livethreads.empty());
  EXPECT_EQ(r.comment_sort, "confidence");
  EXPECT_FALSE(r.known_help);
  EXPECT_EQ(r.streamorder, 1);
  EXPECT_FALSE(r.hasmore1);
  EXPECT_FALSE(r.hasmore2);
}

TEST(AccountRecordGlobals, SavingWritesAnEmptyNotificationListAndTheLiveSettings) {
  AccountRecord current = sample();
  current.notifications = {"friends"};
  fill_globals_from(current);
  AccountRecord saved = session::record_from_globals();
  EXPECT_TRUE(saved.notifications.empty());
  // Puts back the one field that saving empties on purpose, so a single comparison covers the
  // token and all the other settings.
  saved.notifications = current.notifications;
  EXPECT_EQ(saved, current);
}

TEST(AccountRecordGlobals, APlainSortBecomesASortChoiceAndAPairStays) {
  struct Case {
    appglobals::SortPreference stored;
    SortChoice loaded;
  };
  const Case cases[] = {
      {std::string("hot"), {"hot", std::nullopt}},
      {std::string("new"), {"new", std::nullopt}},
      {SortChoice{"top", std::string("day")}, {"top", std::string("day")}},
      {SortChoice{"controversial", std::nullopt}, {"controversial", std::nullopt}},
  };
  for (const auto& c : cases) {
    AccountRecord r = sample();
    r.sort_preference = c.stored;
    // The codec keeps a plain sort plain, as the round trip above shows, so the change to a
    // SortChoice happens in the copy to the shared state. The record goes through the file form
    // first to follow the path of a real load.
    session::copy_into_globals(session::decode_record(session::encode_record(r)));
    EXPECT_EQ(g.sort_preference.get(), appglobals::SortPreference(c.loaded));
  }
}

TEST(AccountRecordGlobals, ARecordWithoutATokenClearsTheOneHeld) {
  // A token is held beforehand, since the copy must remove it: left in place, it would be used for
  // an account it does not belong to.
  g.refresh.set(std::string("previous account's token"));
  AccountRecord r = sample();
  r.token = std::monostate{};
  session::copy_into_globals({r, session::kSlots});
  EXPECT_FALSE(g.refresh.get().has_value());
}

TEST(AccountFixtures, FilesWrittenByTheEarlierCodeLoadAndAreWrittenByteForByte) {
  // These files belong to the source tree and are only read here; the test writes nothing to the
  // folder.
  fs::path dir = testing_support::source_dir() / "tests" / "session" / "accounts";
  // The record the earlier code wrote: the sample with a few other values.
  AccountRecord full = sample();
  full.token = session::compress_token("fixture-refresh-token-7Hq2");
  full.homelist = {"Inbox.", "Friends.", "Logout."};
  full.postformat = "%title (%score)";
  full.comment_format = "%comment by %author";
  full.livethreads = {"abc123", "xyz789"};

  auto d = session::load_account(dir, "full", nullptr);
  EXPECT_EQ(d.slots, session::kSlots);
  EXPECT_EQ(d.record, full);
  // Comparing the bytes, not only the values, fixes the encoding itself: another slot order or
  // number type fails here even if our own reader would still understand it.
  EXPECT_EQ(session::encode_record(full), read_bytes(dir / "full.dat"));

  // The older, shorter record: twenty values, the sort a plain string; the
  // rest are a new account's.
  auto older = session::load_account(dir, "twenty-slots", nullptr);
  EXPECT_EQ(older.slots, 20u);
  AccountRecord expected = full;
  // load_account leaves the sort as the plain string it found; only the copy to the shared state
  // turns it into a choice.
  expected.sort_preference = std::string("hot");
  AccountRecord fresh;
  expected.livethreads = fresh.livethreads;
  expected.comment_sort = fresh.comment_sort;
  expected.known_help = fresh.known_help;
  expected.streamorder = fresh.streamorder;
  expected.hasmore1 = fresh.hasmore1;
  expected.hasmore2 = fresh.hasmore2;
  EXPECT_EQ(older.record, expected);
  // Writing the expected record without its last six slots must give the old file again, so the
  // twenty that remain have kept their places and types.
  Json cut = session::record_to_slots(expected);
  cut.erase(cut.begin() + 20, cut.end());
  EXPECT_EQ(session::pack_slots(cut), read_bytes(dir / "twenty-slots.dat"));
}

TEST(AccountSettingsTable, OneRowPerSlotWithDistinctNames) {
  std::vector<std::size_t> slots;
  std::vector<std::string_view> names;
  // The table hands over one row at a time, and the type of a row may vary with its setting, which
  // is why the visitor takes `auto`.
  appglobals::for_each_account_setting([&](const auto& row) {
    slots.push_back(row.slot);
    names.push_back(row.name);
  });
  // Slot 0, the token, has no row, so the rows number one less than the slots and row i must
  // describe slot i + 1: the first is slot 1, the last slot 25.
  ASSERT_EQ(slots.size(), session::kSlots - 1);
  for (std::size_t i = 0; i < slots.size(); ++i) EXPECT_EQ(slots[i], i + 1);
  // A copy is sorted, to bring equal names side by side for the search; the original keeps the
  // table's order, which the first and last names are checked against.
  std::vector<std::string_view> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  EXPECT_EQ(names.front(), "notifications");
  EXPECT_EQ(names.back(), "hasmore2");
}

TEST(AccountSettingsTable, KindsFollowTheValues) {
  using appglobals::SettingKind;
  std::map<std::string_view, SettingKind> kinds;
  appglobals::for_each_account_setting([&](const auto& row) { kinds[row.name] = row.kind; });
  struct Case {
    const char* name;
    SettingKind kind;
  };
  const Case cases[] = {{"notifications", SettingKind::text_list}, {"mode", SettingKind::flag},
                        {"pack", SettingKind::text},               {"sort_preference", SettingKind::sort},
                        {"limit", SettingKind::whole_number},      {"volume", SettingKind::fraction},
                        {"livethreads", SettingKind::text_list},   {"streamorder", SettingKind::whole_number}};
  // `at` throws for a name the table lacks, so a renamed setting fails the test instead of being
  // compared with a made-up kind.
  for (const auto& c : cases) EXPECT_EQ(kinds.at(c.name), c.kind) << c.name;
}

TEST(AccountSettingsTable, OnlyTheHomeListStartsOtherwiseThanANewAccount) {
  std::vector<std::string_view> differ;
  appglobals::for_each_account_setting([&](const auto& row) {
    if (row.initial != row.for_new_account) differ.push_back(row.name);
  });
  EXPECT_EQ(differ, std::vector<std::string_view>{"homelist"});
  // A reset puts the new account's values in the shared state.
  fill_globals_from(sample());
  appglobals::reset_account_settings(g);
  AccountRecord now = session::record_from_globals();
  AccountRecord fresh;
  now.notifications = fresh.notifications;  // saved empty by design
  // The token is not a row of the table, so its value after a reset is left out of this
  // comparison.
  now.token = fresh.token;
  EXPECT_EQ(now, fresh);
}

TEST_F(AccountFile, StaleTemporaryFilesOfInterruptedSavesGoAndNothingElse) {
  session::save_account(dir_, "alice", sample(), nullptr);
  std::string record = read_bytes(dir_ / "alice.dat");
  // The contents are a complete, readable record, and the files must still go: the name decides,
  // not what is inside. The part before ".tmp-" need not end in .dat.
  for (const char* f : {".alice.dat.tmp-Ab12Cd", ".bob.dat.tmp-000000", ".x.tmp-zzzzzz"}) write_bytes(dir_ / f, record);
  // Names that only look alike, a link and a folder stay.
  for (const char* f : {".alice.dat.tmp-Ab12", "alice.dat.tmp-Ab12Cd", ".alice.dat.tmp-Ab12C!", "notes.txt"}) {
    write_bytes(dir_ / f, "x");
  }
  fs::path outside = dir_ / "outside";
  fs::create_directory(outside);
  write_bytes(outside / "kept", "x");
  // The link and the folder below carry names that do match, so only their kind can save them.
  // Following the link would put a file elsewhere at risk, so its target is read again at the end.
  fs::create_symlink(outside / "kept", dir_ / ".link.dat.tmp-Ab12Cd");
  fs::create_directory(dir_ / ".dir.dat.tmp-Ab12Cd");

  // The count covers just the three regular files whose names match.
  EXPECT_EQ(session::remove_stale_temporary_files(dir_), 3u);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir_)) left.push_back(e.path().filename());
  // The order of a directory listing is not fixed, so the names are sorted; the dot comes before
  // the letters, which puts the hidden names first.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".alice.dat.tmp-Ab12", ".alice.dat.tmp-Ab12C!", ".dir.dat.tmp-Ab12Cd",
                                            ".link.dat.tmp-Ab12Cd", "alice.dat", "alice.dat.tmp-Ab12Cd", "notes.txt",
                                            "outside"}));
  EXPECT_EQ(read_bytes(outside / "kept"), "x");
  EXPECT_EQ(session::load_account(dir_, "alice", nullptr).record, sample());
  EXPECT_EQ(session::remove_stale_temporary_files(dir_ / "missing"), 0u);
}
