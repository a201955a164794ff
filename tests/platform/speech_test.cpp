#include <glib.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/speech/speech.h"
#include "program/core/standing_warning.h"
#include "tests/support/kept_environment.h"
#include "tests/support/log_lines.h"
#include "tests/support/paths.h"
#include "tests/support/temp_dir.h"
#include "tests/support/silent_socket.h"
#include "tests/support/wait_limit.h"

// Every case ends with speech off, also one that failed half-way: the next
// case sets its environment with no thread of this one left to read it.
// QUORVA_TEST_SPEECH_PAUSE_MS=300 runs every case as on a machine that
// stalls for that long just before each connect of the speech library.
class Speech : public testing::Test {
 protected:
  void SetUp() override {
    const char* pause = std::getenv("QUORVA_TEST_SPEECH_PAUSE_MS");
    speech::pause_before_connecting_for_tests(std::chrono::milliseconds(pause ? std::atoi(pause) : 0));
  }
  void TearDown() override {
    speech::select("off");
    speech::pause_before_connecting_for_tests(std::chrono::milliseconds(0));
    speech::reply_limit_for_tests(std::chrono::milliseconds(0));
    speech::last_door_folder_for_tests("");
    speech::hold_recorded_ends_for_tests(false);
  }
};

TEST_F(Speech, InvalidBytesBecomeReplacementCharacters) {
  struct Case {
    std::string in, out;
  };
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9 \xE2\x98\x95 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x98\x95 \xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\xC3", r},                          // cut short
      {"\xC0\xAF", r + r},                  // overlong
      {"\xED\xA0\x80", r + r + r},          // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(speech::valid_utf8(c.in), c.out) << c.in;
}

TEST_F(Speech, RecorderKeepsEachTextItsInterruptFlagAndItsPriority) {
  auto dir = testing_support::make_temp_dir("speech");
  std::string file = (dir / "spoken").string();
  speech::select("record:" + file);
  speech::speak("First.\nSecond line");
  speech::speak("queued", false);
  speech::speak("Approved.", true, speech::Priority::message);
  speech::speak("Battery low.", false, speech::Priority::important);
  auto s = speech::read_recording(file);
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0].text, "First.\nSecond line");
  EXPECT_TRUE(s[0].interrupt);
  EXPECT_FALSE(s[1].interrupt);
  EXPECT_EQ(s[0].priority, speech::Priority::text);
  EXPECT_EQ(s[1].priority, speech::Priority::text);
  EXPECT_EQ(s[2].priority, speech::Priority::message);
  EXPECT_TRUE(s[2].interrupt);
  EXPECT_EQ(s[3].priority, speech::Priority::important);
  EXPECT_FALSE(s[3].interrupt);
  speech::select("off");
  speech::speak("nothing");
  EXPECT_EQ(speech::read_recording(file).size(), 4u);
  std::filesystem::remove_all(dir);
}

TEST_F(Speech, TheFirstSentenceEndsAtAStopFollowedByABlank) {
  struct Case {
    std::string text, first, rest;
  };
  const Case cases[] = {
      {"Approved successfully.", "Approved successfully.", ""},
      {"I could not find that person. Extra information: Not found.", "I could not find that person.",
       "Extra information: Not found."},
      {"Oops!: I could not find that person. More.", "Oops!: I could not find that person.", "More."},
      {"Nice one.: Reply sent!", "Nice one.: Reply sent!", ""},
      {"Really?! Yes.", "Really?!", "Yes."},
      {"Wait... then go.", "Wait...", "then go."},
      {"He said \"stop.\" Then left.", "He said \"stop.\"", "Then left."},
      {"Version 1.5 is out. Update.", "Version 1.5 is out.", "Update."},
      {"Posted to r/books.\nIt has 3 comments.", "Posted to r/books.", "It has 3 comments."},
      {"Use a tag, e.g. spoiler. Then save.", "Use a tag, e.g. spoiler.", "Then save."},
      {"  No stop at all  ", "No stop at all", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    auto got = speech::first_sentence(c.text);
    EXPECT_EQ(got.first, c.first) << c.text;
    EXPECT_EQ(got.rest, c.rest) << c.text;
  }
}

// A silence is recorded as what it is: a cut of everything said before it,
// outcomes included.
TEST_F(Speech, RecorderKeepsAnOutcomeAsOneTextWithItsDetailsAndSilencesApart) {
  auto dir = testing_support::make_temp_dir("speech-outcome");
  std::string file = (dir / "spoken").string();
  speech::select("record:" + file);
  speech::speak_outcome("I could not find that person.", "Extra information: Not found.");
  speech::silence();
  speech::speak_outcome("Saved.", "");
  speech::silence();
  auto all = speech::read_recording_with_cuts(file);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].text, "I could not find that person. Extra information: Not found.");
  EXPECT_EQ(all[0].details, "Extra information: Not found.");
  EXPECT_EQ(all[0].priority, speech::Priority::message);
  EXPECT_FALSE(all[0].cut);
  EXPECT_TRUE(all[1].cut);
  EXPECT_EQ(all[1].priority, speech::Priority::important) << "a silence left an outcome sounding";
  EXPECT_EQ(all[2].text, "Saved.");
  EXPECT_EQ(all[2].details, "");
  EXPECT_TRUE(all[3].cut);
  EXPECT_EQ(all[3].priority, speech::Priority::important);
  auto texts = speech::read_recording(file);
  ASSERT_EQ(texts.size(), 2u) << "silences are no texts";
  EXPECT_EQ(texts[1].text, "Saved.");
  speech::select("off");
  std::filesystem::remove_all(dir);
}

namespace {

// How the texts said by speak_heard ended, as they are told; shared with
// the tellers handed out, which may be told after the test has gone on.
class Ends {
 public:
  std::function<void(speech::Ended)> teller() {
    return [state = state_](speech::Ended how) {
      {
        std::lock_guard lock(state->mutex);
        state->told.push_back(how);
      }
      state->cv.notify_all();
    };
  }
  // Waits until `n` have been told; all told so far.
  std::vector<speech::Ended> wait(std::size_t n, std::chrono::milliseconds timeout = test_support::kWaitLimit) {
    std::unique_lock lock(state_->mutex);
    state_->cv.wait_for(lock, timeout, [&] { return state_->told.size() >= n; });
    return state_->told;
  }
  std::vector<speech::Ended> now() { return wait(0, std::chrono::milliseconds(0)); }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<speech::Ended> told;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace

// The recording backend records a text said by speak_heard as an outcome
// without details, and tells its end: at once, or, held, when a silence
// cuts it, when the test says it was spoken, or as lost when the backend
// is switched off.
TEST_F(Speech, TheRecorderTellsHowATextThatMustBeHeardEnded) {
  using speech::Ended;
  struct Case {
    const char* name;
    bool hold;
    std::function<void()> then;
    std::vector<Ended> told;
  } cases[] = {
      {"not held", false, [] {}, {Ended::spoken}},
      {"held, then cut by a silence", true, [] { speech::silence(); }, {Ended::cut}},
      {"held, then spoken", true, [] { speech::end_recorded_for_tests(); }, {Ended::spoken}},
      {"held, then switched off", true, [] { speech::select("off"); }, {Ended::lost}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dir = testing_support::make_temp_dir("speech-heard");
    const std::string file = (dir / "spoken").string();
    speech::hold_recorded_ends_for_tests(c.hold);
    speech::select("record:" + file);
    Ends ends;
    speech::speak_heard("What you type cannot be kept on disk: it is full. Free some space.", ends.teller());
    if (c.hold) {
      EXPECT_TRUE(ends.now().empty()) << "told before it ended";
    }
    c.then();
    EXPECT_EQ(ends.wait(c.told.size()), c.told);
    // Told once: nothing after it tells it again.
    speech::silence();
    speech::end_recorded_for_tests();
    EXPECT_EQ(ends.now(), c.told);
    auto said = speech::read_recording(file);
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said[0].text, "What you type cannot be kept on disk: it is full. Free some space.");
    EXPECT_EQ(said[0].priority, speech::Priority::message);
    EXPECT_EQ(said[0].details, "") << "said in two parts";
    speech::hold_recorded_ends_for_tests(false);
    speech::select("off");
    std::filesystem::remove_all(dir);
  }
}

// No speech server answers here, one that is not there or one that hangs:
// speaking must neither wait nor fail.
// A process that said nothing ends without starting speech just to wait
// for last words it never said: no thread is left starting as it ends.
// Run in a new process, where no backend is made yet.
TEST_F(Speech, WaitingForLastWordsNeverSaidStartsNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        unsetenv("QUORVA_SPEECH");
        setenv("SPEECHD_ADDRESS", "unix_socket:/nonexistent/speechd.sock", 1);
        auto threads = [] {
          auto tasks = std::filesystem::directory_iterator("/proc/self/task");
          return std::distance(std::filesystem::begin(tasks), std::filesystem::end(tasks));
        };
        const auto before = threads();
        const bool waited = speech::wait_last_words(std::chrono::seconds(5));
        const auto after = threads();
        std::fprintf(stderr, "waited %d, threads %ld then %ld\n", waited, long(before), long(after));
        std::_Exit(waited && after == before ? 0 : 1);
      },
      testing::ExitedWithCode(0), "waited 1");
}

