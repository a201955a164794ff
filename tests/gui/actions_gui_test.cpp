// What the user asked for is answered even when they have moved on: each
// action starts from its screen, the screen is closed and destroyed while
// the server still holds the request, then the server answers. The outcome
// is said exactly once, on whatever screen is current, and nothing touches
// the screen that is gone (the suite runs under AddressSanitizer too).

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "appglobals/appglobals.h"
#include "platform/chat/client.h"
#include "platform/reddit/reddit.h"
#include "platform/sound/sound.h"
#include "platform/speech/speech.h"
#include "program/chat/conversation_screen.h"
#include "program/chat/new_chat_screen.h"
#include "program/core/action.h"
#include "program/keeping/journal.h"
#include "program/toolkit/desktop.h"
#include "program/core/feedback.h"
#include "program/toolkit/listview.h"
#include "program/frame/loader.h"
#include "program/core/module_globals.h"
#include "program/frame/prompt.h"
#include "program/core/routes.h"
#include "program/core/settings.h"
#include "program/toolkit/treeview.h"
#include "program/directory/profile_screens.h"
#include "program/inbox/inbox_screen.h"
#include "program/inbox/message_view.h"
#include "program/items/comment_screen.h"
#include "program/listing/post_list_screen.h"
#include "program/moderation/mod_detail_screen.h"
#include "program/moderation/collection_edit_dialog.h"
#include "program/moderation/flair_dialog.h"
#include "program/moderation/mod_dialogs.h"
#include "program/moderation/mod_screen.h"
#include "program/moderation/modmail_screen.h"
#include "program/window/mywin.h"
#include "tests/support/fake_homeserver.h"
#include "tests/support/fake_moderation.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/gui/gui.h"
#include "tests/support/gui/logged_in.h"
#include "tests/support/gui/message_screen.h"
#include "tests/support/kept_note.h"

using namespace chat_ui;
using namespace inbox;
using namespace listing;
using namespace moderation;

namespace {

using appglobals::g;
using testing_support::FakeHomeserver;
using testing_support::FakeResponse;
using testing_support::FakeServer;
using testing_support::json;
using testing_support::listing;
using testing_support::t1;
using testing_support::t3;
using testing_support::t4;
using testing_support::t5;
using namespace std::chrono_literals;

// Said when a refused send has moved the user's text to the clipboard. It is the default note for
// a KeptCase; the modmail row supplies its own wording.
constexpr const char* kKeptNote = "I've copied what you wrote to your clipboard ready for the next attempt.";

// The answer to the prompt asking `question`, given as the user would.
void answer_prompt(const std::string& question, const std::string& answer) {
  // This only registers what to do when the prompt appears, so it must be called before the action
  // that opens the prompt. The answer is captured by value because this function has returned by
  // then. Matching on the question lets a row queue two answers at once, as the profile message
  // row does for subject and body.
  gui_test::when_dialog<mkm>(question, [answer](mkm* m) {
    m->input->SetValue(wxs(answer));
    m->EndModal(wxID_OK);
  });
}

// Returns an empty string when the clipboard cannot be opened or holds no text, as well as when
// its text is empty. The tests put a known value there first, so that a non-empty result can only
// come from the action under test.
std::string clipboard_text() {
  // The locker opens the clipboard and closes it again when it leaves scope, on the early return
  // too, so the application can use the clipboard afterwards.
  wxClipboardLocker lock;
  if (!lock || !wxTheClipboard->IsSupported(wxDF_UNICODETEXT)) return "";
  wxTextDataObject data;
  wxTheClipboard->GetData(data);
  return u8(data.GetText());
}

// The main window is shared between tests, while the fake servers and the session belong to each
// test. SetUp therefore copies the routes and settings before changing them, and TearDown puts
// them back once nothing is still running that could use them.
class Actions : public testing::Test {
 public:
  void SetUp() override {
    // Speech and sound go to files instead of to the user, and the assertions read those files
    // back. Removing them keeps what an earlier test said or played out of this test's counts.
    speech::select("record:" + speech_file());
    sound::select("record:" + sound_file());
    std::filesystem::remove(speech_file());
    std::filesystem::remove(sound_file());
    // Called for its effect alone: the main window exists before the routes and settings are
    // copied.
    w();
    saved_routes_ = routes();
    saved_settings_ = settings::get();
    testing_support::serve_tokens(server_);
    // r/books, moderated by the user; what follows may answer otherwise.
    testing_support::serve_moderation(server_, "books");
    // The same name is the author of post a and the recipient of message m1 below, so both belong
    // to the account that is signed in.
    server_.set_default("GET", "/api/v1/me", FakeResponse::json({{"name", "me"}}));
    server_.set_default("GET", "/r/test/about",
                        FakeResponse::json(t5("test", {{"title", "Test subreddit"},
                                                       {"user_is_moderator", false},
                                                       {"name", "t5_te5t"},
                                                       {"id", "te5t"}})));
    server_.set_default("POST", "/r/test/api/flairselector", FakeResponse::json({{"choices", json::array()}}));
    server_.set_default("GET", "/api/v1/collections/subreddit_collections", FakeResponse::json(json::array()));
    // The one post carries a vote already, which gives the vote row something to clear. It is also
    // the user's own, as the delete row needs.
    server_.set_default("GET", "/r/test/new",
                        FakeResponse::json(listing({t3("a", {{"title", "post a"},
                                                             {"author", "me"},
                                                             {"subreddit", "test"},
                                                             {"likes", true}})})));
    // One unread message is enough for the inbox rows: open_inbox waits for a first child in the
    // tree, and the delete row selects it.
    server_.set_default("GET", "/message/unread",
                        FakeResponse::json(listing({t4("m1", {{"subject", "Hi"},
                                                              {"author", "amy"},
                                                              {"type", "unknown"},
                                                              {"dest", "me"},
                                                              {"new", true}})})));
    // The session is opened only after the token and account answers are in place, so whatever it
    // asks for on opening can be answered.
    session_ = reddit::Reddit::open(testing_support::reddit_config(server_), "refresh-1");
    gui_test::logged_in(session_, "alice", {"Inbox.", "Drafts."});
    hs_.add_user("alice", "alice-pw", "alice");
    hs_.add_user("bob", "bob-pw", "bob");
    hs_.add_user("carol", "carol-pw", "carol");
    // Settings are replaced as a whole, so the new value starts as a copy of the saved one and
    // differs only in the chat server's address.
    settings::Settings s = saved_settings_;
    s.chat_server = hs_.base_url();
    settings::replace(s);
    w().home.setup_main();
  }
  void TearDown() override {
    // A vote still held would keep the queue's pass waiting.
    server_.release("POST", "/api/vote");
    // The thread has to be joined here, since destroying a std::thread that is still joinable ends
    // the process. The release above comes first because the join would otherwise wait on the held
    // vote.
    if (queue_runner_.joinable()) queue_runner_.join();
    set_message_box_for_tests({});
    // The screens go first, then the chat outbox and the running loads and actions are waited for.
    // Only after that are the routes, settings and session taken away, so late work does not find
    // them changed under it.
    w().navigator().clear();
    EXPECT_TRUE(w().chat.outbox().wait_idle(gui_test::kLimit));
    // The events are pumped rather than the thread simply blocked, so that work which finishes
    // through the event loop can finish and bring both counts to zero.
    gui_test::pump_until([] { return loads_running() == 0 && actions_running() == 0; });
    routes() = saved_routes_;
    settings::replace(saved_settings_);
    g.reddit.set(nullptr);
    // These globals go back to fixed values, not to saved copies as the routes and settings do. A
    // test that changes another global has to restore it itself.
    g.msp.set(false);
    g.postformat.set("%flair %title by %author");
    // Jobs a test left in the pool are dropped, so the next test's send_queued does not run them.
    thread_pool.main.replace({});
  }

