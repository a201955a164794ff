/*
 * Lets a test take over single calls that go through the shared routes() object. Each fake
 * implements one interface and holds a public set of std::functions, `on`, plus an Installed guard
 * that swaps the fake's address into its slot and later puts the old pointer back. A call tests
 * its own entry in `on` and runs it if set; otherwise it goes to the pointer the guard saved.
 * Since the slot is shared state, fakes of the same interface must end in the reverse order of
 * their making, as nested scopes do.
 */
#pragma once
// Stand-ins for the interfaces of program/core/routes.h. While one lives it
// is the registered interface; each method runs what the test put in `on`
// for it, or else forwards to the interface registered before (a test
// replaces one method and keeps the rest). The one before comes back when
// the fake goes.
//
//   testing_support::ThreadFake thread({.view_thread = [&](const reddit::SubmissionPtr& p, int) { ... }});
//   thread.on.paste_post_link = [] {};  // later, another one

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "program/core/routes.h"

namespace testing_support {

// Registers `fake` in `slot` of the routes while it lives.
template <class I>
class Installed {
 public:
  // std::exchange stores the new pointer in the slot and hands back the old one in a single step.
  // The fake is only pointed to, not owned.
  Installed(I* Routes::*slot, I* fake) : slot_(slot), before_(std::exchange(routes().*slot, fake)) {}
  // Puts the saved pointer back without looking at what the slot holds now. With fakes A then B on
  // one slot, ending A first would leave B to restore a pointer to the dead A.
  ~Installed() { routes().*slot_ = before_; }
  // A copy would restore the slot a second time, perhaps after a later fake had taken it. This
  // also makes every class holding an Installed uncopyable, which matters because the slot keeps
  // that object's address.
  Installed(const Installed&) = delete;
  Installed& operator=(const Installed&) = delete;

  // Reached only when a test left the called method unset. Throwing names the cause, where
  // following a null pointer would be undefined behaviour.
  I& before() const {
    if (!before_) throw std::logic_error("a fake forwards, but nothing was registered before it");
    return *before_;
  }

 private:
  // A pointer to a member of Routes, so one template can serve every slot whatever its interface
  // type.
  I* Routes::*slot_;
  // Not owned: the earlier interface has to outlive this guard, for both forwarding and restoring.
  // Null when the slot was empty.
  I* before_;
};

// The order of members matters here and in the fakes below. `on` is declared before `installed_`,
// so it is filled before the fake is registered, and the slot is restored before `on` is
// destroyed.
class ListingFake : public ListingRoutes {
 public:
  // An aggregate, so a test can name just the entries it wants. Designated initializers must
  // follow the order of declaration: `browse_sub` before `front_page`, `front_page` before
  // `r_all`. Entries left out are empty functions, which test as false.
  struct Methods {
    std::function<void(const appglobals::PostSource&, int, std::optional<std::string>)> browse_sub{};
    std::function<void()> front_page{}, r_all{}, global_search{}, saved_posts{}, upvoted_posts{}, submissions{};
    std::function<void(const reddit::SubredditPtr&)> do_sub{}, un_sub{};
    std::function<void()> change_flair{}, fill_creddit{};
    std::function<void(const reddit::ThingPtr&)> remove_collection_row{};
  } on;
  // Starts with every entry empty, so calls pass straight through until the test assigns something
  // to `on`.
  ListingFake() : ListingFake(Methods{}) {}
  explicit ListingFake(Methods methods) : on(std::move(methods)), installed_(&Routes::listing, this) {}

  // `title` is moved in both branches, but only one of them runs, so it is moved from once.
  void browse_sub(const appglobals::PostSource& source, int backto, std::optional<std::string> title) override {
    on.browse_sub ? on.browse_sub(source, backto, std::move(title))
                  : installed_.before().browse_sub(source, backto, std::move(title));
  }
  // The entry is looked up at the moment of the call, so one assigned or cleared after
  // construction counts from the next call on.
  void front_page() override { on.front_page ? on.front_page() : installed_.before().front_page(); }
  void r_all() override { on.r_all ? on.r_all() : installed_.before().r_all(); }
  void global_search() override { on.global_search ? on.global_search() : installed_.before().global_search(); }
  void saved_posts() override { on.saved_posts ? on.saved_posts() : installed_.before().saved_posts(); }
  void upvoted_posts() override { on.upvoted_posts ? on.upvoted_posts() : installed_.before().upvoted_posts(); }
  void submissions() override { on.submissions ? on.submissions() : installed_.before().submissions(); }
  void do_sub(const reddit::SubredditPtr& s) override { on.do_sub ? on.do_sub(s) : installed_.before().do_sub(s); }
  void un_sub(const reddit::SubredditPtr& s) override { on.un_sub ? on.un_sub(s) : installed_.before().un_sub(s); }
  void change_flair() override { on.change_flair ? on.change_flair() : installed_.before().change_flair(); }
  void fill_creddit() override { on.fill_creddit ? on.fill_creddit() : installed_.before().fill_creddit(); }
  void remove_collection_row(const reddit::ThingPtr& post) override {
    on.remove_collection_row ? on.remove_collection_row(post) : installed_.before().remove_collection_row(post);
  }