TEST_F(Speech, WithoutAServerSpeakingReturnsAtOnce) {
  for (bool hanging : {false, true}) {
    auto dir = testing_support::make_temp_dir("speechd");
    std::string socket = (dir / "speechd.sock").string();
    std::optional<testing_support::SilentSocket> server;
    if (hanging) {
      server.emplace(socket);
      ASSERT_TRUE(server->listening());
    }
    setenv("SPEECHD_ADDRESS", ("unix_socket:" + socket).c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    speech::select("speechd");
    auto spoken = std::async(std::launch::async, [] {
      for (int i = 0; i < 50; ++i) speech::speak("Hello " + std::to_string(i), i % 2 == 0);
    });
    EXPECT_EQ(spoken.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "the caller waited for the server; hanging: " << hanging;
    // The worker tries to connect meanwhile; the process carries on.
    if (hanging) {
      EXPECT_TRUE(server->wait_accepted(1, std::chrono::seconds(30))) << "the worker never tried";
    }
    speech::speak("still fine");
    if (server) server->close();
    spoken.get();
    speech::select("off");
    std::filesystem::remove_all(dir);
  }
}

namespace {

// A speech server on a unix socket that answers every command, keeps the
// texts it is given, and hangs up on its first client after that client's
// first text, as a restarted server would.
class HangingUpSpeechServer {
 public:
  explicit HangingUpSpeechServer(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 4) != 0)
      throw std::runtime_error("cannot listen on " + path);
    thread_ = std::thread([this] { serve(); });
  }
  ~HangingUpSpeechServer() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }

  // Waits until `n` texts have arrived; returns all received so far.
  std::vector<std::string> wait_for_texts(std::size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, timeout, [&] { return texts_.size() >= n; });
    return texts_;
  }
  int connections() {
    std::lock_guard lock(mutex_);
    return connections_;
  }

 private:
  bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 50) > 0;
  }

  void serve() {
    while (!stop_) {
      if (!readable(fd_)) continue;
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      int number;
      {
        std::lock_guard lock(mutex_);
        number = ++connections_;
      }
      talk(c, number == 1);
      close(c);
    }
  }

  void talk(int c, bool hang_up_after_first) {
    std::string pending, text;
    bool speaking = false;
    auto say = [c](const char* line) { return send(c, line, std::strlen(line), MSG_NOSIGNAL) > 0; };
    while (!stop_) {
      if (!readable(c)) continue;
      char buf[512];
      ssize_t n = read(c, buf, sizeof buf);
      if (n <= 0) return;
      pending.append(buf, static_cast<std::size_t>(n));
      for (std::size_t eol; (eol = pending.find("\r\n")) != std::string::npos;) {
        std::string line = pending.substr(0, eol);
        pending.erase(0, eol + 2);
        if (speaking && line != ".") {
          text += (text.empty() ? "" : "\n") + line;
        } else if (speaking) {
          speaking = false;
          say("225-1\r\n225 OK MESSAGE QUEUED\r\n");
          {
            std::lock_guard lock(mutex_);
            texts_.push_back(text);
          }
          cv_.notify_all();
          text.clear();
          if (hang_up_after_first) return;
        } else if (strcasecmp(line.c_str(), "SPEAK") == 0) {
          speaking = true;
          say("230 OK RECEIVING DATA\r\n");
        } else if (line.find("CLIENT_NAME") != std::string::npos) {
          say("208 OK CLIENT NAME SET\r\n");
        } else {
          say("200 OK\r\n");
        }
      }
    }
  }

  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> texts_;
  int connections_ = 0;
};

// A speech server on a unix socket that serves every client at once and
// keeps each command line it gets with the number of its connection, and
// each text with the connection and the priority it was said at. One made
// `once` takes one client and stops listening at once, its socket left in
// place, so that a later connection is refused; what it does with that
// client is `after`. One told to answer with junk says it on its first
// connections instead of an answer.
class LoggingSpeechServer {
 public:
  struct Said {
    int connection;
    std::string priority;  // as the client last set it, lower case
    std::string text;
    int id = 0;  // the message's number, as the server gave it
    int fd = -1;  // -1 once its connection has ended
  };
  enum class After { serving, hanging_up, hanging_up_after_its_name };
  // What it says on its first `connections` connections instead of the
  // answer to the client's name or to the end of its text; then it hangs
  // up, or answers nothing more until the client does.
  struct Junk {
    std::string said;
    enum class To { its_name, its_text } to;
    bool hangs_up;
    int connections;
  };