  static window::Mywin& w() { return gui_test::main_window(); }
  static std::string speech_file() { return (gui_test::scratch_folder() / "actions-speech").string(); }
  static std::string sound_file() { return (gui_test::scratch_folder() / "actions-sound").string(); }
  std::vector<std::string> spoken() const {
    std::vector<std::string> out;
    for (const auto& s : speech::read_recording(speech_file())) out.push_back(s.text);
    return out;
  }
  // Counts utterances, not occurrences: one that contains the part twice, or matches both with and
  // without the kept note, adds one. An empty part would match every utterance, so callers check
  // for that first.
  std::size_t times_said(const std::string& part) const {
    std::size_t n = 0;
    for (const auto& s : spoken())
      if (s.find(part) != std::string::npos || testing_support::without_kept_note(s).find(part) != std::string::npos)
        ++n;
    return n;
  }
  // How often it was said at `text` priority, which the screen reader's
  // speech for the next key cancels.
  std::size_t times_said_plainly(const std::string& part) const {
    // Only the text as spoken is searched here, not the form without the kept note that times_said
    // also tries. The tests expect zero for an outcome, which must have been said at some other
    // priority.
    std::size_t n = 0;
    for (const auto& s : speech::read_recording(speech_file()))
      if (s.priority == speech::Priority::text && s.text.find(part) != std::string::npos) ++n;
    return n;
  }
  // What was said, but for the word that a slow answer is awaited.
  std::vector<std::string> said_besides_waiting() const {
    // The whole utterance has to equal the waiting phrase to be left out; a longer one that
    // contains it is still returned. Rows whose success is silent expect this list to be empty.
    std::vector<std::string> out;
    for (const auto& s : spoken())
      if (s != "Waiting for Reddit.") out.push_back(s);
    return out;
  }
  // The paths come in the order recorded, repeats included, so comparing the list with a single
  // path also proves the cue was played once.
  std::vector<std::string> played() const {
    std::vector<std::string> out;
    for (const auto& p : sound::read_recording(sound_file())) out.push_back(p.path);
    return out;
  }

  // ---- the screens the actions start from ----

