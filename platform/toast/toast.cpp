#include "platform/toast/toast.h"

#include <libnotify/notify.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/common/backend.h"
#include "platform/common/recorder.h"
#include "platform/common/scrub.h"

namespace toast {

namespace {

class Backend {
 public:
  virtual ~Backend() = default;
  virtual void show(const std::string& app, const std::string& title, const std::string& body) = 0;
};

class Silent : public Backend {
 public:
  void show(const std::string&, const std::string&, const std::string&) override {}
};

class Recorder : public Backend {
 public:
  explicit Recorder(std::string path) : path_(std::move(path)) {}
  void show(const std::string& app, const std::string& title, const std::string& body) override {
    recorder::append(path_, {app, title, body});
  }

 private:
  std::string path_;
};

class Notify : public Backend {
 public:
  Notify() { std::thread([this] { run(); }).detach(); }

  void show(const std::string& app, const std::string& title, const std::string& body) override {
    {
      std::lock_guard lock(mutex_);
      // A server that stopped answering must not make the queue grow.
      if (queue_.size() >= kMaxQueued) queue_.pop_front();
      queue_.push_back({app, title, body});
    }
    cv_.notify_one();
  }

 private:
  static constexpr std::size_t kMaxQueued = 16;

  bool body_markup() {
    bool markup = false;
    GList* caps = notify_get_server_caps();
    for (GList* c = caps; c; c = c->next) {
      if (std::string(static_cast<const char*>(c->data)) == "body-markup") markup = true;
    }
    g_list_free_full(caps, g_free);
    return markup;
  }

  void run() {
    // libnotify's D-Bus proxy delivers its signals to the main context that
    // is the thread default where it is made: this thread's own, so none of
    // its handlers run on the GUI's loop while this thread uses the proxy.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    bool markup = false;
    bool caps_known = false;
    while (true) {
      while (g_main_context_iteration(context, FALSE)) {
      }
      Shown t;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return !queue_.empty(); });
        t = std::move(queue_.front());
        queue_.pop_front();
      }
      if (!notify_is_initted() && !notify_init(t.app_name.c_str())) continue;
      if (!caps_known) {
        markup = body_markup();
        caps_known = true;
      }
      // The title is plain text to every server; the body is markup only
      // where the server says so. Both were cleaned, so they are UTF-8 as
      // D-Bus requires.
      const std::string& title = t.title;
      std::string body = markup ? escape_markup(t.body) : t.body;
      NotifyNotification* n = notify_notification_new(title.c_str(), body.c_str(), nullptr);
      if (!n) continue;
      notify_notification_set_app_name(n, t.app_name.c_str());
      notify_notification_set_hint_string(n, "sound-name", "message-new-instant");
      GError* error = nullptr;
      if (!notify_notification_show(n, &error)) {
        g_clear_error(&error);
        caps_known = false;  // the server may come back as another one
      }
      g_object_unref(n);
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Shown> queue_;
};

Backend* make_backend(const std::string& choice) {
  if (auto path = recorder::record_path(choice)) return new Recorder(*path);
  if (choice == "off") return new Silent;
  return new Notify;
}

backend::Slot<Backend> slot{"QUORVA_TOASTS", make_backend};

Backend* current() { return slot.current(); }

}  // namespace

std::string clean(std::string_view text, std::size_t limit, bool line_breaks) {
  return scrub::shown(text, {limit, line_breaks, false});
}

std::string escape_markup(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\'': out += "&apos;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

void show(const std::string& app_name, const std::string& title, const std::string& body) {
  try {
    current()->show(clean(app_name, kTitleLength, false), clean(title, kTitleLength, false),
                    clean(body, kBodyLength, true));
  } catch (...) {
  }
}

void select(const std::string& choice) { slot.select(choice); }

std::vector<Shown> read_recording(const std::string& path) {
  std::vector<Shown> out;
  for (auto& f : recorder::read(path)) {
    if (f.size() < 3) continue;
    out.push_back({f[0], f[1], f[2]});
  }
  return out;
}

}  // namespace toast