  explicit LoggingSpeechServer(const std::string& path, bool once = false, After after = After::serving)
      : once_(once), after_(after) {
    fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 4) != 0)
      throw std::runtime_error("cannot listen on " + path);
    accepting_ = std::thread([this] { accept_all(); });
  }
  ~LoggingSpeechServer() {
    stop_ = true;
    accepting_.join();
    for (auto& t : talking_) t.join();
    if (fd_ >= 0) close(fd_);
  }

  // Before its first client.
  void answer_with(Junk junk) {
    std::lock_guard lock(mutex_);
    junk_ = std::move(junk);
  }

  // Waits until `n` clients have connected; false on time-out.
  bool wait_for_clients(int n, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return clients_ >= n; });
  }

  // Waits until `text` has been said; returns all said so far.
  std::vector<Said> wait_for_text(const std::string& text, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, timeout, [&] {
      return std::any_of(said_.begin(), said_.end(), [&](const Said& s) { return s.text == text; });
    });
    return said_;
  }
  // Waits until `connection` has ended: the client hung up, or the server.
  bool wait_ended(int connection, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return ended_.count(connection) > 0; });
  }
  // Waits until `connection` has sent `line`.
  bool wait_for_line(int connection, const std::string& line, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] {
      return std::any_of(lines_.begin(), lines_.end(), [&](auto& l) { return l.first == connection && l.second == line; });
    });
  }
  // Tells the client that said `text` that it has been spoken, as the
  // server does when that client asked to hear of it.
  bool report_spoken(const std::string& text) { return report(text, "702", "END"); }
  // The same for a text cut off.
  bool report_cut(const std::string& text) { return report(text, "703", "CANCELED"); }
  // Hangs up on the client that said `text`.
  bool hang_up_on(const std::string& text) {
    std::lock_guard lock(mutex_);
    for (const Said& s : said_)
      if (s.text == text) return s.fd >= 0 && shutdown(s.fd, SHUT_RDWR) == 0;
    return false;
  }
  // Waits until it has said its junk `n` times.
  bool wait_junk_said(int n, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return junk_said_ >= n; });
  }
  // The command lines a connection sent, in order (texts as "SPEAK <text>").
  std::vector<std::string> lines_of(int connection) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (auto& [c, line] : lines_)
      if (c == connection) out.push_back(line);
    return out;
  }

 private:
  static bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 50) > 0;
  }
  bool report(const std::string& text, const std::string& code, const std::string& what) {
    std::lock_guard lock(mutex_);
    for (const Said& s : said_) {
      if (s.text != text) continue;
      if (s.fd < 0) return false;
      const std::string event = code + "-" + std::to_string(s.id) + "\r\n" + code + "-" + std::to_string(s.connection) +
                                "\r\n" + code + " " + what + "\r\n";
      return send(s.fd, event.data(), event.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(event.size());
    }
    return false;
  }
  void said_junk(const std::string& junk, int c) {
    send(c, junk.data(), junk.size(), MSG_NOSIGNAL);
    {
      std::lock_guard lock(mutex_);
      ++junk_said_;
    }
    cv_.notify_all();
  }
  void accept_all() {
    int number = 0;
    while (!stop_) {
      if (!readable(fd_)) continue;
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      {
        std::lock_guard lock(mutex_);
        ++clients_;
      }
      cv_.notify_all();
      talking_.emplace_back([this, c, n = ++number] {
        if (after_ != After::hanging_up) talk(c, n);
        // Forgotten before it is closed: once closed, its number may name
        // another socket of the process, which report would write to.
        {
          std::lock_guard lock(mutex_);
          for (Said& s : said_)
            if (s.connection == n) s.fd = -1;
        }
        close(c);
        {
          std::lock_guard lock(mutex_);
          ended_.insert(n);
        }
        cv_.notify_all();
      });
      if (once_) {
        close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  void talk(int c, int number) {
    std::string pending, text, priority = "text";
    bool speaking = false, mute = false;
    auto say = [c](const std::string& line) { return send(c, line.data(), line.size(), MSG_NOSIGNAL) > 0; };
    std::optional<Junk> junk;
    {
      std::lock_guard lock(mutex_);
      if (junk_ && number <= junk_->connections) junk = junk_;
    }
    while (!stop_) {
      if (!readable(c)) continue;
      char buf[512];
      ssize_t n = read(c, buf, sizeof buf);
      if (n <= 0) return;
      pending.append(buf, static_cast<std::size_t>(n));
      for (std::size_t eol; (eol = pending.find("\r\n")) != std::string::npos;) {
        std::string line = pending.substr(0, eol);
        pending.erase(0, eol + 2);
        if (speaking && line != ".") {
          text += (text.empty() ? "" : "\n") + line;
          continue;
        }
        std::string upper = line;
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (speaking) {
          speaking = false;
          if (junk && junk->to == Junk::To::its_text) {
            said_junk(junk->said, c);
            if (junk->hangs_up) return;
            mute = true;
          }
          if (mute) {
            text.clear();
            continue;
          }
          {
            std::lock_guard lock(mutex_);
            const int id = ++messages_;
            const std::string queued = "225-" + std::to_string(id) + "\r\n225 OK MESSAGE QUEUED\r\n";
            say(queued);
            lines_.emplace_back(number, "SPEAK " + text);
            said_.push_back({number, priority, text, id, c});
          }
          cv_.notify_all();
          text.clear();
          continue;
        }
        {
          std::lock_guard lock(mutex_);
          lines_.emplace_back(number, upper);
        }
        cv_.notify_all();
        if (mute) {
          // Says nothing more: the client is to hang up.
        } else if (upper == "SPEAK") {
          speaking = true;
          say("230 OK RECEIVING DATA\r\n");
        } else if (upper.find("CLIENT_NAME") != std::string::npos && junk && junk->to == Junk::To::its_name) {
          said_junk(junk->said, c);
          if (junk->hangs_up) return;
          mute = true;
        } else if (upper.find("CLIENT_NAME") != std::string::npos) {
          say("208 OK CLIENT NAME SET\r\n");
          if (after_ == After::hanging_up_after_its_name) return;
        } else if (upper.rfind("SET SELF PRIORITY ", 0) == 0) {
          priority = line.substr(18);
          for (char& ch : priority) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
          say("202 OK PRIORITY SET\r\n");
        } else {
          say("200 OK\r\n");
        }
      }
    }
  }

  int fd_ = -1;
  const bool once_;
  const After after_;
  int clients_ = 0;
  std::atomic<bool> stop_{false};
  std::thread accepting_;
  std::vector<std::thread> talking_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::pair<int, std::string>> lines_;
  std::vector<Said> said_;
  int messages_ = 0, junk_said_ = 0;
  std::set<int> ended_;
  std::optional<Junk> junk_;
};

}  // namespace

// What is said at message priority (the outcome of an action) reaches the
// server as such, and the plain speech that follows at once, which cancels
// what this program said before, never cancels it: the screen reader's
// focus speech waits for it and the next words cannot cut it off.
TEST_F(Speech, MessagePrioritySpeechIsNeverCancelledByTheSpeechAfterIt) {
  auto dir = testing_support::make_temp_dir("speechd-priority");
  std::string sock = (dir / "speechd.sock").string();
  LoggingSpeechServer server(sock);
  setenv("SPEECHD_ADDRESS", ("unix_socket:" + sock).c_str(), 1);
  speech::select("speechd");
  speech::speak("Loading the post.");
  speech::speak("Approved successfully.", true, speech::Priority::message);
  speech::speak("Actions. table", true);
  speech::speak("Ban author.", true);
  server.wait_for_text("Ban author.", test_support::kWaitLimit);
  // The outcome goes on a connection of its own, which may reach the
  // server after the plain speech does.
  auto said = server.wait_for_text("Approved successfully.", test_support::kWaitLimit);
  speech::select("off");
  // The outcome arrives whatever came after it: an interrupting text drops
  // only plain texts still queued.
  std::vector<std::string> texts;
  std::vector<std::string> plain_texts;
  for (auto& s : said) {
    texts.push_back(s.text);
    // Only this test's own: a text of the test before may still be on its way.
    if (s.priority == "text" && (s.text == "Loading the post." || s.text == "Actions. table" || s.text == "Ban author."))
      plain_texts.push_back(s.text);
  }
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Approved successfully."), 1);
  ASSERT_FALSE(plain_texts.empty()) << "no plain speech reached the server";
  EXPECT_EQ(plain_texts.back(), "Ban author.");
  auto outcome = std::find_if(said.begin(), said.end(), [](auto& s) { return s.text == "Approved successfully."; });
  ASSERT_NE(outcome, said.end());
  EXPECT_EQ(outcome->priority, "message");
  for (auto& s : said)
    if (s.text != "Approved successfully.") {
      EXPECT_EQ(s.priority, "text") << s.text;
      EXPECT_NE(s.connection, outcome->connection) << s.text;
    }
  // Nothing cancels the connection the outcome was said on.
  for (const std::string& line : server.lines_of(outcome->connection))
    EXPECT_EQ(line.rfind("CANCEL", 0), std::string::npos) << line;
  // The plain speech after it still cancels this program's plain speech.
  auto last_plain = std::find_if(said.rbegin(), said.rend(), [](auto& s) { return s.text == "Ban author."; });
  auto plain = server.lines_of(last_plain->connection);
  EXPECT_GE(std::count_if(plain.begin(), plain.end(), [](auto& l) { return l.rfind("CANCEL", 0) == 0; }), 1);
  std::filesystem::remove_all(dir);
}

// An outcome reaches the server as its first sentence at message priority
// (the screen reader's own, so its speech meanwhile waits) and its details
// after it at text priority. The user's next key cancels both, so the
// screen reader's words for that key follow at once; an outcome told after
// that key is left whole; a key with nothing of this program's sounding
// asks the server nothing.
TEST_F(Speech, TheNextKeyCutsOffAWholeOutcomeAndLeavesOneToldAfterIt) {
  auto dir = testing_support::make_temp_dir("speechd-outcome");
  std::string sock = (dir / "speechd.sock").string();
  LoggingSpeechServer server(sock);
  setenv("SPEECHD_ADDRESS", ("unix_socket:" + sock).c_str(), 1);
  speech::select("speechd");
  speech::speak_outcome("I could not find that person.", "Extra information: Not found.");
  server.wait_for_text("I could not find that person.", test_support::kWaitLimit);
  auto said = server.wait_for_text("Extra information: Not found.", test_support::kWaitLimit);
  auto find = [&](const std::string& text) {
    return std::find_if(said.begin(), said.end(), [&](auto& s) { return s.text == text; });
  };
  auto first = find("I could not find that person.");
  auto details = find("Extra information: Not found.");
  ASSERT_NE(first, said.end());
  ASSERT_NE(details, said.end());
  EXPECT_EQ(first->priority, "message");
  EXPECT_EQ(details->priority, "text");
  EXPECT_NE(first->connection, details->connection);
  const int lasting = first->connection, plain = details->connection;
  // What each connection sent, texts and cancels only, in order.
  auto speech_of = [&](int connection) {
    std::vector<std::string> out;
    for (auto& l : server.lines_of(connection))
      if (l.rfind("SPEAK ", 0) == 0) out.push_back(l.substr(6));
      else if (l.rfind("CANCEL", 0) == 0) out.push_back("CANCEL");
    return out;
  };
  auto plain_before = speech_of(plain);
  speech::silence();                                   // the next key
  speech::speak_outcome("Approved successfully.", "");  // an answer that came after it
  server.wait_for_text("Approved successfully.", test_support::kWaitLimit);
  speech::silence();                                   // another key
  speech::silence();                                   // and one more, with nothing left sounding
  // A marker the worker reaches after all of that: it takes them in order.
  speech::speak("Mark.", false, speech::Priority::message);
  server.wait_for_text("Mark.", test_support::kWaitLimit);
  speech::select("off");
  EXPECT_EQ(speech_of(lasting), (std::vector<std::string>{"I could not find that person.", "CANCEL",
                                                          "Approved successfully.", "CANCEL", "Mark."}))
      << "the first key left the first sentence sounding, or a key cut off what came after it";
  auto plain_after = speech_of(plain);
  ASSERT_GE(plain_after.size(), plain_before.size());
  EXPECT_EQ(std::vector<std::string>(plain_after.begin() + plain_before.size(), plain_after.end()),
            std::vector<std::string>{"CANCEL"})
      << "the details went on after the key";
  std::filesystem::remove_all(dir);
}

// A server that restarts between two texts: the second text is said on a
// new connection, not dropped, and the program lives on.
TEST_F(Speech, AServerThatHungUpIsReconnectedAndTheTextSaid) {
  auto dir = testing_support::make_temp_dir("speechd-restart");
  std::string sock = (dir / "speechd.sock").string();
  HangingUpSpeechServer server(sock);
  setenv("SPEECHD_ADDRESS", ("unix_socket:" + sock).c_str(), 1);
  speech::select("speechd");
  speech::speak("one", false);
  ASSERT_EQ(server.wait_for_texts(1, test_support::kWaitLimit).size(), 1u);
  speech::speak("two", false);
  auto texts = server.wait_for_texts(2, test_support::kWaitLimit);
  EXPECT_EQ(texts, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(server.connections(), 2);
  speech::select("off");
  std::filesystem::remove_all(dir);
}

// The last words of the process cut off what this program said before (the
// promise they replace), go at important priority on a connection that
// asks to hear when they have been spoken, and the wait for them ends when
// the server reports them spoken, not before.
TEST_F(Speech, TheLastWordsCutOffWhatCameBeforeAndAreWaitedForUntilSpoken) {
  auto dir = testing_support::make_temp_dir("speechd-last-words");
  std::string sock = (dir / "speechd.sock").string();
  LoggingSpeechServer server(sock);
  setenv("SPEECHD_ADDRESS", ("unix_socket:" + sock).c_str(), 1);
  speech::select("speechd");
  const std::string promise = "I've copied what you wrote to your clipboard.";
  const std::string last = "What you wrote is in unsent.txt.";
  speech::speak_outcome(promise, "");
  auto said = server.wait_for_text(promise, test_support::kWaitLimit);
  auto find = [&](const std::string& text) {
    return std::find_if(said.begin(), said.end(), [&](auto& s) { return s.text == text; });
  };
  ASSERT_NE(find(promise), said.end());
  const int promised_on = find(promise)->connection;
  speech::say_last_words(last);
  said = server.wait_for_text(last, test_support::kWaitLimit);
  ASSERT_NE(find(last), said.end()) << "the last words never reached the server";
  const int last_on = find(last)->connection;
  EXPECT_EQ(find(last)->priority, "important");
  EXPECT_NE(last_on, promised_on);
  EXPECT_TRUE(server.wait_for_line(promised_on, "CANCEL SELF", test_support::kWaitLimit))
      << "the promise went on under the last words";
  auto lines = server.lines_of(last_on);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "SET SELF NOTIFICATION END ON"), lines.end());
  EXPECT_FALSE(speech::wait_last_words(std::chrono::milliseconds(200)))
      << "the words were taken as spoken before the server said so";
  ASSERT_TRUE(server.report_spoken(last));
  EXPECT_TRUE(speech::wait_last_words(test_support::kWaitLimit));
  speech::select("off");
  std::filesystem::remove_all(dir);
}

// A text said by speak_heard goes whole, at message priority, on the
// outcomes' connection, which asks the server to report each text's end.
// The report passes the door to the program and never reaches the library
// (the next text is said as ever), and how the text ended is told once:
// spoken or cut off as the server reports, lost when its connection breaks
// first.
TEST_F(Speech, ATextThatMustBeHeardIsToldHowItEndedAsTheServerReports) {
  using speech::Ended;
  enum class Then { spoken, cut_by_a_key, hung_up };
  struct Case {
    const char* name;
    Then then;
    Ended told;
  } cases[] = {
      {"the server reports it spoken", Then::spoken, Ended::spoken},
      {"a key cuts it off and the server reports it cut", Then::cut_by_a_key, Ended::cut},
      {"the server hangs up before it ends", Then::hung_up, Ended::lost},
  };
  const std::string text = "What you type cannot be kept on disk: it is full. Free some space in the accounts folder.";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dir = testing_support::make_temp_dir("speechd-heard");
    std::string sock = (dir / "speechd.sock").string();
    LoggingSpeechServer server(sock);
    setenv("SPEECHD_ADDRESS", ("unix_socket:" + sock).c_str(), 1);
    speech::select("speechd");
    Ends ends;
    speech::speak_heard(text, ends.teller());
    auto said = server.wait_for_text(text, test_support::kWaitLimit);
    auto find = [&](const std::string& t) {
      return std::find_if(said.begin(), said.end(), [&](auto& s) { return s.text == t; });
    };
    ASSERT_NE(find(text), said.end()) << "never said";
    const int connection = find(text)->connection;
    EXPECT_EQ(find(text)->priority, "message");
    auto lines = server.lines_of(connection);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "SET SELF NOTIFICATION END ON"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "SET SELF NOTIFICATION CANCEL ON"), lines.end());
    EXPECT_TRUE(ends.now().empty()) << "told before the server said";
    switch (c.then) {
      case Then::spoken:
        ASSERT_TRUE(server.report_spoken(text));
        break;
      case Then::cut_by_a_key:
        speech::silence();
        ASSERT_TRUE(server.wait_for_line(connection, "CANCEL SELF", test_support::kWaitLimit));
        ASSERT_TRUE(server.report_cut(text));
        break;
      case Then::hung_up:
        ASSERT_TRUE(server.hang_up_on(text));
        break;
    }
    EXPECT_EQ(ends.wait(1), std::vector<Ended>{c.told});
    speech::speak_outcome("Next.", "");
    said = server.wait_for_text("Next.", test_support::kWaitLimit);
    ASSERT_NE(find("Next."), said.end()) << "the report reached the library";
    if (c.then != Then::hung_up) {
      EXPECT_EQ(find("Next.")->connection, connection);
    }
    speech::select("off");
    EXPECT_EQ(ends.now().size(), 1u) << "told more than once";
    std::filesystem::remove_all(dir);
  }
}