  PostListScreen* open_post_list() {
    // Opened through the routes, as the rest of the program would do it. The list is ready at
    // three rows: the one post from SetUp and the two that follow it.
    routes().listing->browse_sub(appglobals::PostSource{session_->subreddit("test"), std::nullopt, std::nullopt}, 6, std::nullopt);
    // [post a] [Load More.] [Back.]
    gui_test::pump_until([&] {
      PostListScreen* s = w().listing.post_list();
      return s && s->IsShown() && s->creddit()->GetItemCount() == 3;
    });
    // Looked up again because the wait's result is not checked. If the screen never came this is
    // null, which the tests catch with their assertion on the returned pointer.
    PostListScreen* s = w().listing.post_list();
    // Row 0 is post a, the one the vote, report and delete rows are about.
    if (s) s->creddit()->Focus(0);
    return s;
  }
  InboxScreen* open_inbox() {
    w().home.run_reddit("Inbox.");
    auto* s = w().navigator().find<InboxScreen>();
    if (!s) return nullptr;
    // The tree fills after the screen exists. Without this wait the delete row could ask for the
    // first child of a root that has none yet.
    gui_test::pump_until([&] { return s->messagelist()->GetChildrenCount(s->messagelist()->root()) > 0; });
    return s;
  }
  MessageView* open_message() { return gui_test::open_message(session_, "me"); }
  ModDetailScreen* open_report() {
    moderation::ModTarget target;
    // The post is known by its id alone here. The author and subreddit are given in the target
    // itself, unlike in open_described_report, where the item has them too.
    target.item = session_->submission("q1");
    target.fullname = "t3_q1";
    target.author = "bob";
    target.subreddit = "books";
    // Created with a bare new and never deleted here: wxWidgets windows belong to their parent,
    // and leave destroys the screen explicitly when a test wants it gone at once.
    auto* s = new ModDetailScreen(&w(), w().moderation, "Report.", "Post:\nAuthor: bob", {"Approve"}, target);
    w().navigator().push(s);
    return s;
  }
  ConversationScreen* open_conversation() {
    // Each call makes a new room and signs alice in again, so chat rows do not see one another's
    // messages or membership. The client and the channel list are set before the screen is built,
    // since it is given only the room's address to work from.
    room_ = hs_.create_room("bob", {"alice"});
    g.chatbot.set(hs_.sign_in("alice", "alice-pw"));
    chat::Channel channel;
    channel.channel_url = room_;
    g.chatchannels.set({std::make_shared<chat::Channel>(channel)});
    auto* s = new ConversationScreen(&w(), w().chat, room_, {});
    w().navigator().push(s);
    return s;
  }

  // A report of r/books whose post Reddit has described already, so the
  // dialogs read its subreddit and author without asking.
  ModDetailScreen* open_described_report() {
    moderation::ModTarget target;
    // Built from a full description instead of an id, so no request for the post has to be
    // answered before a dialog can open.
    target.item = session_->objectify(t3("q1", {{"subreddit", "books"}, {"author", "bob"}, {"title", "q"}}));
    target.fullname = "t3_q1";
    target.author = "bob";
    target.subreddit = "books";
    auto* s = new ModDetailScreen(&w(), w().moderation, "Report.", "Post:\nAuthor: bob",
                                  {"Remove", "Ban author", "add user note"}, target);
    w().navigator().push(s);
    return s;
  }
  // The comment screen of a comment whose saved state Reddit gives as `saved`.
  items::CommentScreen* open_comment(bool saved) {
    json comment = t1("c1", {{"author", "amy"},
                             {"body", "a comment"},
                             {"link_id", "t3_a"},
                             {"parent_id", "t3_a"},
                             {"subreddit", "test"},
                             {"created_utc", 1600000000},
                             {"ups", 1},
                             {"downs", 0},
                             {"edited", false},
                             {"author_flair_text", nullptr},
                             {"replies", ""},
                             {"permalink", "/r/test/comments/a/post_a/c1/"},
                             {"stickied", false},
                             {"distinguished", nullptr},
                             {"gildings", json::object()},
                             {"saved", saved}});
    // The item and the server's answer come from the same JSON. If the screen reads the comment
    // again, its saved state is still the one the row asked for, and the toggle goes the expected
    // way: false leads to a save, true to an unsave.
    server_.set_default("GET", "/api/info", FakeResponse::json(listing({comment})));
    auto item = std::dynamic_pointer_cast<reddit::Comment>(session_->objectify(comment));
    if (!item) return nullptr;
    auto* s = new items::CommentScreen(&w(), w().items, w().thread, item);
    w().navigator().push(s);
    s->open();
    // Waiting for both counts to reach zero matters to the tests, which later take zero running
    // actions to mean that the action they started has finished.
    gui_test::pump_until([s] { return s->opened() && actions_running() == 0 && loads_running() == 0; });
    return s;
  }
  // The moderation screen of r/books, its conversations listed.
  ModScreen* open_moderation() {
    w().moderation.mod_inbox(session_->subreddit("books"));
    gui_test::pump_until([&] {
      ModScreen* s = w().moderation.modpanel();
      return s && s->IsShown() && s->messagelist()->GetItemCount() >= 2;
    });
    return w().moderation.modpanel();
  }
  // Its first conversation.
  ModmailScreen* open_modmail() {
    ModScreen* mod = open_moderation();
    if (!mod) return nullptr;
    // Index 0 is the first conversation listed, which open_moderation has already waited for.
    mod->handle_mod(0);
    gui_test::pump_until([&] {
      // The cast also covers a panel that is not there yet or is of another kind: the wait goes on
      // until a visible modmail screen is found. If none comes, the function returns null and the
      // test stops at its assertion.
      auto* m = dynamic_cast<ModmailScreen*>(w().moderation.cpanel());
      return m && m->IsShown();
    });
    return dynamic_cast<ModmailScreen*>(w().moderation.cpanel());
  }
  directory::ProfileScreen* open_profile() {
    auto* s = new directory::ProfileScreen(&w(), session_->redditor("bob"), 0);
    w().navigator().push(s);
    return s;
  }
  NewChatScreen* open_new_chat() {
    // Called for what it sets up: a signed-in chat client and a known channel. Its screen stays
    // beneath the new one.
    open_conversation();
    auto* s = new NewChatScreen(&w(), w().chat);
    w().navigator().push(s);
    return s;
  }

