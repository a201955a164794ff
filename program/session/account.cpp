#include "program/session/account.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <system_error>

#include "platform/secrets/secrets.h"

using appglobals::g;
using appglobals::Json;
namespace fs = std::filesystem;

namespace session {

namespace {

constexpr std::string_view kMagic = "QFRA";
constexpr char kFormat = 1;
// No account record comes near this; a bigger file is not one of ours.
constexpr std::uintmax_t kMaxFileSize = 16u << 20;

std::string errno_text(int e) { return std::strerror(e); }

Json strings(const Strings& v) { return Json(v); }

// Each reader answers false when the value is not of the slot's type.
bool read_strings(const Json& j, Strings& out) {
  if (!j.is_array()) return false;
  Strings v;
  for (const auto& e : j) {
    if (!e.is_string()) return false;
    v.push_back(e.get<std::string>());
  }
  out = std::move(v);
  return true;
}
bool read_bool(const Json& j, bool& out) {
  if (!j.is_boolean()) return false;
  out = j.get<bool>();
  return true;
}
bool read_string(const Json& j, std::string& out) {
  if (!j.is_string()) return false;
  out = j.get<std::string>();
  return true;
}
bool read_int(const Json& j, int& out) {
  if (j.is_number_unsigned()) {
    auto v = j.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return false;
    out = static_cast<int>(v);
    return true;
  }
  if (j.is_number_integer()) {
    auto v = j.get<std::int64_t>();
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
    out = static_cast<int>(v);
    return true;
  }
  return false;
}
bool read_double(const Json& j, double& out) {
  if (!j.is_number()) return false;
  out = j.get<double>();
  return true;
}
bool read_token(const Json& j, TokenSlot& out) {
  if (j.is_null()) {
    out = std::monostate{};
  } else if (j.is_binary()) {
    const auto& b = j.get_binary();
    out = std::string(b.begin(), b.end());
  } else if (j.is_string() && j.get<std::string>() == kTokenInSecretService) {
    out = InSecretService{};
  } else {
    return false;
  }
  return true;
}
bool read_sort(const Json& j, appglobals::SortPreference& out) {
  if (j.is_string()) {
    out = j.get<std::string>();
    return true;
  }
  if (j.is_array() && j.size() == 2 && j[0].is_string() && (j[1].is_null() || j[1].is_string())) {
    appglobals::SortChoice c{j[0].get<std::string>(), std::nullopt};
    if (j[1].is_string()) c.time_filter = j[1].get<std::string>();
    out = c;
    return true;
  }
  return false;
}

Json token_json(const TokenSlot& t) {
  if (const auto* bytes = std::get_if<std::string>(&t)) {
    return Json::binary(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
  }
  if (std::holds_alternative<InSecretService>(t)) return std::string(kTokenInSecretService);
  return nullptr;
}

Json sort_json(const appglobals::SortPreference& s) {
  if (const auto* str = std::get_if<std::string>(&s)) return *str;
  const auto& c = std::get<appglobals::SortChoice>(s);
  return Json::array({c.sort, c.time_filter ? Json(*c.time_filter) : Json(nullptr)});
}

bool read_slot(std::size_t i, const Json& j, AccountRecord& r) {
  switch (i) {
    case 0: return read_token(j, r.token);
    case 1: return read_strings(j, r.notifications);
    case 2: return read_bool(j, r.mode);
    case 3: return read_string(j, r.pack);
    case 4: return read_strings(j, r.homelist);
    case 5: return read_string(j, r.dict);
    case 6: return read_strings(j, r.added);
    case 7: return read_bool(j, r.spc);
    case 8: return read_string(j, r.postformat);
    case 9: return read_bool(j, r.always_show_sticky);
    case 10: return read_sort(j, r.sort_preference);
    case 11: return read_bool(j, r.show_windows_notes);
    case 12: return read_bool(j, r.msp);
    case 13: return read_int(j, r.limit);
    case 14: return read_string(j, r.comment_format);
    case 15: return read_bool(j, r.greeting);
    case 16: return read_double(j, r.volume);
    case 17: return read_bool(j, r.log_ok);
    case 18: return read_bool(j, r.log_asked);
    case 19: return read_bool(j, r.sml);
    case 20: return read_strings(j, r.livethreads);
    case 21: return read_string(j, r.comment_sort);
    case 22: return read_bool(j, r.known_help);
    case 23: return read_int(j, r.streamorder);
    case 24: return read_bool(j, r.hasmore1);
    case 25: return read_bool(j, r.hasmore2);
  }
  return false;
}

fs::path account_path(const fs::path& folder, const std::string& account) { return folder / (account + ".dat"); }

void ensure_private_folder(const fs::path& dir) {
  std::error_code ec;
  if (!fs::exists(dir, ec)) {
    fs::create_directories(dir, ec);
    if (ec) throw AccountFileError("cannot create the folder " + dir.string() + ": " + ec.message());
    ::chmod(dir.c_str(), 0700);
    return;
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) {
    ::chmod(dir.c_str(), st.st_mode & 0700);
  }
}

std::mutex store_mutex;
std::shared_ptr<secrets::Store> current_store;

}  // namespace

std::string compress_token(const std::string& token) {
  uLongf size = compressBound(static_cast<uLong>(token.size()));
  std::string out(size, '\0');
  int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(token.data()),
                     static_cast<uLong>(token.size()), Z_DEFAULT_COMPRESSION);
  if (rc != Z_OK) throw AccountFileError("the refresh token cannot be compressed");
  out.resize(size);
  return out;
}

std::string decompress_token(const std::string& compressed) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) throw AccountFileError("the refresh token cannot be read");
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  zs.avail_in = static_cast<uInt>(compressed.size());
  std::string out;
  char buf[4096];
  int rc = Z_OK;
  while (rc == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    out.append(buf, sizeof buf - zs.avail_out);
    if (out.size() > kMaxFileSize) rc = Z_DATA_ERROR;
  }
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) throw AccountFileError("the stored refresh token is damaged");
  return out;
}