namespace {

// The journal's warning said through the backend in use, on a clock the
// test moves: its pauses and its bound come when the test puts the clock
// past them, and how a saying ended comes back from the speech layer's
// thread to the test's, as the program hands it to its UI thread.
class WarningOnSpeech {
 public:
  using Clock = StandingWarning::Clock;
  static constexpr const char* kWords =
      "What you type cannot be kept on disk: another program removed or replaced its file.";
  static constexpr const char* kKeptAgain = "What you type is kept on disk again.";

  void stand() { warning_.stand(kWords); }
  void over() { warning_.over(kKeptAgain); }
  void key() { warning_.key(); }
  // Waits until `n` sayings have ended, and hands their ends over.
  bool wait_ended(std::size_t n) {
    {
      std::unique_lock lock(state_->mutex);
      if (!state_->cv.wait_for(lock, test_support::kWaitLimit, [&] { return state_->ended.size() >= n; }))
        return false;
    }
    hand_over();
    return true;
  }
  // Puts the clock forward by `ms`, with what came due meanwhile.
  void wait_ms(long ms) {
    hand_over();
    const auto until = now_ + std::chrono::milliseconds(ms);
    while (pause_ && *pause_ <= until) {
      now_ = *pause_;
      pause_.reset();
      warning_.paused();
    }
    now_ = until;
  }
  int sayings() const { return sayings_; }
  const std::vector<std::string>& told() const { return told_; }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::pair<std::uint64_t, speech::Ended>> ended;
    std::size_t handed = 0;
  };
  void hand_over() {
    std::vector<std::pair<std::uint64_t, speech::Ended>> ended;
    {
      std::lock_guard lock(state_->mutex);
      ended.assign(state_->ended.begin() + static_cast<std::ptrdiff_t>(state_->handed), state_->ended.end());
      state_->handed = state_->ended.size();
    }
    for (auto [saying, how] : ended) warning_.ended(saying, how);
  }

  std::shared_ptr<State> state_ = std::make_shared<State>();
  Clock::time_point now_ = Clock::now();
  std::optional<Clock::time_point> pause_;
  int sayings_ = 0;
  std::vector<std::string> told_;
  StandingWarning warning_{{
      .now = [this] { return now_; },
      .say =
          [this](const std::string& words, std::uint64_t saying) {
            ++sayings_;
            speech::speak_heard(words, [state = state_, saying](speech::Ended how) {
              {
                std::lock_guard lock(state->mutex);
                state->ended.emplace_back(saying, how);
              }
              state->cv.notify_all();
            });
          },
      .tell =
          [this](const std::string& words) {
            told_.push_back(words);
            speech::speak_outcome(words, "");
          },
      .show = [](const std::string&) {},
      .pause_in =
          [this](std::optional<std::chrono::milliseconds> in) {
            pause_.reset();
            if (in) pause_ = now_ + *in;
          },
  }};
};

}  // namespace

// The journal's warning through the speech server's backend. A server that
// takes the warning, as it asked to hear of its end, and never reports it:
// "What you type is kept on disk again." is not said before the warning's
// bound, and reaches the server once the bound has passed, once. No server
// at all: the warning is said once, and never again, whatever keys and
// pauses come for many minutes; the news once it is over.
TEST_F(Speech, TheWarningsSayingEndsAtItsBoundAndWithoutAServerIsNotSaidAgain) {
  const long bound = speech::longest_saying(WarningOnSpeech::kWords).count();
  {
    SCOPED_TRACE("a server that never reports the end");
    auto dir = testing_support::make_temp_dir("speechd-unreported");
    std::string sock = (dir / "speechd.sock").string();
    LoggingSpeechServer server(sock);
    setenv("SPEECHD_ADDRESS", ("unix_socket:" + sock).c_str(), 1);
    speech::select("speechd");
    WarningOnSpeech warning;
    warning.stand();
    auto said = server.wait_for_text(WarningOnSpeech::kWords, test_support::kWaitLimit);
    auto find = [&](const std::string& t) {
      return std::find_if(said.begin(), said.end(), [&](auto& s) { return s.text == t; });
    };
    ASSERT_NE(find(WarningOnSpeech::kWords), said.end()) << "never said";
    const auto lines = server.lines_of(find(WarningOnSpeech::kWords)->connection);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "SET SELF NOTIFICATION END ON"), lines.end());
    warning.over();
    warning.wait_ms(bound - 1);
    EXPECT_EQ(warning.told(), std::vector<std::string>{}) << "told before the bound";
    warning.wait_ms(1);
    EXPECT_EQ(warning.told(), std::vector<std::string>{WarningOnSpeech::kKeptAgain});
    said = server.wait_for_text(WarningOnSpeech::kKeptAgain, test_support::kWaitLimit);
    ASSERT_NE(find(WarningOnSpeech::kKeptAgain), said.end()) << "the news never reached the server";
    // Its end reported at last: nothing more.
    ASSERT_TRUE(server.report_spoken(WarningOnSpeech::kWords));
    warning.wait_ms(600000);
    EXPECT_EQ(warning.told().size(), 1u);
    EXPECT_EQ(warning.sayings(), 1);
    speech::select("off");
    std::filesystem::remove_all(dir);
  }
  {
    SCOPED_TRACE("no server");
    auto dir = testing_support::make_temp_dir("speechd-none");
    // Under a file, where no server started for it can listen either.
    std::ofstream(dir / "a-file") << "not a folder";
    setenv("SPEECHD_ADDRESS", ("unix_socket:" + (dir / "a-file" / "speechd.sock").string()).c_str(), 1);
    speech::select("speechd");
    WarningOnSpeech warning;
    warning.stand();
    ASSERT_TRUE(warning.wait_ended(1)) << "the saying no server took never ended";
    for (int minute = 0; minute < 10; ++minute) {
      warning.key();
      warning.wait_ms(1000);
      warning.key();
      warning.wait_ms(60000);
    }
    EXPECT_EQ(warning.sayings(), 1) << "said again with no server to hear it";
    warning.over();
    EXPECT_EQ(warning.told(), std::vector<std::string>{WarningOnSpeech::kKeptAgain});
    speech::select("off");
    std::filesystem::remove_all(dir);
  }
}