  // The scheduler's next pass, which sends the votes waiting in its queue,
  // on a thread of its own; it ends once Reddit has answered them.
  void send_queued() {
    // Assigning to a std::thread that is still joinable ends the process, so an earlier pass is
    // finished before another begins.
    if (queue_runner_.joinable()) queue_runner_.join();
    // The jobs are copied and the pool emptied before the thread starts, so each queued job is run
    // once, by this pass. The pass needs its own thread because a held vote blocks it, and the
    // test must go on to close the screen meanwhile.
    auto jobs = thread_pool.main.snapshot();
    thread_pool.main.replace({});
    queue_runner_ = std::thread([jobs] {
      for (const auto& job : jobs) job->run();
    });
  }

  // The screen goes, as Escape or "Back." takes it, and is destroyed at
  // once rather than after its usual pause.
  void leave(Screen* s) {
    // The caller's pointer is dead after this, so both tables set theirs to null straight away.
    w().navigator().close(s);
    s->Destroy();
  }

  // Members are destroyed in reverse order, so the session goes before the fake Reddit it was
  // configured to talk to.
  FakeServer server_;
  FakeHomeserver hs_;
  reddit::RedditPtr session_;
  std::string room_;
  Routes saved_routes_;
  settings::Settings saved_settings_;
  std::thread queue_runner_;
};

// Where an action's request goes, on the fake Reddit or the chat server,
// and what Reddit answers when it goes well.
struct Route {
  // Chooses which fake server the helpers of ActionTable act on. The rest of the route is read the
  // same way for both, except that the chat server ignores the answer.
  bool chat = false;
  std::string method;
  std::string path;  // the chat server's: a prefix
  // An empty error list is how Reddit reports that a form post succeeded. Rows override it where
  // the answer has another shape: the reply row lists the new message, and the save rows use a
  // bare object.
  json answer = {{"json", {{"errors", json::array()}}}};
};

struct Case {
  const char* name;
  Route route;
  // May return null when the screen never appeared; the test stops there.
  std::function<Screen*(Actions&)> open;
  // Makes the user's gesture and has to return while the request is still held, since the test
  // closes the screen and releases the answer only afterwards.
  std::function<void(Actions&, Screen*)> start;
  // At least one of this and the failure text must be non-empty, because the check made before the
  // server answers searches for one of them.
  std::string said_on_success;  // "" when a success says nothing
  std::string said_on_failure;
  std::string cue_on_success;   // "" for none
  std::string kept;             // what a failure leaves on the clipboard; "" for nothing
};

// Lets the tables treat Reddit and the chat server alike: a row names a route, and these helpers
// set its answer, hold it, release it and count its requests.
class ActionTable : public Actions {
 public:
  void answer(const Route& r, bool ok) {
    if (r.chat) {
      // A chat success needs no setup, as the fake homeserver answers for itself. Only a failure
      // is arranged, and it must be arranged again for each pass.
      if (!ok) hs_.fail_next(r.method, r.path, 500, "M_UNKNOWN", "The server is down.");
      return;
    }
    // The default is set on both outcomes, so a failing pass does not leave its 500 behind for the
    // next one that succeeds.
    server_.set_default(r.method, r.path,
                        ok ? FakeResponse::json(r.answer)
                           : FakeResponse::json({{"message", "Internal Server Error"}, {"error", 500}}, 500));
  }
  void hold(const Route& r) {
    if (r.chat)
      hs_.hold(r.method, r.path);
    else
      server_.hold(r.method, r.path);
  }
  void release(const Route& r) {
    if (r.chat)
      hs_.release(r.method, r.path);
    else
      server_.release(r.method, r.path);
  }
  // The route only selects the server; any request held there satisfies the wait. The tests hold
  // one route at a time, so that is the one found.
  bool held(const Route& r) { return r.chat ? gui_test::wait_held(hs_) : gui_test::wait_held(server_); }
  // For chat the path is a prefix, and "/rooms/" covers many calls. The count means something only
  // when compared with one taken just before the action.
  std::size_t sent(const Route& r) {
    if (r.chat) return hs_.requests(r.method, r.path).size();
    return server_.request_count(r.method, r.path);
  }
};

// SetUp runs once for the whole table, not once per row, so each pass has to leave the servers,
// screens and globals fit for the next. A fatal assertion ends the table, not just its row.
TEST_F(ActionTable, TheOutcomeIsSaidOnceAfterTheScreenHasGone) {
  const Case cases[] = {
      {"reply",
       {false, "POST", "/api/comment", {{"json", {{"errors", json::array()}, {"data", {{"things", {t4("r1")}}}}}}}}, [](Actions& t) -> Screen* { return t.open_message(); },
       [](Actions&, Screen* s) {
         // The answer is registered before the reply starts, since the prompt opens during the
         // call and nothing else would fill it in.
         answer_prompt("Please enter your reply.", "Thanks for that");
         static_cast<MessageView*>(s)->reply();
       },
       "Great!: Reply sent!", "I could not reply.", "", "Thanks for that"},
      {"delete message", {false, "POST", "/api/del_msg"}, [](Actions& t) -> Screen* { return t.open_inbox(); },
       [](Actions&, Screen* s) {
         auto* inbox = static_cast<InboxScreen*>(s);
         TreeView* tree = inbox->messagelist();
         tree->SelectItem(tree->GetNthChild(tree->root(), 0));
         // A key press goes to whatever window has the focus, so the test waits until the tree
         // really has it. Otherwise Delete could land elsewhere and no request would be sent.
         gui_test::focus(tree);
         gui_test::pump_until([tree] { return wxWindow::FindFocus() == tree; });
         gui_test::press(WXK_DELETE);
       },
       "Okay!: Message deleted.", "Message could not be deleted.", "", ""},
      {"block", {false, "POST", "/api/block"}, [](Actions& t) -> Screen* { return t.open_message(); },
       [](Actions&, Screen* s) { static_cast<MessageView*>(s)->messageopt(inbox::MessageOption::block_sender); },
       "Sender blocked.", "Something went wrong. Isn't that helpful?", "", ""},
      {"mark unread", {false, "POST", "/api/unread_message"}, [](Actions& t) -> Screen* { return t.open_message(); },
       [](Actions&, Screen* s) { static_cast<MessageView*>(s)->messageopt(inbox::MessageOption::mark_unread); },
       "We're in business!: This will appear as unread until you next open it.",
       "Something went wrong. Isn't that helpful?", "", ""},
      {"vote", {false, "POST", "/api/vote"}, [](Actions& t) -> Screen* { return t.open_post_list(); },
       [](Actions& t, Screen* s) {
         // Clearing the vote only puts it in the queue. The request goes out when send_queued runs
         // the waiting jobs, and without that call the wait for a held request would fail.
         static_cast<PostListScreen*>(s)->clear_vote_submission();
         t.send_queued();
       },
       "",
       "I couldn't clear the vote on the post!", "sounds/packs/default/clearvote.ogg", ""},
      {"report", {false, "POST", "/api/report"}, [](Actions& t) -> Screen* { return t.open_post_list(); },
       [](Actions&, Screen* s) {
         answer_prompt("What is your reason for reporting?", "Spam");
         static_cast<PostListScreen*>(s)->report_submission();
       },
       "Okay!: Report sent!", "The report did not go through.", "", "Spam"},
      {"delete post", {false, "POST", "/api/del"}, [](Actions& t) -> Screen* { return t.open_post_list(); },
       [](Actions&, Screen* s) { static_cast<PostListScreen*>(s)->delete_submission(); }, "Okay!: Submission deleted.",
       "Unable to delete submission.", "", ""},
      {"subscribe", {false, "POST", "/api/subscribe"}, [](Actions& t) -> Screen* { return t.open_post_list(); },
       [](Actions& t, Screen*) { t.w().listing.do_sub(t.session_->subreddit("test")); },
       "You got it.: You are now subscribed to the subreddit.", "I couldn't subscribe you to the subreddit.", "", ""},
      {"moderator approve", {false, "POST", "/api/approve"}, [](Actions& t) -> Screen* { return t.open_report(); },
       [](Actions&, Screen* s) { static_cast<ModDetailScreen*>(s)->takemodaction("Approve"); },
       "Approved successfully.", "An error cropped up while approving.", "", ""},
      {"chat send", {true, "PUT", "/rooms/"}, [](Actions& t) -> Screen* { return t.open_conversation(); },
       [](Actions&, Screen* s) {
         auto* c = static_cast<ConversationScreen*>(s);
         // ChangeValue sets the text without sending the event that typing would.
         c->entry()->ChangeValue("see you there");
         c->send_chat();
       },
       "", "Your chat message did not send.", "", "see you there"},
      {"chat leave", {true, "POST", "/rooms/"}, [](Actions& t) -> Screen* { return t.open_conversation(); },
       [](Actions&, Screen* s) { static_cast<ConversationScreen*>(s)->leavechat(); }, "You have left the chat.",
       "I couldn't leave the chat.", "", ""},
      // Answered silently on their screens; once it is gone, said.
      {"chat invite", {true, "POST", "/rooms/"}, [](Actions& t) -> Screen* { return t.open_conversation(); },
       [](Actions&, Screen* s) {
         answer_prompt("Who would you like to invite? Separate people by commas.", "carol");
         static_cast<ConversationScreen*>(s)->invitetochat();
       },
       "Invitation sent.", "I could not send the invite. did you enter the usernames correctly?", "", "carol"},
      {"comment save", {false, "POST", "/api/save", json::object()},
       [](Actions& t) -> Screen* { return t.open_comment(false); },
       [](Actions&, Screen* s) { static_cast<items::CommentScreen*>(s)->togglecommentsave(); }, "Comment saved.",
       "I couldn't save the comment.", "", ""},
      {"comment unsave", {false, "POST", "/api/unsave", json::object()},
       [](Actions& t) -> Screen* { return t.open_comment(true); },
       [](Actions&, Screen* s) { static_cast<items::CommentScreen*>(s)->togglecommentsave(); }, "Comment unsaved.",
       "I couldn't unsave the comment.", "", ""},
      {"profile block", {false, "POST", "/api/block_user"}, [](Actions& t) -> Screen* { return t.open_profile(); },
       [](Actions&, Screen* s) { static_cast<directory::ProfileScreen*>(s)->block(); },
       "Okay!: I have blocked the user.", "I couldn't block the user.", "", ""},
  };
  for (const Case& c : cases) {
    for (bool ok : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (ok ? ", success" : ", failure"));
      // The answer and the hold are in place before the screen opens. Opening must therefore not
      // use the row's own route, or it would be held there or use up the failure meant for the
      // action.
      answer(c.route, ok);
      hold(c.route);
      Screen* s = c.open(*this);
      ASSERT_NE(s, nullptr);
      ASSERT_TRUE(gui_test::pump_until([&] { return s->IsShown(); }));
      // Emptied so that the text found after a failure can only have been put there by this pass.
      if (!c.kept.empty()) copy_to_clipboard("");
      // Counted, and the recordings removed, only once the screen is up, so that requests and
      // speech from opening it are not taken for the action's.
      std::size_t before = sent(c.route);
      std::filesystem::remove(speech_file());
      std::filesystem::remove(sound_file());

      // A fatal assertion inside the lambda leaves only the lambda. This wrapper makes it stop the
      // test too.
      ASSERT_NO_FATAL_FAILURE(c.start(*this, s));
      // Proves the request has reached the server before the screen goes. Without it the screen
      // might be closed first, and the case would no longer be the one under test.
      ASSERT_TRUE(held(c.route)) << "the request did not go out";
      leave(s);
      s = nullptr;
      // Lets everything already posted run after the screen is gone, so a message sent too early
      // would show in the next check.
      ASSERT_TRUE(gui_test::pump_posted());
      // The vote row has an empty success text, so its failure text is looked for instead; an
      // empty one would match any utterance and fail the check for nothing.
      EXPECT_EQ(times_said(c.said_on_success.empty() ? c.said_on_failure : c.said_on_success), 0u)
          << "told before the server answered";
      release(c.route);

      const std::string& said = ok ? c.said_on_success : c.said_on_failure;
      EXPECT_TRUE(gui_test::pump_until([] { return actions_running() == 0; }));
      // Exactly one more request than before, so with none sent earlier the count goes from 0 to
      // 1. A retry or a second send would make it 2.
      EXPECT_EQ(sent(c.route), before + 1);
      if (!said.empty()) {
        // Waits for the first utterance, then requires that there is just one. Speech may be
        // recorded a little after the action count drops, so the count alone would not be enough
        // to wait for.
        EXPECT_TRUE(gui_test::pump_until([&] { return times_said(said) > 0; }));
        EXPECT_EQ(times_said(said), 1u) << testing::PrintToString(spoken());
        EXPECT_EQ(times_said_plainly(said), 0u) << "the next key would cut it off";
      } else {
        // A silent success is checked by everything that was said, not by certain words, so an
        // unexpected message of any wording fails it.
        EXPECT_TRUE(said_besides_waiting().empty()) << testing::PrintToString(spoken());
      }
      // A success never says the failure, nor a failure the success.
      const std::string& other = ok ? c.said_on_failure : c.said_on_success;
      // Skipped when empty, since an empty text would be found in every utterance.
      if (!other.empty()) {
        EXPECT_EQ(times_said(other), 0u) << testing::PrintToString(spoken());
      }
      if (ok && !c.cue_on_success.empty()) {
        EXPECT_TRUE(gui_test::pump_until([&] { return !played().empty(); }));
        EXPECT_EQ(played(), std::vector<std::string>{c.cue_on_success});
      }
      if (!ok && !c.kept.empty()) {
        EXPECT_EQ(clipboard_text(), c.kept) << "what the user wrote is kept";
        EXPECT_TRUE(gui_test::pump_until([&] { return times_said(kKeptNote) == 1; })) << "and that is said";
        EXPECT_EQ(times_said_plainly(kKeptNote), 0u) << "the next key would cut it off";
      }
      // Makes ready for the next pass: no screens left open, no chat client signed in, and an
      // empty log on the fake Reddit. The chat server's log is not cleared, which is one reason
      // counts are compared with the earlier one.
      w().navigator().home();
      g.chatbot.set(nullptr);
      server_.clear_log();
    }
  }
}