Json record_to_slots(const AccountRecord& r) {
  Json a = Json::array();
  a.push_back(token_json(r.token));
  a.push_back(strings(r.notifications));
  a.push_back(r.mode);
  a.push_back(r.pack);
  a.push_back(strings(r.homelist));
  a.push_back(r.dict);
  a.push_back(strings(r.added));
  a.push_back(r.spc);
  a.push_back(r.postformat);
  a.push_back(r.always_show_sticky);
  a.push_back(sort_json(r.sort_preference));
  a.push_back(r.show_windows_notes);
  a.push_back(r.msp);
  a.push_back(r.limit);
  a.push_back(r.comment_format);
  a.push_back(r.greeting);
  a.push_back(r.volume);
  a.push_back(r.log_ok);
  a.push_back(r.log_asked);
  a.push_back(r.sml);
  a.push_back(strings(r.livethreads));
  a.push_back(r.comment_sort);
  a.push_back(r.known_help);
  a.push_back(r.streamorder);
  a.push_back(r.hasmore1);
  a.push_back(r.hasmore2);
  return a;
}

std::string pack_slots(const Json& slots) {
  std::string out(kMagic);
  out.push_back(kFormat);
  std::vector<std::uint8_t> cbor = Json::to_cbor(slots);
  out.append(cbor.begin(), cbor.end());
  return out;
}

std::string encode_record(const AccountRecord& record) { return pack_slots(record_to_slots(record)); }