// Whether a folder of this process's speech doors is in any folder it may
// be made in now.
bool doors_left() {
  const std::string prefix = "quorva-speech-" + std::to_string(getpid()) + "-";
  std::vector<std::filesystem::path> folders = {g_get_tmp_dir(), "/tmp"};
  for (const char* name : {"TMPDIR", "XDG_RUNTIME_DIR"})
    if (const char* folder = std::getenv(name)) folders.emplace_back(folder);
  for (const std::filesystem::path& folder : folders) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
      if (entry.path().filename().string().rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// Waits until no folder of this process's speech doors is left; false on
// time-out.
bool doors_gone() {
  for (auto until = std::chrono::steady_clock::now() + test_support::kWaitLimit; doors_left();) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Whatever a server does with a connection it took, and however it then
// refuses the next (it stops listening, its socket left in place): the
// program connects to it once for each connection it keeps, so it is heard
// on the one it took when the server serves it, and otherwise carries on
// and is heard by the next server at that address.
TEST_F(Speech, AServerThatTakesOneConnectionAndRefusesTheNextHearsTheProgramOnIt) {
  using After = LoggingSpeechServer::After;
  struct Case {
    const char* name;
    After after;
  } cases[] = {
      {"it serves it", After::serving},
      {"it hangs up at once", After::hanging_up},
      {"it hangs up after the client's name", After::hanging_up_after_its_name},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dir = testing_support::make_temp_dir("speechd-once");
    std::string sock = (dir / "speechd.sock").string();
    setenv("SPEECHD_ADDRESS", ("unix_socket:" + sock).c_str(), 1);
    {
      LoggingSpeechServer first(sock, true, c.after);
      speech::select("speechd");
      speech::speak("Hello.");
      if (c.after == After::serving) {
        auto said = first.wait_for_text("Hello.", test_support::kWaitLimit);
        EXPECT_TRUE(std::any_of(said.begin(), said.end(), [](auto& s) { return s.text == "Hello."; }))
            << "the program connected again, and was refused";
        EXPECT_TRUE(doors_gone()) << "the library's door was left behind";
        speech::select("off");
        std::filesystem::remove_all(dir);
        continue;
      }
      ASSERT_TRUE(first.wait_for_clients(1, test_support::kWaitLimit)) << "the program never connected";
    }
    // The next server at that address hears what is said once the program
    // tries again.
    std::filesystem::remove(sock);
    LoggingSpeechServer next(sock);
    bool heard = false;
    for (auto until = std::chrono::steady_clock::now() + test_support::kWaitLimit;
         !heard && std::chrono::steady_clock::now() < until;) {
      speech::speak("Again.");
      auto said = next.wait_for_text("Again.", std::chrono::milliseconds(500));
      heard = std::any_of(said.begin(), said.end(), [](auto& s) { return s.text == "Again."; });
    }
    EXPECT_TRUE(heard);
    EXPECT_TRUE(doors_gone()) << "the library's door was left behind";
    speech::select("off");
    std::filesystem::remove_all(dir);
  }
}

// The last words' connection goes through a door like the others, so a
// server that takes it and hangs up, or refuses it, costs only the words:
// the wait for them ends as soon as they are lost, with false, and no door
// is left behind. (The library's own connect, refused, would lose the text
// of why, which the leak checker reports.)
TEST_F(Speech, LastWordsThatNoServerKeepsAreLostAtOnce) {
  using After = LoggingSpeechServer::After;
  struct Case {
    const char* name;
    After after;
    bool refused;  // the server took the program's speech first and stopped listening
  } cases[] = {
      {"it takes them and hangs up at once", After::hanging_up, false},
      {"it takes them and hangs up after the client's name", After::hanging_up_after_its_name, false},
      {"it refuses them", After::serving, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dir = testing_support::make_temp_dir("speechd-lost-words");
    std::string sock = (dir / "speechd.sock").string();
    setenv("SPEECHD_ADDRESS", ("unix_socket:" + sock).c_str(), 1);
    LoggingSpeechServer server(sock, true, c.after);
    speech::select("speechd");
    if (c.refused) {
      speech::speak("Hello.");
      auto said = server.wait_for_text("Hello.", test_support::kWaitLimit);
      ASSERT_TRUE(std::any_of(said.begin(), said.end(), [](auto& s) { return s.text == "Hello."; }));
    }
    speech::say_last_words("What you wrote is in unsent.txt.");
    ASSERT_TRUE(server.wait_for_clients(1, test_support::kWaitLimit)) << "the program never connected";
    // Far longer than a test runs: the wait must end because the words
    // were lost, not because its time ran out.
    auto waited = std::async(std::launch::async, [] { return speech::wait_last_words(std::chrono::hours(24)); });
    const bool ended = waited.wait_for(test_support::kWaitLimit) == std::future_status::ready;
    if (!ended) speech::select("off");  // which ends it
    EXPECT_TRUE(ended) << "the wait went on for words no server had";
    EXPECT_FALSE(waited.get()) << "lost words were taken as spoken";
    speech::select("off");
    EXPECT_FALSE(doors_left()) << "the last words' door was left behind";
    std::filesystem::remove_all(dir);
  }
}

// A server that says what the protocol does not allow, on the program's
// first connection and on the one it makes again at once: the program
// hangs up on it as on a server that hung up, never waits on it, never
// ends or crashes (the speech library, handed such a reply, ends the
// process or reads past the reply's end), logs it once, says its next
// outcome through a new connection, where the server then behaves, and
// switched off, ends as ever.
TEST_F(Speech, WhatAServerSaysThatTheProtocolDoesNotAllowIsHungUpOn) {
  using To = LoggingSpeechServer::Junk::To;
  struct Case {
    const char* name;
    std::string said;
    To to;
    bool hangs_up;
    int logged;  // lines that say the server was not understood
  } cases[] = {
      {"junk lines", "Hello there\r\nhow are you\r\n", To::its_name, false, 1},
      {"one empty line", "\r\n", To::its_name, false, 1},
      {"a line without a code", "OK MESSAGE QUEUED\r\n", To::its_text, false, 1},
      {"a code of no group the protocol has", "042 OK CLIENT NAME SET\r\n", To::its_name, false, 1},
      {"a code without its '-' or ' '", "225\r\n", To::its_text, false, 1},
      {"a line ended without its CR", "208 OK CLIENT NAME SET\n", To::its_name, false, 1},
      {"an event on a connection that asked for none", "702-1\r\n702-1\r\n702 END\r\n", To::its_name, false, 1},
      {"a line longer than any reply", "208-" + std::string(8192, 'x') + "\r\n208 OK\r\n", To::its_name, false, 1},
      // A server that hangs up mid-line hung up: nothing to tell.
      {"a reply cut mid-line", "225-1\r\n225 OK MESS", To::its_text, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dir = testing_support::make_temp_dir("speechd-junk");
    std::string sock = (dir / "speechd.sock").string();
    setenv("SPEECHD_ADDRESS", ("unix_socket:" + sock).c_str(), 1);
    LoggingSpeechServer server(sock);
    server.answer_with({c.said, c.to, c.hangs_up, 2});
    LogLines log;
    speech::select("speechd");
    speech::speak("Loading the post.");
    EXPECT_TRUE(server.wait_ended(1, test_support::kWaitLimit)) << "the program still waits on the first connection";
    EXPECT_TRUE(server.wait_ended(2, test_support::kWaitLimit)) << "the program still waits on the second connection";
    speech::speak_outcome("Approved successfully.", "");
    auto said = server.wait_for_text("Approved successfully.", test_support::kWaitLimit);
    auto outcome = std::find_if(said.begin(), said.end(), [](auto& s) { return s.text == "Approved successfully."; });
    ASSERT_NE(outcome, said.end()) << "the program said nothing after it";
    EXPECT_GT(outcome->connection, 2) << "said where the server spoke junk";
    auto off = std::async(std::launch::async, [] { speech::select("off"); });
    EXPECT_EQ(off.wait_for(test_support::kWaitLimit), std::future_status::ready) << "switching off did not end";
    off.get();
    EXPECT_EQ(log.count("the speech server said something this program does not understand"), c.logged);
    EXPECT_FALSE(doors_left()) << "a door was left behind";
    std::filesystem::remove_all(dir);
  }
}

// A server that begins a reply and stops half-way (a lone CR, or the first
// line of a reply of two, and then nothing) on one connection, while it
// serves every other: the door closes that connection a few seconds after
// the reply's first byte, as if the server had hung up, so the library,
// which would wait for the rest for good, goes on. The program says its
// next outcome through a new connection, logs the stall once, and its last
// words are said and reported spoken.
TEST_F(Speech, AReplyThatStopsHalfWayIsHungUpOnAndSpeechGoesOn) {
  using To = LoggingSpeechServer::Junk::To;
  struct Case {
    const char* name;
    std::string said;
    To to;
  } cases[] = {
      {"a lone CR for the client's name", "\r", To::its_name},
      {"a lone CR for a text", "\r", To::its_text},
      {"the first line of a reply for a text", "225-1\r\n", To::its_text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dir = testing_support::make_temp_dir("speechd-stall");
    std::string sock = (dir / "speechd.sock").string();
    setenv("SPEECHD_ADDRESS", ("unix_socket:" + sock).c_str(), 1);
    LoggingSpeechServer server(sock);
    server.answer_with({c.said, c.to, false, 1});
    LogLines log;
    speech::select("speechd");
    speech::speak("Loading the post.");
    ASSERT_TRUE(server.wait_junk_said(1, test_support::kWaitLimit)) << "the server never stalled";
    EXPECT_TRUE(server.wait_ended(1, test_support::kWaitLimit)) << "the program still waits on the stalled reply";
    speech::speak_outcome("Approved successfully.", "");
    auto said = server.wait_for_text("Approved successfully.", test_support::kWaitLimit);
    auto find = [&](const std::string& t) {
      return std::find_if(said.begin(), said.end(), [&](auto& s) { return s.text == t; });
    };
    ASSERT_NE(find("Approved successfully."), said.end()) << "the program said nothing after the stall";
    EXPECT_GT(find("Approved successfully.")->connection, 1);
    const std::string last = "What you wrote is in unsent.txt.";
    speech::say_last_words(last);
    said = server.wait_for_text(last, test_support::kWaitLimit);
    ASSERT_NE(find(last), said.end()) << "the last words never reached the server";
    ASSERT_TRUE(server.report_spoken(last));
    EXPECT_TRUE(speech::wait_last_words(test_support::kWaitLimit));
    auto off = std::async(std::launch::async, [] { speech::select("off"); });
    EXPECT_EQ(off.wait_for(test_support::kWaitLimit), std::future_status::ready) << "switching off did not end";
    off.get();
    EXPECT_EQ(log.count("the speech server stopped in the middle of a reply"), 1);
    EXPECT_EQ(log.count("does not understand"), 0);
    EXPECT_FALSE(doors_left()) << "a door was left behind";
    std::filesystem::remove_all(dir);
  }
}

// The last words wait for no other connection: with the program's speech
// held by a reply that stopped half-way (held here for longer than the
// test runs), they are said on a connection of their own and reported
// spoken while the stalled one is still open; switching off ends the stall.
TEST_F(Speech, TheLastWordsNeverWaitForAConnectionWhoseReplyStalled) {
  using To = LoggingSpeechServer::Junk::To;
  speech::reply_limit_for_tests(std::chrono::hours(1));
  auto dir = testing_support::make_temp_dir("speechd-stall-last");
  std::string sock = (dir / "speechd.sock").string();
  setenv("SPEECHD_ADDRESS", ("unix_socket:" + sock).c_str(), 1);
  LoggingSpeechServer server(sock);
  server.answer_with({"\r", To::its_text, false, 1});
  speech::select("speechd");
  speech::speak("Loading the post.");
  ASSERT_TRUE(server.wait_junk_said(1, test_support::kWaitLimit)) << "the server never stalled";
  const std::string last = "What you wrote is in unsent.txt.";
  speech::say_last_words(last);
  auto said = server.wait_for_text(last, test_support::kWaitLimit);
  auto words = std::find_if(said.begin(), said.end(), [&](auto& s) { return s.text == last; });
  ASSERT_NE(words, said.end()) << "the last words waited for the stalled connection";
  EXPECT_GT(words->connection, 1);
  ASSERT_TRUE(server.report_spoken(last));
  EXPECT_TRUE(speech::wait_last_words(test_support::kWaitLimit));
  EXPECT_FALSE(server.wait_ended(1, std::chrono::milliseconds(0))) << "the stall had ended: the test shows nothing";
  auto off = std::async(std::launch::async, [] { speech::select("off"); });
  EXPECT_EQ(off.wait_for(test_support::kWaitLimit), std::future_status::ready) << "switching off did not end";
  off.get();
  EXPECT_TRUE(server.wait_ended(1, test_support::kWaitLimit)) << "the stalled connection was left open";
  std::filesystem::remove_all(dir);
}

namespace {

// A folder this process may make nothing in: one of `dir` it may not write
// to, or, for a process that may write anywhere (root), the kernel's /sys;
// empty when there is none.
std::string unwritable_folder(const std::filesystem::path& dir) {
  const std::filesystem::path locked = dir / "locked";
  std::filesystem::create_directory(locked);
  std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  for (const std::string& place : {locked.string(), std::string("/sys")}) {
    std::string probe = place + "/probe-XXXXXX";
    if (!mkdtemp(probe.data())) return place;
    rmdir(probe.c_str());
  }
  return "";
}

}  // namespace

// The doors are made where the user's private files go: with TMPDIR naming
// no folder, or one this user may not write to, in XDG_RUNTIME_DIR or, with
// that unset too, in /tmp. The program's speech and its last words reach
// the server either way.
TEST_F(Speech, SpeechReachesTheServerWhenTMPDIRIsMissingOrUnwritable) {
  struct Case {
    const char* name;
    bool missing;         // else unwritable
    bool runtime_folder;  // XDG_RUNTIME_DIR names a folder of the user's, else it is unset
  } cases[] = {
      {"TMPDIR names no folder", true, false},
      {"TMPDIR is a folder this user may not write to", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dir = testing_support::make_temp_dir("speechd-tmpdir");
    std::string sock = (dir / "speechd.sock").string();
    const std::string tmpdir = c.missing ? (dir / "gone").string() : unwritable_folder(dir);
    ASSERT_FALSE(tmpdir.empty()) << "no folder here that this process may not write to";
    std::filesystem::create_directory(dir / "runtime");
    std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);
    {
      KeptEnvironment kept({"TMPDIR", "XDG_RUNTIME_DIR"});
      setenv("TMPDIR", tmpdir.c_str(), 1);
      if (c.runtime_folder)
        setenv("XDG_RUNTIME_DIR", (dir / "runtime").c_str(), 1);
      else
        unsetenv("XDG_RUNTIME_DIR");
      setenv("SPEECHD_ADDRESS", ("unix_socket:" + sock).c_str(), 1);
      LoggingSpeechServer server(sock);
      speech::select("speechd");
      speech::speak("Logging in.");
      auto said = server.wait_for_text("Logging in.", test_support::kWaitLimit);
      EXPECT_TRUE(std::any_of(said.begin(), said.end(), [](auto& s) { return s.text == "Logging in."; }))
          << "the program was mute";
      const std::string last = "What you wrote is in unsent.txt.";
      speech::say_last_words(last);
      said = server.wait_for_text(last, test_support::kWaitLimit);
      ASSERT_TRUE(std::any_of(said.begin(), said.end(), [&](auto& s) { return s.text == last; }))
          << "the last words never reached the server";
      ASSERT_TRUE(server.report_spoken(last));
      EXPECT_TRUE(speech::wait_last_words(test_support::kWaitLimit)) << "the report that they were spoken was lost";
      speech::select("off");
      EXPECT_FALSE(doors_left()) << "a door was left behind";
    }
    std::filesystem::remove_all(dir);
  }
}

// The names made in `folder` while it is watched.
class MadeIn {
 public:
  explicit MadeIn(const std::string& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_CREATE);
  }
  ~MadeIn() {
    if (fd_ >= 0) close(fd_);
  }
  bool watching() const { return fd_ >= 0; }
  std::vector<std::string> names() {
    alignas(inotify_event) char buf[4096];
    for (ssize_t n; (n = read(fd_, buf, sizeof buf)) > 0;)
      for (char* at = buf; at < buf + n;) {
        auto* e = reinterpret_cast<inotify_event*>(at);
        if (e->len > 0) names_.emplace_back(e->name);
        at += sizeof(inotify_event) + e->len;
      }
    return names_;
  }

 private:
  int fd_;
  std::vector<std::string> names_;
};

// The doors are made only in a folder no other user may change: a TMPDIR
// that another user owns (who may rename what is in it), or that other
// users may write to without the sticky bit, or that lies in such a
// folder, is passed over for XDG_RUNTIME_DIR, and the log says so once
// however many connections are made; a folder of this user's, or one
// others may write to with the sticky bit (as /tmp), takes them. Speech
// and the last words reach the server either way. Another user's folders
// are made with chown, as root.
TEST_F(Speech, TheDoorsAreMadeOnlyInAFolderNoOtherUserMayChange) {
  constexpr uid_t kOther = 65534;
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, mode_t>> made;  // folders under the case's own, in order: name, mode
    bool theirs;    // the first one made belongs to another user
    bool taken;     // the doors are made in the last one
  } cases[] = {
      {"another user's folder that everyone may write to, not sticky", {{"theirs", 0777}}, true, false},
      {"another user's folder that everyone may write to, sticky", {{"theirs", 01777}}, true, false},
      {"another user's folder, only theirs to write to", {{"theirs", 0755}}, true, false},
      {"a folder of this user's inside another user's that everyone may write to",
       {{"theirs", 0777}, {"mine", 0700}},
       true,
       false},
      {"this user's folder that everyone may write to, not sticky", {{"shared", 0777}}, false, false},
      {"this user's folder that everyone may write to, sticky", {{"shared", 01777}}, false, true},
      {"this user's own folder", {{"mine", 0700}}, false, true},
  };
  std::vector<std::string> skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.theirs && geteuid() != 0) {
      skipped.push_back(c.name);
      continue;
    }
    auto dir = testing_support::make_temp_dir("speechd-door-folder");
    std::string sock = (dir / "speechd.sock").string();
    std::filesystem::path tmpdir = dir;
    for (const auto& [name, mode] : c.made) {
      tmpdir /= name;
      ASSERT_EQ(mkdir(tmpdir.c_str(), 0700), 0) << std::strerror(errno);
      ASSERT_EQ(chmod(tmpdir.c_str(), mode), 0);
    }
    if (c.theirs) {
      ASSERT_EQ(chown((dir / c.made.front().first).c_str(), kOther, kOther), 0) << std::strerror(errno);
    }
    std::filesystem::create_directory(dir / "runtime");
    std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);
    {
      KeptEnvironment kept({"TMPDIR", "XDG_RUNTIME_DIR"});
      setenv("TMPDIR", tmpdir.c_str(), 1);
      setenv("XDG_RUNTIME_DIR", (dir / "runtime").c_str(), 1);
      setenv("SPEECHD_ADDRESS", ("unix_socket:" + sock).c_str(), 1);
      MadeIn made(tmpdir.string());
      ASSERT_TRUE(made.watching());
      LoggingSpeechServer server(sock);
      LogLines log;
      speech::select("speechd");
      speech::speak("Logging in.");
      auto said = server.wait_for_text("Logging in.", test_support::kWaitLimit);
      auto find = [&](const std::string& t) {
        return std::find_if(said.begin(), said.end(), [&](auto& s) { return s.text == t; });
      };
      EXPECT_NE(find("Logging in."), said.end()) << "the program was mute";
      speech::speak_outcome("Approved successfully.", "");
      said = server.wait_for_text("Approved successfully.", test_support::kWaitLimit);
      EXPECT_NE(find("Approved successfully."), said.end()) << "the program was mute";
      const std::string last = "What you wrote is in unsent.txt.";
      speech::say_last_words(last);
      said = server.wait_for_text(last, test_support::kWaitLimit);
      ASSERT_NE(find(last), said.end()) << "the last words never reached the server";
      ASSERT_TRUE(server.report_spoken(last));
      EXPECT_TRUE(speech::wait_last_words(test_support::kWaitLimit));
      speech::select("off");
      const std::vector<std::string> names = made.names();
      const auto doors = std::count_if(names.begin(), names.end(),
                                       [](const std::string& n) { return n.rfind("quorva-speech-", 0) == 0; });
      if (c.taken) {
        EXPECT_GT(doors, 0) << "no door made there";
        EXPECT_EQ(log.count("another user could take their place"), 0);
      } else {
        EXPECT_EQ(doors, 0) << "a door made in a folder another user may change";
        EXPECT_EQ(log.count("another user could take their place"), 1) << "not said once";
        EXPECT_EQ(log.count("the speech library is handed one end of a pair of sockets"), 0)
            << "XDG_RUNTIME_DIR was passed over too";
      }
      EXPECT_FALSE(doors_left()) << "a door was left behind";
    }
    std::filesystem::remove_all(dir);
  }
  if (!skipped.empty()) GTEST_SKIP() << "another user's folders need root to be made; not run: " << skipped.size() << " rows";
}

namespace {

// The paths of the unix sockets of this process's speech doors as the
// kernel lists them: a door, and the connection the library made through
// it, at the path the door was made at (the path it was reached through).
std::vector<std::string> door_sockets() {
  const std::string mark = "/quorva-speech-" + std::to_string(getpid()) + "-";
  std::ifstream table("/proc/net/unix");
  std::vector<std::string> out;
  for (std::string line; std::getline(table, line);) {
    const std::size_t path = line.find(" /");
    if (path != std::string::npos && line.find(mark, path) != std::string::npos) out.push_back(line.substr(path + 1));
  }
  return out;
}

int doors_named(const std::vector<std::string>& names) {
  return static_cast<int>(std::count_if(names.begin(), names.end(),
                                        [](const std::string& n) { return n.rfind("quorva-speech-", 0) == 0; }));
}

}  // namespace

// TMPDIR or XDG_RUNTIME_DIR a link that lies in a folder others may write
// to without the sticky bit, leading to a folder of this user's: whoever
// may write there may swap the link at any moment, so it is passed over,
// said once, and nothing is made where it leads nor reached through it;
// the next place takes the doors. A link of this user's in a sticky folder
// cannot be swapped: the doors are made where it leads, and reached there
// without it. Another user's folders are made with chown, as root.
TEST_F(Speech, ADoorIsNeitherMadeNorReachedThroughALinkOthersMaySwap) {
  constexpr uid_t kOther = 65534;
  struct Case {
    const char* name;
    const char* variable;  // the one that is the link
    mode_t holder;         // the mode of the folder the link lies in
    bool theirs;           // that folder belongs to another user
    bool taken;            // the doors are made where the link leads
  } cases[] = {
      {"TMPDIR, in this user's folder that everyone may write to, not sticky", "TMPDIR", 0777, false, false},
      {"XDG_RUNTIME_DIR, in this user's folder that everyone may write to, not sticky", "XDG_RUNTIME_DIR", 0777, false,
       false},
      {"TMPDIR, in another user's folder that everyone may write to, not sticky", "TMPDIR", 0777, true, false},
      {"XDG_RUNTIME_DIR, in another user's folder that everyone may write to, not sticky", "XDG_RUNTIME_DIR", 0777,
       true, false},
      {"TMPDIR, in a folder that everyone may write to, sticky", "TMPDIR", 01777, false, true},
  };
  std::vector<std::string> skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.theirs && geteuid() != 0) {
      skipped.push_back(c.name);
      continue;
    }
    const testing_support::TempDir scratch("speechd-door-link");
    const std::filesystem::path& dir = scratch.path;
    const std::string sock = (dir / "speechd.sock").string();
    const std::filesystem::path target = dir / "target", holder = dir / "holder", link = holder / "tmp",
                                next = dir / "next";
    for (const auto& [folder, mode] : {std::pair{target, mode_t{0700}}, {holder, mode_t{0700}}, {next, mode_t{0700}}})
      ASSERT_EQ(mkdir(folder.c_str(), mode), 0) << std::strerror(errno);
    std::filesystem::create_directory_symlink(target, link);
    ASSERT_EQ(chmod(holder.c_str(), c.holder), 0);
    if (c.theirs) {
      ASSERT_EQ(chown(holder.c_str(), kOther, kOther), 0) << std::strerror(errno);
    }
    {
      KeptEnvironment kept({"TMPDIR", "XDG_RUNTIME_DIR"});
      if (std::string(c.variable) == "TMPDIR") {
        setenv("TMPDIR", link.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", next.c_str(), 1);
      } else {
        unsetenv("TMPDIR");
        setenv("XDG_RUNTIME_DIR", link.c_str(), 1);
        speech::last_door_folder_for_tests(next.string());
      }
      setenv("SPEECHD_ADDRESS", ("unix_socket:" + sock).c_str(), 1);
      MadeIn made_there(target.string()), made_next(next.string());
      ASSERT_TRUE(made_there.watching() && made_next.watching());
      LoggingSpeechServer server(sock);
      LogLines log;
      speech::select("speechd");
      speech::speak("Logging in.");
      auto said = server.wait_for_text("Logging in.", test_support::kWaitLimit);
      auto find = [&](const std::string& t) {
        return std::find_if(said.begin(), said.end(), [&](auto& s) { return s.text == t; });
      };
      EXPECT_NE(find("Logging in."), said.end()) << "the program was mute";
      // Its connection is up: the path the library reached its door at.
      const std::vector<std::string> reached = door_sockets();
      EXPECT_FALSE(reached.empty()) << "no door in the kernel's list";
      const std::string where = std::filesystem::canonical(c.taken ? target : next).string() + "/";
      for (const std::string& path : reached) EXPECT_EQ(path.rfind(where, 0), 0u) << path << " is not in " << where;
      const std::string last = "What you wrote is in unsent.txt.";
      speech::say_last_words(last);
      said = server.wait_for_text(last, test_support::kWaitLimit);
      ASSERT_NE(find(last), said.end()) << "the last words never reached the server";
      ASSERT_TRUE(server.report_spoken(last));
      EXPECT_TRUE(speech::wait_last_words(test_support::kWaitLimit));
      speech::select("off");
      EXPECT_EQ(doors_named(made_there.names()) > 0, c.taken) << "where the link leads";
      EXPECT_EQ(doors_named(made_next.names()) > 0, !c.taken) << "in the next place";
      EXPECT_EQ(log.count("another user could take their place"), c.taken ? 0 : 1);
      EXPECT_EQ(log.count(std::string(c.variable) + " (" + link.string() + ")"), c.taken ? 0 : 1) << "not named";
      for (const auto& folder : {target, next}) {
        EXPECT_EQ(doors_named([&] {
                    std::vector<std::string> names;
                    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
                    return names;
                  }()),
                  0)
            << "a door was left in " << folder;
      }
    }
    speech::last_door_folder_for_tests("");
  }
  if (!skipped.empty()) GTEST_SKIP() << "another user's folders need root to be made; not run: " << skipped.size() << " rows";
}

