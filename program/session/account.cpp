#include "program/session/account.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <mutex>
#include <system_error>

#include "platform/common/files.h"
#include "platform/secrets/secrets.h"

namespace session {

using appglobals::g;
using appglobals::Json;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMagic = "QFRA";
constexpr char kFormat = 1;
// A record is a few hundred bytes; what grows is the list of words added to
// the spell checker. These hold thousands of them, and keep a hostile file
// from making a tree larger than a few megabytes before it is refused.
constexpr std::uintmax_t kMaxFileSize = 128u << 10;
constexpr std::size_t kMaxItems = 8192;
// The record is one list holding lists at most.
constexpr std::size_t kMaxNesting = 2;
// A refresh token is a few dozen characters.
constexpr std::size_t kMaxToken = 64u << 10;

// Each reader answers false when the value is not of the slot's type.
bool read_value(const Json& j, Strings& out) {
  if (!j.is_array()) return false;
  Strings v;
  for (const auto& e : j) {
    if (!e.is_string()) return false;
    v.push_back(e.get<std::string>());
  }
  out = std::move(v);
  return true;
}
bool read_value(const Json& j, bool& out) {
  if (!j.is_boolean()) return false;
  out = j.get<bool>();
  return true;
}
bool read_value(const Json& j, std::string& out) {
  if (!j.is_string()) return false;
  out = j.get<std::string>();
  return true;
}
bool read_value(const Json& j, int& out) {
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
bool read_value(const Json& j, double& out) {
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
bool read_value(const Json& j, appglobals::SortPreference& out) {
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

Json slot_json(const appglobals::SortPreference& s) {
  if (const auto* str = std::get_if<std::string>(&s)) return *str;
  const auto& c = std::get<appglobals::SortChoice>(s);
  return Json::array({c.sort, c.time_filter ? Json(*c.time_filter) : Json(nullptr)});
}
template <class T>
Json slot_json(const T& value) {
  return Json(value);
}

// Whether a CBOR image keeps to the budgets of a record, walked without
// recursion before the decoder sees it: arrays and maps nested no deeper
// than `depth`, no more than `max_items` items in all (the chunks of
// strings included), and the chunks of an indefinite-length string
// definite-length strings of its own kind, as CBOR has them: the decoder
// follows chunks into chunks as deep as they go. What is malformed after
// the last item walked is left to the decoder, which refuses it before it
// could nest deeper; an array or map that claims more items than bytes are
// left is refused here, since the decoder would descend into its items
// before it found out.
bool within_budgets(std::string_view cbor, std::size_t depth, std::size_t max_items) {
  struct Open {
    std::int64_t left;  // items still to come; -1 until a "break"
    int chunks_of;      // the major type of an indefinite string; -1 for an array or a map
  };
  std::vector<Open> open;
  std::size_t containers = 0;
  std::size_t items = 0;
  std::size_t pos = 0;
  auto byte = [&](std::size_t at) { return static_cast<unsigned char>(cbor[at]); };
  auto close = [&] {
    containers -= open.back().chunks_of < 0 ? 1 : 0;
    open.pop_back();
  };
  while (pos < cbor.size()) {
    unsigned char head = byte(pos++);
    if (head == 0xff) {  // the end of an indefinite-length item
      if (open.empty() || open.back().left != -1) return true;
      close();
    } else {
      if (++items > max_items) return false;
      unsigned major = head >> 5;
      unsigned info = head & 31;
      bool indefinite = info == 31;
      if (!open.empty() && open.back().chunks_of >= 0 &&
          (static_cast<int>(major) != open.back().chunks_of || indefinite)) {
        return false;
      }
      std::uint64_t arg = info;
      if (info >= 24 && info <= 27) {
        std::size_t n = std::size_t{1} << (info - 24);
        if (cbor.size() - pos < n) return true;
        arg = 0;
        for (std::size_t k = 0; k < n; ++k) arg = (arg << 8) | byte(pos + k);
        pos += n;
      } else if (info > 27 && !indefinite) {
        return true;
      }
      // A tag and the item it marks are one item of the enclosing list.
      if (major == 6) continue;
      if (!open.empty() && open.back().left > 0) --open.back().left;
      if (major == 2 || major == 3) {
        if (indefinite) {
          open.push_back({-1, static_cast<int>(major)});
        } else {
          if (cbor.size() - pos < arg) return true;
          pos += static_cast<std::size_t>(arg);
        }
      } else if (major == 4 || major == 5) {
        if (++containers > depth) return false;
        std::int64_t left = -1;
        if (!indefinite) {
          // Every item takes a byte at least.
          std::uint64_t bytes_left = cbor.size() - pos;
          if (arg > bytes_left || (major == 5 && arg > bytes_left / 2)) return false;
          left = static_cast<std::int64_t>(major == 5 ? 2 * arg : arg);
        }
        open.push_back({left, -1});
      }
    }
    while (!open.empty() && open.back().left == 0) close();
  }
  return true;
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
    if (out.size() > kMaxToken) rc = Z_DATA_ERROR;
  }
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) throw AccountFileError("the stored refresh token is damaged");
  return out;
}

Json record_to_slots(const AccountRecord& r) {
  Json a = Json::array();
  a.push_back(token_json(r.token));
  appglobals::for_each_account_setting([&](const auto& row) {
    // The rows come in slot order; a gap would shift every later slot.
    if (a.size() != row.slot) throw std::logic_error("the account settings are not in slot order");
    a.push_back(slot_json(r.*row.value));
  });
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
  if (bytes.size() < kMagic.size() + 1 || bytes.substr(0, kMagic.size()) != kMagic || bytes[kMagic.size()] == 0) {
    throw AccountFileError("the file is not an account file of this program");
  }
  if (bytes[kMagic.size()] != kFormat) throw AccountFileError("the account file was written by a newer version");
  std::string_view body = bytes.substr(kMagic.size() + 1);
  // Deeper nesting would only spend the decoder's stack, and more items
  // its memory.
  if (!within_budgets(body, kMaxNesting, kMaxItems)) throw AccountFileError("the account file is damaged");
  Json slots;
  try {
    slots = Json::from_cbor(body, true, true);
  } catch (const Json::exception&) {
    throw AccountFileError("the account file is damaged");
  }
  DecodedRecord out;
  if (!slots.is_array() || slots.empty() || !read_token(slots[0], out.record.token)) return out;
  out.slots = 1;
  bool reading = true;
  appglobals::for_each_account_setting([&](const auto& row) {
    reading = reading && row.slot == out.slots && row.slot < slots.size() &&
              read_value(slots[row.slot], out.record.*row.value);
    if (reading) out.slots = row.slot + 1;
  });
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

std::size_t remove_stale_temporary_files(const fs::path& folder) {
  std::size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // Exactly what write_file_atomically makes: "." + target + ".tmp-" and
    // the six characters mkstemp chose.
    auto tmp = name.rfind(".tmp-");
    if (name[0] != '.' || tmp == std::string::npos || tmp < 2 || name.size() - tmp != 11) continue;
    bool random_end = std::all_of(name.begin() + static_cast<std::ptrdiff_t>(tmp) + 5, name.end(),
                                  [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
    struct stat st {};
    if (!random_end || ::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
      continue;
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

bool is_account_file_name(const std::string& file_name) {
  return file_name.size() > 4 && file_name.compare(file_name.size() - 4, 4, ".dat") == 0 &&
         !is_temporary_file_name(file_name);
}

std::vector<std::string> account_rows(const fs::path& folder) {
  std::vector<std::string> rows;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    std::error_code type_ec;
    if (!is_account_file_name(name) || !it->is_regular_file(type_ec)) continue;
    rows.push_back(account_name_of(name));
  }
  return rows;
}

void write_file_atomically(const fs::path& target, std::string_view bytes) {
  ensure_private_folder(target.parent_path().empty() ? fs::path(".") : target.parent_path());
  std::string why;
  if (!files::replace(target, bytes, &why)) throw AccountFileError(files::not_written(target.string(), why));
}

void save_account(const fs::path& folder, const std::string& account, const AccountRecord& record,
                  secrets::Store* store) {
  AccountRecord out = record;
  if (const auto* bytes = std::get_if<std::string>(&record.token); bytes && store && store->available()) {
    if (store->save(account, decompress_token(*bytes))) out.token = InSecretService{};
  }
  std::string image = encode_record(out);
  // A file the reader would refuse must not take the place of one it reads.
  if (image.size() > kMaxFileSize ||
      !within_budgets(std::string_view(image).substr(kMagic.size() + 1), kMaxNesting, kMaxItems)) {
    throw AccountFileError("the account's settings are too large for its file");
  }
  write_file_atomically(account_path(folder, account), image);
}

DecodedRecord load_account(const fs::path& folder, const std::string& account, secrets::Store* store) {
  fs::path path = account_path(folder, account);
  std::string why;
  std::optional<std::string> bytes = files::read_regular(path, files::Limits{kMaxFileSize, true}, &why);
  if (!bytes) {
    if (why.rfind("larger than", 0) == 0) throw AccountFileError("the file is not an account file of this program");
    std::string refused = files::not_read(path.filename().string(), why);
    // A file someone else owns or may change could sign the user in to an
    // account of theirs and take what the user writes.
    if (why == files::kOwnedByAnother) {
      throw AccountFileRefused(refused + " Someone else may have put it there to have you use their account. " +
                               "Delete it and add your account again.");
    }
    if (why == files::kWritableByOthers) {
      throw AccountFileRefused(refused + " Someone else may have changed it. Make it yours alone (chmod 600 \"" +
                               path.string() + "\") and log in again, or delete it and add your account again.");
    }
    throw AccountFileError("cannot read the account file " + path.string() + ": " + why);
  }
  DecodedRecord d = decode_record(*bytes);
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

AccountRecord new_account_record(std::string compressed_token) {
  AccountRecord r;
  r.token = std::move(compressed_token);
  return r;
}

AccountRecord record_from_globals() {
  AccountRecord r;
  if (auto t = g.refresh.get()) {
    r.token = *t;
  } else {
    r.token = std::monostate{};
  }
  // One copy, so a settings save made meanwhile is in the file whole.
  static_cast<appglobals::AccountSettings&>(r) = appglobals::copy_account_settings(g);
  // Reserved: saved empty whatever login put there.
  r.notifications = {};
  return r;
}

void copy_into_globals(const DecodedRecord& d) {
  const AccountRecord& r = d.record;
  const auto* bytes = d.slots > 0 ? std::get_if<std::string>(&r.token) : nullptr;
  g.refresh.set(bytes ? std::optional<std::string>(*bytes) : std::nullopt);
  // A short or damaged record leaves a new account's values after its last
  // readable slot, never the previous account's.
  appglobals::reset_account_settings(g);
  appglobals::for_each_account_setting([&](const auto& row) {
    if (row.slot < d.slots) (g.*row.field).set(r.*row.value);
  });
  g.sort_preference.update([](appglobals::SortPreference& s) {
    if (const auto* plain = std::get_if<std::string>(&s)) s = appglobals::SortChoice{*plain, std::nullopt};
  });
}

std::shared_ptr<secrets::Store> secret_store() {
  std::lock_guard lock(store_mutex);
  if (!current_store) current_store = secrets::secret_service();
  return current_store;
}

}  // namespace session
