#pragma once
// The account record (a refresh token and the 25 per-account settings, in a
// fixed slot order) and the account file that holds it.
//
// File format: the four bytes "QFRA", a format byte (1; a higher one is a
// newer version's), then the record as one CBOR array of up to 26 values.
// Slot 0 is a byte string (the token, zlib-compressed), null (no token) or
// the text "secret-service" (the token is in the desktop's Secret Service
// under the account's name). The settings' slots, kinds and defaults are the
// rows of appglobals/account_settings.h; slot 10 is a string or [sort, time
// filter or null]. Readers accept shorter records.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "appglobals/account_settings.h"
#include "appglobals/appglobals.h"
#include "platform/secrets/secrets.h"

namespace session {

using appglobals::Strings;

inline constexpr std::size_t kSlots = 1 + appglobals::kAccountSettings;
// What the user hears when the account file cannot be written.
inline constexpr const char* kSaveFailed =
    "Something went wrong while saving your account and settings! this usually occurs if you've put the portable "
    "version in a location that it can not write too, or if your hard drive is full.";
// What slot 0 says when the token is kept in the Secret Service.
inline constexpr std::string_view kTokenInSecretService = "secret-service";

struct InSecretService {
  bool operator==(const InSecretService&) const = default;
};
// Slot 0: no token, the compressed token itself, or a pointer to the keyring.
using TokenSlot = std::variant<std::monostate, std::string, InSecretService>;

// The record: slot 0 and the 25 settings of slots 1 to 25, which made by
// default hold a new account's values.
struct AccountRecord : appglobals::AccountSettings {
  TokenSlot token;

  bool operator==(const AccountRecord&) const = default;
};

// A record as read: `slots` leading values could be read; the fields after
// them hold a new account's values.
struct DecodedRecord {
  AccountRecord record;
  std::size_t slots = 0;
};

// The account file is missing, empty, not ours, damaged, or cannot be
// written. The message says which, and never holds a token.
class AccountFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// The account file is not the user's alone (another user owns it, or others
// may write it), so it is not used. The message says why and what to do,
// in words for the user.
class AccountFileRefused : public AccountFileError {
 public:
  using AccountFileError::AccountFileError;
};

// The zlib stream of the token's UTF-8 bytes (default level), and back.
std::string compress_token(const std::string& token);
std::string decompress_token(const std::string& compressed);

// The record as its CBOR array, and the whole file image.
appglobals::Json record_to_slots(const AccountRecord& record);
std::string pack_slots(const appglobals::Json& slots);
std::string encode_record(const AccountRecord& record);
// Throws AccountFileError for an empty, foreign or damaged image, and for
// one nested deeper than a record can be (a list inside the record's list),
// holding more items than a record of thousands of added words, or made of
// strings whose chunks are not plain strings, which are refused before it
// is decoded. A valid image whose values stop
// making sense is not an error: reading stops at the first slot that cannot
// be read (no array at all gives 0 slots).
DecodedRecord decode_record(std::string_view bytes);

// The file name of a Reddit user's account: the name without \ / * ? : " < > |
// and with ".dat". Throws AccountFileError when nothing usable is left.
std::string account_file_name(const std::string& user_name);
// The account name a file name stands for: the name less its last four
// characters (empty when it has four or fewer).
std::string account_name_of(const std::string& file_name);

// Writes `bytes` to `target` so that the old file stays whole until the new
// one is complete (files::replace: a private temporary file in the same
// folder, fsync, rename, fsync of the folder). The file is 0600; the folder
// is created 0700 when missing and made owner-only when it is ours. Throws
// AccountFileError.
void write_file_atomically(const std::filesystem::path& target, std::string_view bytes);
// Temporary files of interrupted writes, which are no accounts.
bool is_temporary_file_name(const std::string& file_name);
// Deletes the temporary files that writes interrupted by a kill or a crash
// left in `folder` (each holds a whole record, token included): regular
// files of ours named like them, never a link or a folder. Start-up calls it
// before any account is written. Returns how many went.
std::size_t remove_stale_temporary_files(const std::filesystem::path& folder);

// Whether a file name is one account_file_name makes: ending in ".dat",
// with something before it, and no temporary file of a save.
bool is_account_file_name(const std::string& file_name);
// The rows of the account screen: the account files of `folder` (regular
// files, or links to them, whose names is_account_file_name takes), each
// less its ".dat", in the order the file system lists them. Anything else
// there (the log, the settings file, the signal file, a folder) is no
// account. A folder that cannot be read gives no rows.
std::vector<std::string> account_rows(const std::filesystem::path& folder);

// The record's file `folder`/`account`.dat. Saving puts the token into the
// Secret Service when `store` offers one (slot 0 then says so), otherwise
// into the file; loading fetches it back (no token when the store no longer
// has it). `store` may be null: file only. Saving refuses (AccountFileError)
// a record too large for the reader, leaving the file as it was; loading
// reads a regular file of at most 128 KiB only, and throws
// AccountFileRefused for one that is not the user's alone.
void save_account(const std::filesystem::path& folder, const std::string& account, const AccountRecord& record,
                  secrets::Store* store);
DecodedRecord load_account(const std::filesystem::path& folder, const std::string& account, secrets::Store* store);

// The record of a newly added account: the new-account settings.
AccountRecord new_account_record(std::string compressed_token);
// The logged-in account's record as the shared state holds it now; slot 1
// is saved as an empty list.
AccountRecord record_from_globals();
// Puts every per-account field and the token to a new account's values,
// then copies the readable slots into the shared state, slot 0 first: a
// short or damaged record yields defaults, never the values the previous
// account left. A plain sort string becomes [sort, no time filter].
void copy_into_globals(const DecodedRecord& decoded);

// The Secret Service the program uses.
std::shared_ptr<secrets::Store> secret_store();

}  // namespace session