// What the user wrote is never lost by a failed send: while the field it
// was written in is still open it stays there, otherwise it goes to the
// clipboard, which is said. Each row types into a dialog or field that
// sends text, and the server refuses it, with the screen open and, where
// the screen can go while the request is out, with it gone.
struct KeptCase {
  const char* name;
  Route route;
  std::function<Screen*(Actions&)> open;
  std::function<void(Actions&, Screen*)> send;  // types `typed` and sends it
  // Where a row enters several texts this is the last of them: the profile message row types
  // "Hello" and then "How are you?", and only the second is named here.
  std::string typed;
  std::string failure;  // what is said of the failure
  // The field the text stays in while its screen is open; null: the text
  // goes to the clipboard then too.
  std::function<wxTextCtrl*(Screen*)> field;
  std::string note = kKeptNote;  // what says the text is on the clipboard
};

// OK of a dialog of choices, as the user presses it.
void press_ok(wxDialog* d) {
  // The button is pressed through focus and the space bar, so the dialog's own handling of OK
  // runs, which ending the dialog from here would skip.
  auto* ok = dynamic_cast<wxButton*>(d->FindWindow(wxID_OK));
  ASSERT_NE(ok, nullptr);
  gui_test::focus(ok);
  gui_test::press(WXK_SPACE);
}