 private:
  Installed<ListingRoutes> installed_;
};

// With only `view_thread` set, `view_thread(post, 3)` runs the test's function with 3, while
// `paste_post_link()` still reaches the interface registered before.
class ThreadFake : public ThreadRoutes {
 public:
  struct Methods {
    std::function<void(const reddit::SubmissionPtr&, int)> view_thread{};
    std::function<void()> paste_post_link{};
  } on;
  ThreadFake() : ThreadFake(Methods{}) {}
  explicit ThreadFake(Methods methods) : on(std::move(methods)), installed_(&Routes::thread, this) {}

  void view_thread(const reddit::SubmissionPtr& post, int actual) override {
    on.view_thread ? on.view_thread(post, actual) : installed_.before().view_thread(post, actual);
  }
  void paste_post_link() override { on.paste_post_link ? on.paste_post_link() : installed_.before().paste_post_link(); }

 private:
  Installed<ThreadRoutes> installed_;
};

// Forwarding leaves this fake registered. If the earlier interface's `run_red` in turn calls
// `routes().items->show_text`, that call comes back here and runs the test's `show_text` if there
// is one.
class ItemsFake : public ItemRoutes {
 public:
  struct Methods {
    std::function<void(const reddit::SubmissionPtr&, const std::string&, int)> run_red{};
    // These two share a signature but are separate entries: setting one leaves the other
    // forwarding.
    std::function<void(const reddit::ThingPtr&)> show_text{}, commentcontext{};
    std::function<void(const Routes::PostMenu&)> submissioncontext{};
    std::function<void(const reddit::SubmissionPtr&)> save_post{};
  } on;
  ItemsFake() : ItemsFake(Methods{}) {}
  explicit ItemsFake(Methods methods) : on(std::move(methods)), installed_(&Routes::items, this) {}

  void run_red(const reddit::SubmissionPtr& post, const std::string& row, int actual) override {
    on.run_red ? on.run_red(post, row, actual) : installed_.before().run_red(post, row, actual);
  }
  void show_text(const reddit::ThingPtr& item) override {
    on.show_text ? on.show_text(item) : installed_.before().show_text(item);
  }
  void commentcontext(const reddit::ThingPtr& item) override {
    on.commentcontext ? on.commentcontext(item) : installed_.before().commentcontext(item);
  }
  void submissioncontext(const Routes::PostMenu& menu) override {
    on.submissioncontext ? on.submissioncontext(menu) : installed_.before().submissioncontext(menu);
  }
  void save_post(const reddit::SubmissionPtr& post) override {
    on.save_post ? on.save_post(post) : installed_.before().save_post(post);
  }

 private:
  Installed<ItemRoutes> installed_;
};

// A test that must not reach the earlier interface has to set each entry its code may call, even
// if only to an empty lambda; an unset one forwards.
class DirectoryFake : public DirectoryRoutes {
 public:
  struct Methods {
    std::function<void(const reddit::RedditorPtr&, int)> view_user{};
    std::function<void()> view_profile{}, list_subscriptions{}, subreddit_list{}, redditors_list{};
  } on;
  DirectoryFake() : DirectoryFake(Methods{}) {}
  explicit DirectoryFake(Methods methods) : on(std::move(methods)), installed_(&Routes::directory, this) {}

  void view_user(const reddit::RedditorPtr& user, int num) override {
    on.view_user ? on.view_user(user, num) : installed_.before().view_user(user, num);
  }
  void view_profile() override { on.view_profile ? on.view_profile() : installed_.before().view_profile(); }
  void list_subscriptions() override {
    on.list_subscriptions ? on.list_subscriptions() : installed_.before().list_subscriptions();
  }
  void subreddit_list() override { on.subreddit_list ? on.subreddit_list() : installed_.before().subreddit_list(); }
  void redditors_list() override { on.redditors_list ? on.redditors_list() : installed_.before().redditors_list(); }