DecodedRecord decode_record(std::string_view bytes) {
  if (bytes.empty()) throw AccountFileError("the account file is empty");
  if (bytes.size() < kMagic.size() + 1 || bytes.substr(0, kMagic.size()) != kMagic) {
    throw AccountFileError("the file is not an account file of this program");
  }
  if (bytes[kMagic.size()] != kFormat) throw AccountFileError("the account file was written by a newer version");
  Json slots;
  try {
    slots = Json::from_cbor(bytes.substr(kMagic.size() + 1), true, true);
  } catch (const Json::exception&) {
    throw AccountFileError("the account file is damaged");
  }
  DecodedRecord out;
  if (!slots.is_array()) return out;
  for (std::size_t i = 0; i < slots.size() && i < kSlots; ++i) {
    if (!read_slot(i, slots[i], out.record)) break;
    out.slots = i + 1;
  }
  return out;
}

std::string account_file_name(const std::string& user_name) {
  std::string name;
  for (char c : user_name) {
    if (std::string_view("\\/*?:\"<>|").find(c) != std::string_view::npos) continue;
    // Control characters, NUL included, would make a name that misleads or
    // is cut short by the file system.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      throw AccountFileError("Reddit sent a user name that cannot name an account file");
    }
    name.push_back(c);
  }
  if (name.empty() || name == "." || name == "..") {
    throw AccountFileError("Reddit sent a user name that cannot name an account file");
  }
  return name + ".dat";
}

std::string account_name_of(const std::string& file_name) {
  return file_name.size() <= 4 ? std::string() : file_name.substr(0, file_name.size() - 4);
}

bool is_temporary_file_name(const std::string& file_name) {
  return file_name.size() > 1 && file_name[0] == '.' && file_name.find(".tmp-") != std::string::npos;
}

std::vector<std::string> account_rows(const fs::path& folder) {
  std::vector<std::string> rows;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.size() >= 3 && name.compare(name.size() - 3, 3, "pid") == 0) continue;
    if (name == "settings.conf" || is_temporary_file_name(name)) continue;
    rows.push_back(account_name_of(name));
  }
  return rows;
}

void write_file_atomically(const fs::path& target, std::string_view bytes) {
  fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  ensure_private_folder(dir);
  std::string tmp = (dir / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) throw AccountFileError("cannot write in " + dir.string() + ": " + errno_text(errno));
  auto fail = [&](const std::string& what, int e) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    throw AccountFileError(what + " " + target.string() + ": " + errno_text(e));
  };
  ::fchmod(fd, 0600);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot write", errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) fail("cannot write", errno);
  int rc = ::close(fd);
  fd = -1;
  if (rc != 0) fail("cannot write", errno);
  if (::rename(tmp.c_str(), target.c_str()) != 0) fail("cannot replace", errno);
  // The rename itself must reach the disk too.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

void save_account(const fs::path& folder, const std::string& account, const AccountRecord& record,
                  secrets::Store* store) {
  AccountRecord out = record;
  if (const auto* bytes = std::get_if<std::string>(&record.token); bytes && store && store->available()) {
    if (store->save(account, decompress_token(*bytes))) out.token = InSecretService{};
  }
  write_file_atomically(account_path(folder, account), encode_record(out));
}

DecodedRecord load_account(const fs::path& folder, const std::string& account, secrets::Store* store) {
  fs::path path = account_path(folder, account);
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  if (ec) throw AccountFileError("cannot read the account file " + path.string() + ": " + ec.message());
  if (size > kMaxFileSize) throw AccountFileError("the file is not an account file of this program");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw AccountFileError("cannot read the account file " + path.string());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw AccountFileError("cannot read the account file " + path.string());
  DecodedRecord d = decode_record(bytes);
  if (d.slots > 0 && std::holds_alternative<InSecretService>(d.record.token)) {
    std::optional<std::string> token = store ? store->load(account) : std::nullopt;
    if (token) {
      d.record.token = compress_token(*token);
    } else {
      d.record.token = std::monostate{};
    }
  }
  return d;
}

