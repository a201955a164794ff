#pragma once
// Where refresh tokens are kept when the desktop offers it: the Secret
// Service (GNOME Keyring, KWallet and others) through libsecret. One item per
// account name. Calls block briefly on D-Bus; use them from the UI thread.

#include <memory>
#include <optional>
#include <string>

namespace secrets {

class Store {
 public:
  virtual ~Store() = default;
  // A Secret Service is running on the session bus now.
  virtual bool available() = 0;
  // Each answers false or nothing when the service refuses, is locked and
  // stays so, or has gone away; none of them throws.
  virtual bool save(const std::string& account, const std::string& token) = 0;
  virtual std::optional<std::string> load(const std::string& account) = 0;
  virtual bool remove(const std::string& account) = 0;
};

// The desktop's Secret Service. Never starts one that is not running.
std::shared_ptr<Store> secret_service();

}  // namespace secrets