// Where no folder for a door can be made at all (TMPDIR and
// XDG_RUNTIME_DIR unusable, and the last folder tried, /tmp, full), the
// library is handed one end of a pair of sockets and still talks to the
// server only through the door. A server that serves hears the program and
// its last words; one that answers with an empty line (which the library,
// reading it itself, ends the process on) or stops half-way through a
// reply is hung up on: the program lives on and says its next outcome
// through a new connection.
TEST_F(Speech, WithNoFolderForADoorTheLibraryStillTalksOnlyThroughOne) {
  using Junk = LoggingSpeechServer::Junk;
  struct Case {
    const char* name;
    std::optional<Junk> junk;
    const char* logged;  // what the log says of the server, once
  } cases[] = {
      {"a server that serves", std::nullopt, nullptr},
      {"a server that answers one empty line", Junk{"\r\n", Junk::To::its_name, false, 2}, "does not understand"},
      {"a server that stops half-way through a reply", Junk{"\r", Junk::To::its_text, false, 1},
       "stopped in the middle of a reply"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dir = testing_support::make_temp_dir("speechd-no-folder");
    std::string sock = (dir / "speechd.sock").string();
    const std::string nowhere = unwritable_folder(dir);
    ASSERT_FALSE(nowhere.empty()) << "no folder here that this process may not write to";
    {
      KeptEnvironment kept({"TMPDIR", "XDG_RUNTIME_DIR"});
      setenv("TMPDIR", nowhere.c_str(), 1);
      unsetenv("XDG_RUNTIME_DIR");
      speech::last_door_folder_for_tests(nowhere);
      setenv("SPEECHD_ADDRESS", ("unix_socket:" + sock).c_str(), 1);
      LoggingSpeechServer server(sock);
      if (c.junk) server.answer_with(*c.junk);
      LogLines log;
      speech::select("speechd");
      speech::speak("Logging in.");
      if (c.junk) {
        for (int n = 1; n <= c.junk->connections; ++n)
          EXPECT_TRUE(server.wait_ended(n, test_support::kWaitLimit)) << "the program still waits on connection " << n;
      } else {
        auto said = server.wait_for_text("Logging in.", test_support::kWaitLimit);
        EXPECT_TRUE(std::any_of(said.begin(), said.end(), [](auto& s) { return s.text == "Logging in."; }))
            << "the program was mute";
      }
      speech::speak_outcome("Approved successfully.", "");
      auto said = server.wait_for_text("Approved successfully.", test_support::kWaitLimit);
      auto find = [&](const std::string& t) {
        return std::find_if(said.begin(), said.end(), [&](auto& s) { return s.text == t; });
      };
      ASSERT_NE(find("Approved successfully."), said.end()) << "the program said nothing more";
      if (c.junk) {
        EXPECT_GT(find("Approved successfully.")->connection, c.junk->connections);
      }
      const std::string last = "What you wrote is in unsent.txt.";
      speech::say_last_words(last);
      said = server.wait_for_text(last, test_support::kWaitLimit);
      ASSERT_NE(find(last), said.end()) << "the last words never reached the server";
      ASSERT_TRUE(server.report_spoken(last));
      EXPECT_TRUE(speech::wait_last_words(test_support::kWaitLimit)) << "the report that they were spoken was lost";
      speech::select("off");
      EXPECT_EQ(log.count("the speech library is handed one end of a pair of sockets"), 1);
      if (c.logged) {
        EXPECT_EQ(log.count(c.logged), 1);
      }
      EXPECT_EQ(log.count("speech is off"), 0);
      speech::last_door_folder_for_tests("");
    }
    EXPECT_FALSE(doors_left()) << "a door was left behind";
    std::filesystem::remove_all(dir);
  }
}

// A switch-off that comes while a connection is being opened (here a pause
// is planted where a busy machine stalls: after the door's thread has
// started, before the library's connect) waits until the library has come
// through the door: its connect never fails, so the library loses no text
// of why (which the leak checker would report) and the log has nothing of
// it; nothing of it runs on, and no door is left.
TEST_F(Speech, ASwitchOffWhileAConnectionIsBeingOpenedWaitsForTheLibrarysConnect) {
  for (bool last_words : {false, true}) {
    SCOPED_TRACE(last_words ? "the last words' connection" : "the speech's connection");
    auto dir = testing_support::make_temp_dir("speechd-opening");
    std::string sock = (dir / "speechd.sock").string();
    setenv("SPEECHD_ADDRESS", ("unix_socket:" + sock).c_str(), 1);
    LoggingSpeechServer server(sock);
    LogLines log;
    speech::pause_before_connecting_for_tests(std::chrono::milliseconds(300));
    speech::select("speechd");
    if (last_words)
      speech::say_last_words("What you wrote is in unsent.txt.");
    else
      speech::speak("Hello.");
    // The program's own connection to the server comes first, the door and
    // the pause after it.
    ASSERT_TRUE(server.wait_for_clients(1, test_support::kWaitLimit)) << "the program never connected";
    auto off = std::async(std::launch::async, [] { speech::select("off"); });
    const bool returned = off.wait_for(test_support::kWaitLimit) == std::future_status::ready;
    off.get();
    ASSERT_TRUE(returned) << "switching off never ended";
    EXPECT_EQ(log.count("the speech library could not connect"), 0) << "the door closed before the library came";
    EXPECT_TRUE(server.wait_ended(1, test_support::kWaitLimit)) << "the connection was left open after the switch";
    EXPECT_FALSE(doors_left()) << "a door was left after the switch";
    std::filesystem::remove_all(dir);
  }
}

namespace {

// A speech server that hangs. One on a unix socket takes every connection
// and never answers; one on TCP takes none, its queue full with a
// connection of its own, so that a connect to it waits.
class HungSpeechServer {
 public:
  explicit HungSpeechServer(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 8) != 0)
      throw std::runtime_error("cannot listen on " + path);
    accepting_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        std::lock_guard lock(mutex_);
        if (c >= 0) clients_.push_back(c);
        cv_.notify_all();
      }
    });
  }
  // On TCP at 127.0.0.1, on a port the kernel picks.
  HungSpeechServer() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    // A queue of none: one connection fills it.
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 0) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &size) != 0)
      throw std::runtime_error("cannot listen on TCP");
    port_ = ntohs(addr.sin_port);
    filler_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    pollfd p{filler_, POLLOUT, 0};
    if (connect(filler_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        poll(&p, 1, static_cast<int>(test_support::kWaitLimit.count())) != 1)
      throw std::runtime_error("cannot fill the queue");
  }
  ~HungSpeechServer() { close(); }

  int port() const { return port_; }

  // Waits until a client has connected and sent something it now waits to
  // have answered.
  bool wait_waited_on(std::chrono::milliseconds timeout) {
    int first;
    {
      std::unique_lock lock(mutex_);
      if (!cv_.wait_for(lock, timeout, [&] { return !clients_.empty(); })) return false;
      first = clients_.front();
    }
    pollfd p{first, POLLIN, 0};
    return poll(&p, 1, static_cast<int>(timeout.count())) == 1;
  }

  // Whether every client it took has hung up by now; asks without waiting.
  bool all_hung_up() {
    std::lock_guard lock(mutex_);
    for (int c : clients_) {
      char buf[512];
      ssize_t n;
      while ((n = recv(c, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
      }
      if (n != 0) return false;
    }
    return !clients_.empty();
  }

  // How many connects to it (on TCP) wait now, as the kernel lists them.
  int connects_waiting() const {
    std::ifstream table("/proc/net/tcp");
    char port[8];
    std::snprintf(port, sizeof port, ":%04X", port_);
    int waiting = 0;
    for (std::string line; std::getline(table, line);) {
      std::istringstream fields(line);
      std::string number, local, remote, state;
      // SYN_SENT: a connect that has had no answer.
      if (fields >> number >> local >> remote >> state && remote.size() > 5 &&
          remote.compare(remote.size() - 5, 5, port) == 0 && state == "02")
        ++waiting;
    }
    return waiting;
  }

  void close() {
    if (stop_.exchange(true)) return;
    if (accepting_.joinable()) accepting_.join();
    std::lock_guard lock(mutex_);
    for (int c : clients_) ::close(c);
    clients_.clear();
    if (filler_ >= 0) ::close(filler_);
    ::close(fd_);
  }

 private:
  int fd_ = -1, filler_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread accepting_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<int> clients_;
};

}  // namespace