namespace {

// The values after `greeting`, which a new account takes from the program's
// current ones as well.
void copy_later_values(AccountRecord& r) {
  r.volume = g.volume.get();
  r.log_ok = g.log_ok.get();
  r.log_asked = g.log_asked.get();
  r.sml = g.sml.get();
  r.livethreads = g.livethreads.get();
  r.comment_sort = g.comment_sort.get();
  r.known_help = g.known_help.get();
  r.streamorder = g.streamorder.get();
  r.hasmore1 = g.hasmore1.get();
  r.hasmore2 = g.hasmore2.get();
}

}  // namespace

AccountRecord new_account_record(std::string compressed_token) {
  AccountRecord r;
  r.token = std::move(compressed_token);
  r.homelist = {"My Profile.", "Inbox.", "Friends.", "My Subscriptions.", "Subreddits.",
                "Redditors.", "Web Preferences.", "Program Settings.", "Paste post link.", "Exit."};
  copy_later_values(r);
  return r;
}

AccountRecord record_from_globals() {
  AccountRecord r;
  if (auto t = g.refresh.get()) {
    r.token = *t;
  } else {
    r.token = std::monostate{};
  }
  r.notifications = {};
  r.mode = g.mode.get();
  r.pack = g.pack.get();
  r.homelist = g.homelist.get();
  r.dict = g.dict.get();
  r.added = g.added.get();
  r.spc = g.spc.get();
  r.postformat = g.postformat.get();
  r.always_show_sticky = g.always_show_sticky.get();
  r.sort_preference = g.sort_preference.get();
  r.show_windows_notes = g.show_windows_notes.get();
  r.msp = g.msp.get();
  r.limit = g.limit.get();
  r.comment_format = g.comment_format.get();
  r.greeting = g.greeting.get();
  copy_later_values(r);
  return r;
}

void copy_into_globals(const DecodedRecord& d) {
  const AccountRecord& r = d.record;
  for (std::size_t i = 0; i < d.slots && i < kSlots; ++i) {
    switch (i) {
      case 0:
        if (const auto* bytes = std::get_if<std::string>(&r.token)) {
          g.refresh.set(*bytes);
        } else {
          g.refresh.set(std::nullopt);
        }
        break;
      case 1: g.notifications.set(r.notifications); break;
      case 2: g.mode.set(r.mode); break;
      case 3: g.pack.set(r.pack); break;
      case 4: g.homelist.set(r.homelist); break;
      case 5: g.dict.set(r.dict); break;
      case 6: g.added.set(r.added); break;
      case 7: g.spc.set(r.spc); break;
      case 8: g.postformat.set(r.postformat); break;
      case 9: g.always_show_sticky.set(r.always_show_sticky); break;
      case 10:
        if (const auto* s = std::get_if<std::string>(&r.sort_preference)) {
          g.sort_preference.set(appglobals::SortChoice{*s, std::nullopt});
        } else {
          g.sort_preference.set(r.sort_preference);
        }
        break;
      case 11: g.show_windows_notes.set(r.show_windows_notes); break;
      case 12: g.msp.set(r.msp); break;
      case 13: g.limit.set(r.limit); break;
      case 14: g.comment_format.set(r.comment_format); break;
      case 15: g.greeting.set(r.greeting); break;
      case 16: g.volume.set(r.volume); break;
      case 17: g.log_ok.set(r.log_ok); break;
      case 18: g.log_asked.set(r.log_asked); break;
      case 19: g.sml.set(r.sml); break;
      case 20: g.livethreads.set(r.livethreads); break;
      case 21: g.comment_sort.set(r.comment_sort); break;
      case 22: g.known_help.set(r.known_help); break;
      case 23: g.streamorder.set(r.streamorder); break;
      case 24: g.hasmore1.set(r.hasmore1); break;
      case 25: g.hasmore2.set(r.hasmore2); break;
    }
  }
}

std::shared_ptr<secrets::Store> secret_store() {
  std::lock_guard lock(store_mutex);
  if (!current_store) current_store = secrets::secret_service();
  return current_store;
}

void set_secret_store(std::shared_ptr<secrets::Store> store) {
  std::lock_guard lock(store_mutex);
  current_store = std::move(store);
}

}  // namespace session