 private:
  Installed<DirectoryRoutes> installed_;
};

// Fakes of one interface stack. If an inner one sets only `show_wiki_page`, its `view_wiki` goes
// to the outer fake, which runs its own entry or passes the call further back.
class WikiFake : public WikiRoutes {
 public:
  struct Methods {
    std::function<void(const reddit::SubredditPtr&, int)> show_wiki_page{};
    std::function<void(const reddit::SubredditPtr&)> view_wiki{};
  } on;
  WikiFake() : WikiFake(Methods{}) {}
  explicit WikiFake(Methods methods) : on(std::move(methods)), installed_(&Routes::wiki, this) {}

  void show_wiki_page(const reddit::SubredditPtr& sub, int actual) override {
    on.show_wiki_page ? on.show_wiki_page(sub, actual) : installed_.before().show_wiki_page(sub, actual);
  }
  void view_wiki(const reddit::SubredditPtr& sub) override {
    on.view_wiki ? on.view_wiki(sub) : installed_.before().view_wiki(sub);
  }

 private:
  Installed<WikiRoutes> installed_;
};

// Some methods here return a value, so a test's function for them must return one too; it reaches
// the caller unchanged, as does the result of a forwarded call.
class ComposeFake : public ComposeRoutes {
 public:
  using Reply = std::function<reddit::ThingPtr(const std::string& text)>;
  struct Methods {
    std::function<void()> new_post{};
    std::function<void(const reddit::DraftPtr&)> open_draft{};
    std::function<int(const Routes::SubredditRows&, int, const std::string&, const std::string&,
                      const reddit::DraftPtr&)>
        launch_new_post{};
    std::function<void(const reddit::SubredditPtr&, const std::string&)> launch_new_message{};
    // The third argument is the callback that turns text into a thing. The fake never calls it: a
    // test's function can call it with a text of its own, or leave it alone and return any result.
    std::function<reddit::ThingPtr(const std::string&, const std::string&, Reply, const std::string&)>
        launch_make_comment{};
  } on;
  ComposeFake() : ComposeFake(Methods{}) {}
  explicit ComposeFake(Methods methods) : on(std::move(methods)), installed_(&Routes::compose, this) {}

  void new_post() override { on.new_post ? on.new_post() : installed_.before().new_post(); }
  void open_draft(const reddit::DraftPtr& draft) override {
    on.open_draft ? on.open_draft(draft) : installed_.before().open_draft(draft);
  }
  int launch_new_post(const Routes::SubredditRows& reddits, int which, const std::string& title,
                      const std::string& body, const reddit::DraftPtr& draft) override {
    return on.launch_new_post ? on.launch_new_post(reddits, which, title, body, draft)
                              : installed_.before().launch_new_post(reddits, which, title, body, draft);
  }
  void launch_new_message(const reddit::SubredditPtr& from, const std::string& author) override {
    on.launch_new_message ? on.launch_new_message(from, author) : installed_.before().launch_new_message(from, author);
  }
  reddit::ThingPtr launch_make_comment(const std::string& prompt, const std::string& original, Reply funct,
                                       const std::string& default_value) override {
    // `funct` is moved to whichever side runs, which then holds the callback; the strings go on by
    // reference.
    return on.launch_make_comment
               ? on.launch_make_comment(prompt, original, std::move(funct), default_value)
               : installed_.before().launch_make_comment(prompt, original, std::move(funct), default_value);
  }

 private:
  Installed<ComposeRoutes> installed_;
};

// Both methods answer with an optional string. A test's lambda may return a plain string or
// std::nullopt, since std::function converts either to the declared result.
class ChoosersFake : public ChooserRoutes {
 public:
  struct Methods {
    std::function<std::optional<std::string>(const std::vector<Routes::FlairTemplate>&)> launch_choose_flair{};
    std::function<std::optional<std::string>(const std::vector<reddit::CollectionPtr>&)> launch_collection_picker{};
  } on;
  ChoosersFake() : ChoosersFake(Methods{}) {}
  explicit ChoosersFake(Methods methods) : on(std::move(methods)), installed_(&Routes::choosers, this) {}

  std::optional<std::string> launch_choose_flair(const std::vector<Routes::FlairTemplate>& templates) override {
    return on.launch_choose_flair ? on.launch_choose_flair(templates)
                                  : installed_.before().launch_choose_flair(templates);
  }
  std::optional<std::string> launch_collection_picker(const std::vector<reddit::CollectionPtr>& c) override {
    return on.launch_collection_picker ? on.launch_collection_picker(c) : installed_.before().launch_collection_picker(c);
  }

 private:
  Installed<ChooserRoutes> installed_;
};

}  // namespace testing_support