// Switched off, the speech backend has ended every thread of its own before
// the switch returns, also one that waits on a server that hangs: to answer
// the program's speech, to answer its last words, or to take its connection
// at all. The server then finds every connection the program made hung up,
// and no door is left; the next case's environment is read by no thread
// of this one.
TEST_F(Speech, SwitchedOffNothingOfItRunsOnEvenOnAServerThatHangs) {
  enum class Hangs { answering_speech, answering_last_words, taking_the_connection };
  struct Case {
    const char* name;
    Hangs hangs;
  } cases[] = {
      {"it never answers the program's speech", Hangs::answering_speech},
      {"it never answers the last words", Hangs::answering_last_words},
      {"it never takes the connection", Hangs::taking_the_connection},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dir = testing_support::make_temp_dir("speechd-off");
    std::string sock = (dir / "speechd.sock").string();
    std::optional<HungSpeechServer> server;
    if (c.hangs == Hangs::taking_the_connection) {
      server.emplace();
      setenv("SPEECHD_ADDRESS", ("inet_socket:127.0.0.1:" + std::to_string(server->port())).c_str(), 1);
    } else {
      server.emplace(sock);
      setenv("SPEECHD_ADDRESS", ("unix_socket:" + sock).c_str(), 1);
    }
    speech::select("speechd");
    if (c.hangs == Hangs::answering_last_words)
      speech::say_last_words("What you wrote is in unsent.txt.");
    else
      speech::speak("Hello.");
    if (c.hangs == Hangs::taking_the_connection) {
      bool connecting = false;
      for (auto until = std::chrono::steady_clock::now() + test_support::kWaitLimit;
           !(connecting = server->connects_waiting() > 0) && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ASSERT_TRUE(connecting) << "the program never tried to connect";
    } else {
      ASSERT_TRUE(server->wait_waited_on(test_support::kWaitLimit)) << "the program never spoke to the server";
    }
    auto off = std::async(std::launch::async, [] { speech::select("off"); });
    const bool returned = off.wait_for(test_support::kWaitLimit) == std::future_status::ready;
    if (!returned) server->close();  // which lets it return
    off.get();
    ASSERT_TRUE(returned) << "switching off waited for the server";
    if (c.hangs == Hangs::taking_the_connection)
      EXPECT_EQ(server->connects_waiting(), 0) << "the program's connect went on after the switch";
    else
      EXPECT_TRUE(server->all_hung_up()) << "a connection of the program's was left open after the switch";
    EXPECT_FALSE(doors_left()) << "a door was left after the switch";
    server.reset();
    std::filesystem::remove_all(dir);
  }
}