// The server refuses in every pass, so what varies is only whether the screen is still there when
// the refusal arrives. As in the table above, one fixture serves all rows.
TEST_F(ActionTable, ASendThatFailsKeepsWhatWasTyped) {
  const KeptCase cases[] = {
      {"message reply", {false, "POST", "/api/comment"}, [](Actions& t) -> Screen* { return t.open_message(); },
       [](Actions&, Screen* s) {
         answer_prompt("Please enter your reply.", "Thanks for that");
         static_cast<MessageView*>(s)->reply();
       },
       "Thanks for that", "I could not reply.", nullptr},
      {"report reason", {false, "POST", "/api/report"}, [](Actions& t) -> Screen* { return t.open_post_list(); },
       [](Actions&, Screen* s) {
         answer_prompt("What is your reason for reporting?", "Spam");
         static_cast<PostListScreen*>(s)->report_submission();
       },
       "Spam", "The report did not go through.", nullptr},
      {"profile message", {false, "POST", "/api/compose"}, [](Actions& t) -> Screen* { return t.open_profile(); },
       [](Actions&, Screen* s) {
         // Both answers are registered up front and told apart by their questions, because the two
         // prompts follow one another inside a single call.
         answer_prompt("Please enter the subject of the message.", "Hello");
         answer_prompt("Now enter the body of the message.", "How are you?");
         static_cast<directory::ProfileScreen*>(s)->send_message();
       },
       "How are you?", "Message did not send.", nullptr},
      {"ban reason", {false, "POST", "/r/books/api/friend"},
       [](Actions& t) -> Screen* { return t.open_described_report(); },
       [](Actions&, Screen* s) {
         gui_test::when_dialog<banscreen>("", [](banscreen* d) {
           // The text has to be in the dialog before its button is pressed, since the press is
           // what sends it.
           d->t2->ChangeValue("posting spam");
           gui_test::focus(d->go);
           gui_test::press(WXK_SPACE);
         });
         static_cast<ModDetailScreen*>(s)->takemodaction("Ban author");
       },
       "posting spam", "An error cropped up while banning.", nullptr},
      {"removal note", {false, "POST", "/api/remove"},
       [](Actions& t) -> Screen* {
         // The reasons are answered with an empty set before the report opens, so the text typed
         // into the dialog is all this row has to follow.
         t.server_.set_default("GET", "/api/v1/books/removal_reasons",
                               FakeResponse::json({{"data", json::object()}, {"order", json::array()}}));
         return t.open_described_report();
       },
       [](Actions&, Screen* s) {
         bool asked = false;
         gui_test::when_dialog<removeit>("", [&asked](removeit* d) {
           asked = true;
           d->t1->ChangeValue("off topic here");
           gui_test::focus(d->go);
           gui_test::press(WXK_SPACE);
         });
         // The reasons are read first; the dialog comes with them.
         static_cast<ModDetailScreen*>(s)->takemodaction("Remove");
         // The call returns before the dialog has opened. Waiting here makes sure the text has
         // been entered before the test goes on, and keeps the local flag alive while the dialog's
         // handler writes to it.
         ASSERT_TRUE(gui_test::pump_until([&asked] { return asked; }));
       },
       "off topic here", "An error cropped up while removing.", nullptr},
      {"moderator note", {false, "POST", "/api/mod/notes"},
       [](Actions& t) -> Screen* { return t.open_described_report(); },
       [](Actions&, Screen* s) {
         gui_test::when_dialog<moddialog>("", [](moddialog* d) {
           d->t1->ChangeValue("warned twice");
           gui_test::focus(d->go);
           gui_test::press(WXK_SPACE);
         });
         static_cast<ModDetailScreen*>(s)->takemodaction("add user note");
       },
       "warned twice", "An error cropped up while adding your note.", nullptr},
      {"chat message", {true, "PUT", "/rooms/"}, [](Actions& t) -> Screen* { return t.open_conversation(); },
       [](Actions&, Screen* s) {
         auto* c = static_cast<ConversationScreen*>(s);
         c->entry()->ChangeValue("see you there");
         c->send_chat();
       },
       "see you there", "Your chat message did not send.",
       [](Screen* s) -> wxTextCtrl* { return static_cast<ConversationScreen*>(s)->entry(); }},
      {"chat invite", {true, "POST", "/rooms/"}, [](Actions& t) -> Screen* { return t.open_conversation(); },
       [](Actions&, Screen* s) {
         answer_prompt("Who would you like to invite? Separate people by commas.", "carol, dave");
         static_cast<ConversationScreen*>(s)->invitetochat();
       },
       "carol, dave", "I could not send the invite. did you enter the usernames correctly?", nullptr},
      {"new chat", {true, "POST", "/createRoom"}, [](Actions& t) -> Screen* { return t.open_new_chat(); },
       [](Actions&, Screen* s) {
         auto* c = static_cast<NewChatScreen*>(s);
         c->names_field()->ChangeValue("bob");
         c->createchatt();
       },
       "bob", "Your chat could not be created. Did you enter everyone's name correctly?",
       [](Screen* s) -> wxTextCtrl* { return static_cast<NewChatScreen*>(s)->names_field(); }},
      {"flair template text", {false, "POST", "/r/books/api/flairtemplate_v2"},
       [](Actions& t) -> Screen* { return t.open_moderation(); },
       [](Actions&, Screen* s) {
         gui_test::when_dialog<new_flair_dlg>("", [](new_flair_dlg* d) {
           d->t1->ChangeValue("Reader");
           ASSERT_NO_FATAL_FAILURE(press_ok(d));
         });
         static_cast<ModScreen*>(s)->new_flair();
       },
       "Reader", "an error occurred while creating your flair.", nullptr},
      {"collection description", {false, "POST", "/api/v1/collections/create_collection"},
       [](Actions& t) -> Screen* { return t.open_moderation(); },
       [](Actions&, Screen* s) {
         gui_test::when_dialog<new_collection_dlg>("", [](new_collection_dlg* d) {
           // The title is typed as well, but the description is the text expected on the
           // clipboard. The journal may hold both, with the description last.
           d->t1->ChangeValue("Picks");
           d->t2->ChangeValue("Books we loved");
           ASSERT_NO_FATAL_FAILURE(press_ok(d));
         });
         static_cast<ModScreen*>(s)->new_collection();
       },
       "Books we loved", "an error occurred while creating your collection.", nullptr},
      {"modmail reply", {false, "POST", "/api/mod/conversations/c1"},
       [](Actions& t) -> Screen* { return t.open_modmail(); },
       [](Actions&, Screen* s) {
         answer_prompt("Please enter your reply.", "We will look into it");
         static_cast<ModmailScreen*>(s)->replymod();
       },
       "We will look into it", "An error occurred while sending your reply.", nullptr,
       "I've copied your reply to your clipboard ready for the next attempt."},
  };
  for (const KeptCase& c : cases) {
    for (bool gone : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (gone ? ", screen gone" : ", screen open"));
      answer(c.route, false);
      // With the screen open the refusal may come at once. The request is held only when the
      // screen has to be gone before the answer.
      if (gone) hold(c.route);
      Screen* s = c.open(*this);
      ASSERT_NE(s, nullptr);
      ASSERT_TRUE(gui_test::pump_until([&] { return s->IsShown(); }));
      // Emptied for every row, because those whose field keeps the text also check that the
      // clipboard was left alone.
      copy_to_clipboard("");
      // Reset after the screen has opened and just before the send, so the journal then holds only
      // what this pass typed.
      journal::reset_for_tests();
      std::size_t before = sent(c.route);
      std::filesystem::remove(speech_file());

      ASSERT_NO_FATAL_FAILURE(c.send(*this, s));
      if (gone) {
        ASSERT_TRUE(held(c.route)) << "the request did not go out";
        leave(s);
        s = nullptr;
        release(c.route);
      }
      // Waits for both the end of the action and the spoken failure, as either may come first. The
      // counts below are read only after both.
      EXPECT_TRUE(gui_test::pump_until([&] { return actions_running() == 0 && times_said(c.failure) > 0; }))
          << testing::PrintToString(spoken());
      EXPECT_EQ(sent(c.route), before + 1);
      EXPECT_EQ(times_said(c.failure), 1u) << testing::PrintToString(spoken());
      // The screen pointer is still good here because leave was not called. Text that stays in its
      // field needs no second copy, so the clipboard and the journal must both be empty.
      if (!gone && c.field) {
        EXPECT_EQ(u8(c.field(s)->GetValue()), c.typed) << "what the user wrote stays where it was written";
        EXPECT_EQ(clipboard_text(), "");
        EXPECT_TRUE(journal::kept().empty());
      } else {
        // Reached when the screen has gone, and also with it open when the row has no field, as
        // with text typed into a prompt that has already closed.
        EXPECT_EQ(clipboard_text(), c.typed) << "what the user wrote is on the clipboard";
        EXPECT_TRUE(gui_test::pump_until([&] { return times_said(c.note) == 1; })) << "and that is said";
        // And kept past the clipboard, should the process end first, with
        // whatever else the user typed for the same send (a subject, a
        // title), the text on the clipboard last.
        std::vector<std::string> kept;
        for (const journal::Text& t : journal::kept()) kept.push_back(t.typed);
        // Fatal, because taking the last element of an empty vector is undefined.
        ASSERT_FALSE(kept.empty());
        // For the profile message the list may be "Hello" and then "How are you?"; the last must
        // be the body, and the next check allows it only once.
        EXPECT_EQ(kept.back(), c.typed) << testing::PrintToString(kept);
        EXPECT_EQ(std::count(kept.begin(), kept.end(), c.typed), 1) << testing::PrintToString(kept);
      }
      w().navigator().home();
      g.chatbot.set(nullptr);
      server_.clear_log();
    }
  }
}

// A send whose outcome handler throws leaves its text in the journal, kept
// and no longer in flight, whether the send itself failed or not: nothing
// said it was delivered, and nothing else would keep it.
TEST_F(Actions, AnOutcomeHandlerThatThrowsLeavesTheTextKept) {
  // The handler throws in both passes, so the only difference is whether it was given an error or
  // a plain result.
  for (bool send_fails : {true, false}) {
    SCOPED_TRACE(send_fails ? "the send failed" : "the send went through");
    journal::reset_for_tests();
    // Starts the action directly, with no screen or server: first the work, then the handler for
    // its outcome, then the options naming the text to keep.
    action_detail::start(
        [send_fails]() -> std::shared_ptr<void> {
          if (send_fails) throw std::runtime_error("refused");
          return nullptr;
        },
        [](std::shared_ptr<void>, std::exception_ptr) -> Outcome { throw std::runtime_error("the handler's own fault"); },
        ActOptions{}.keeping("Dear Bob"));
    // The count has to come back to zero although the handler threw; if it did not, the waits in
    // the other tests and in TearDown would run to their limit.
    ASSERT_TRUE(gui_test::pump_until([] { return actions_running() == 0; }));
    std::vector<std::string> kept;
    // Reads the open texts, not the kept ones as the table does, so that an entry still marked as
    // in flight would be seen and fail the check.
    for (const journal::Text& t : journal::open_texts()) {
      kept.push_back(t.typed);
      EXPECT_FALSE(t.in_flight) << t.typed;
    }
    // The whole list is compared, so the text must be there exactly once and with nothing beside
    // it.
    EXPECT_EQ(kept, std::vector<std::string>{"Dear Bob"});
  }
  // Removes the text this test left on purpose, so that later tests start with an empty journal.
  journal::reset_for_tests();
}

}  // namespace
