/*
 * Builds JSON answers in the shapes of Reddit's moderation endpoints and registers a set of them
 * for one subreddit. Small builders make single entries, others wrap those in the envelope of an
 * answer, and serve_moderation hands the results to the FakeServer, along with posts and comments
 * from the fake_reddit builders. The fixed answers are built once, when serve_moderation runs, and
 * no change is carried over to a later read: a rule that was removed is still listed. Where order
 * matters, ids also go into an array, because a json object sorts its keys.
 */
#include "tests/support/fake_moderation.h"

#include "tests/support/fake_reddit.h"

namespace testing_support {

namespace {

// The id is made from the name, so "books" gives "t5_books" and a test can work it out without
// asking the server.
json owner(const std::string& subreddit) {
  return {{"displayName", subreddit}, {"type", "subreddit"}, {"id", "t5_" + subreddit}};
}

// An empty name makes a deleted account with id 0; named authors all get id 1, so the id does not
// tell them apart. The fields are merged last and win over the defaults: {"isMod": true} changes
// that flag and leaves the rest. They must be an object, since update throws on other types.
json modmail_author(const std::string& name, const json& fields) {
  json author =
      name.empty()
          ? json{{"isMod", false}, {"isAdmin", false}, {"name", "[deleted]"}, {"isDeleted", true}, {"id", 0}}
          : json{{"isMod", false}, {"isAdmin", false}, {"name", name}, {"isDeleted", false}, {"isHidden", false}, {"id", 1}};
  author.update(fields);
  return author;
}

// Shared by the list and the single conversation, so both describe it with the same fields.
// numMessages is the length of obj_ids; the list passes an empty array and so reports 0.
json conversation_fields(const std::string& id, const std::string& subject, const std::string& subreddit,
                         const json& obj_ids) {
  return {{"id", id},
          {"subject", subject},
          {"owner", owner(subreddit)},
          {"objIds", obj_ids},
          {"isInternal", false},
          {"isHighlighted", false},
          {"state", 1},
          {"numMessages", obj_ids.size()},
          {"lastUpdated", "2021-12-09T00:11:22.681986+00:00"}};
}

}  // namespace

json modmail_list(const std::string& subreddit, const std::vector<ModmailHeader>& conversations) {
  json all = json::object(), ids = json::array();
  for (const ModmailHeader& c : conversations) {
    // The object sorts by key, which puts "c10" before "c2"; only ids keeps the caller's order. An
    // id given twice is listed twice, but the later subject replaces the earlier one.
    all[c.id] = conversation_fields(c.id, c.subject, subreddit, json::array());
    ids.push_back(c.id);
  }
  return {{"conversations", all}, {"messages", json::object()}, {"conversationIds", ids}, {"viewerId", "t2_me"}};
}

json modmail_conversation(const std::string& id, const std::string& subject, const std::string& subreddit,
                          const std::vector<ModmailLine>& messages) {
  json obj_ids = json::array(), by_id = json::object();
  for (const ModmailLine& m : messages) {
    obj_ids.push_back({{"id", m.id}, {"key", "messages"}});
    // The body is wrapped in HTML, not rendered from Markdown: "**Dune**" keeps its asterisks in
    // both fields. Messages are keyed by id, so their order is found only in obj_ids.
    by_id[m.id] = {{"id", m.id},
                   {"body", "<div class=\"md\"><p>" + m.body + "</p></div>"},
                   {"bodyMarkdown", m.body},
                   {"author", modmail_author(m.author, m.author_fields)},
                   {"isInternal", false},
                   {"date", "2021-12-09T00:11:22.681986+00:00"}};
  }
  // Reddit lists a moderator's action among the ids too.
  obj_ids.push_back({{"id", "act1"}, {"key", "modActions"}});
  // modActions stays empty although objIds names "act1". A reader has to look at the key of each
  // id and must not expect every id to be found under messages.
  return {{"conversation", conversation_fields(id, subject, subreddit, obj_ids)},
          {"messages", by_id},
          {"modActions", json::object()},
          {"user", json::object()}};
}

// A key in extra replaces the default of the same name, so a test can set its own id or date. The
// id is otherwise "t2_" plus the name, the same form invited_moderators uses.
json listed_user(const std::string& name, double date, json extra) {
  json u = {{"name", name}, {"id", "t2_" + name}, {"date", date}};
  u.update(extra);
  return u;
}

// The vector becomes a JSON array even when it is empty, so children is [] and not null.
json user_list(std::vector<json> users) {
  return {{"kind", "UserList"}, {"data", {{"children", std::move(users)}}}};
}

// Entries go in as they are, without the kind and data wrapper that t1 or t3 put around theirs.
// Both after and before are null, so this is a single page with nothing to follow.
json bare_listing(std::vector<json> entries) {
  return {{"kind", "Listing"},
          {"data", {{"modhash", nullptr}, {"children", std::move(entries)}, {"after", nullptr}, {"before", nullptr}}}};
}

json invited_moderators(const std::vector<std::string>& names) {
  json found = json::object(), ids = json::array();
  for (const std::string& n : names) {
    // The full id is the key here and is repeated in ids; the two must stay equal, or a reader
    // that goes through moderatorIds finds no entry.
    found["t2_" + n] = {{"username", n}, {"id", "t2_" + n}, {"moddedAtUTC", 1578247466}, {"postKarma", 1}};
    ids.push_back("t2_" + n);
  }
  return {{"after", nullptr}, {"before", nullptr}, {"moderators", found}, {"moderatorIds", ids}, {"allUsersLoaded", true}};
}

// data is looked up by id and order tells how to show the reasons. Both are filled in the same
// loop, so each id in order has its entry in data.
json removal_reasons(const std::vector<ReasonRow>& reasons) {
  json data = json::object(), order = json::array();
  for (const ReasonRow& r : reasons) {
    data[r.id] = {{"id", r.id}, {"title", r.title}, {"message", r.message}};
    order.push_back(r.id);
  }
  return {{"data", data}, {"order", order}};
}

// The short name serves as the violation reason too. priority is only stored: rules are sent in
// the order of the caller's vector, not sorted by it.
json rule(const std::string& short_name, const std::string& kind, int priority, const std::string& description) {
  return {{"kind", kind},
          {"description", description},
          {"short_name", short_name},
          {"violation_reason", short_name},
          {"created_utc", 1587969502.0},
          {"priority", priority},
          {"description_html", nullptr}};
}

json rules_answer(std::vector<json> rules) {
  return {{"rules", std::move(rules)}, {"site_rules", {"Spam"}}, {"site_rules_flow", json::array()}};
}

json rules_changed(std::vector<json> rules) {
  // The rules are dumped to text, so a client has to parse the answer and then parse the string
  // under rules. The parentheses in json(...) matter: braces would wrap the array in another
  // array.
  return {{"json", {{"errors", json::array()}, {"data", {{"rules", json(std::move(rules)).dump()}}}}}};
}

// The text is fixed as not editable and richtext is empty, so the label is found in text alone.
json flair_template(const std::string& id, const std::string& text, bool mod_only) {
  return {{"id", id},         {"text", text},          {"type", "text"},       {"text_editable", false},
          {"mod_only", mod_only}, {"richtext", json::array()}, {"background_color", ""}, {"text_color", "dark"}};
}

// The description follows the title, "Classics" giving "About Classics". The collection has no
// posts, and its subreddit_id is the same whatever subreddit is served.
json collection(const std::string& id, const std::string& title) {
  return {{"collection_id", id},         {"title", title}, {"description", "About " + title},
          {"subreddit_id", "t5_sub"},    {"link_ids", json::array()}, {"author_name", "mod"},
          {"created_at_utc", 1557516469.765}};
}

// The id is joined from both arguments, as in "ModAction_banuser_modbob". Two entries with the
// same action and moderator would therefore share an id.
json modaction(const std::string& action, const std::string& mod) {
  return {{"kind", "modaction"},
          {"data",
           {{"action", action},
            {"mod", mod},
            {"mod_id36", "7s22u"},
            {"id", "ModAction_" + action + "_" + mod},
            {"created_utc", 1479069111.0},
            {"details", nullptr},
            {"description", nullptr},
            {"target_fullname", nullptr}}}};
}

json settings_answer(json settings) { return {{"kind", "subreddit_settings"}, {"data", std::move(settings)}}; }

// Paths under /r/ and some under /api/v1/ contain the subreddit's name; the modmail, rule-changing
// and collection paths do not, so serving a second subreddit on the same server registers those
// again.
void serve_moderation(FakeServer& s, const std::string& sub) {
  const std::string r = "/r/" + sub;
  // The empty errors array is what marks the change as done; the same answer is used for several
  // endpoints.
  auto ok = FakeResponse::json({{"json", {{"errors", json::array()}}}});
  // t5 says user_is_moderator is false unless told otherwise, so it has to be set here for the
  // user to count as a moderator.
  s.set_default("GET", r + "/about",
                FakeResponse::json(t5(sub, {{"user_is_moderator", true}, {"title", "All about " + sub}})));
  s.set_default("GET", "/api/mod/conversations",
                FakeResponse::json(modmail_list(sub, {{"c1", "Why was my post removed?"}, {"c2", "Spam wave tonight"}})));
  s.set_default("GET", "/api/mod/conversations/c1",
                FakeResponse::json(modmail_conversation(
                    "c1", "Why was my post removed?", sub,
                    {{"m1", "amy", "My post about **Dune** vanished. Why?"},
                     {"m2", "modbob", "It broke rule 2. See [the rules](https://www.reddit.com/r/" + sub + "/about/rules)."}})));
  s.set_default("GET", "/api/mod/conversations/c2",
                FakeResponse::json(modmail_conversation("c2", "Spam wave tonight", sub,
                                                        {{"m3", "modbob", "Lots of spam on new posts tonight."}})));
  s.set_default("POST", "/api/mod/conversations/read", FakeResponse::text("", 204));
  // Any reply is answered with the same conversation, holding one message "Thanks" from "me",
  // whatever text was sent. Only the id follows the conversation replied to.
  for (const char* id : {"c1", "c2"}) {
    s.set_default("POST", std::string("/api/mod/conversations/") + id + "/archive", FakeResponse::text("", 204));
    s.set_default("POST", std::string("/api/mod/conversations/") + id,
                  FakeResponse::json(modmail_conversation(id, "Reply", sub, {{"m9", "me", "Thanks"}})));
  }
  // The queue mixes a post and a comment. t1 has no link_title of its own, so it is given here to
  // name the post the comment belongs to.
  s.set_default("GET", r + "/about/modqueue",
                FakeResponse::json(listing({t3("q1", {{"title", "Buy cheap books now"}}),
                                            t1("q2", {{"link_title", "What are you reading?"}})})));
  s.set_default("GET", r + "/about/reports",
                FakeResponse::json(listing({t3("p1", {{"title", "Free ebooks, click here"}})})));
  s.set_default("GET", r + "/about/edited",
                FakeResponse::json(listing({t1("e1", {{"link_title", "Best fantasy of the year"}})})));
  s.set_default("GET", r + "/about/unmoderated",
                FakeResponse::json(listing({t3("u1", {{"title", "New here, hello"}})})));
  // An empty listing, so the case with nothing to show is served too.
  s.set_default("GET", r + "/about/spam", FakeResponse::json(listing({})));
  s.set_default("GET", r + "/about/log",
                FakeResponse::json(listing({modaction("removelink", "modbob"), modaction("banuser", "modbob"),
                                            modaction("approvecomment", "modamy")})));
  // One ban carries a note and the other days_left, so neither field is present in every entry.
  s.set_default("GET", r + "/about/banned",
                FakeResponse::json(bare_listing({listed_user("spammer1", 1600000000, {{"note", "spam"}}),
                                                 listed_user("troll2", 1600000000, {{"days_left", 3}})})));
  s.set_default("GET", r + "/about/moderators",
                FakeResponse::json(user_list({listed_user("modbob", 1500000000), listed_user("modamy", 1500000000)})));
  s.set_default("GET", "/api/v1/" + sub + "/moderators_invited", FakeResponse::json(invited_moderators({"newmod"})));
  s.set_default("GET", r + "/about/contributors", FakeResponse::json(bare_listing({listed_user("amy", 1600000000)})));
  s.set_default("GET", r + "/about/wikicontributors",
                FakeResponse::json(bare_listing({listed_user("zed", 1600000000)})));
  s.set_default("GET", r + "/about/rules",
                FakeResponse::json(rules_answer({rule("Be kind", "all", 0, "No insults."),
                                                 rule("No spam", "link", 1, "No advertising."),
                                                 rule("Stay on topic", "all", 2, "Books only.")})));
  s.set_default("POST", "/api/reorder_subreddit_rules", ok);
  // A rule made or changed is answered with itself, as Reddit answers.
  auto rule_echo = [](const ReceivedRequest& q) {
    // Name, kind and description come from the form that was sent. The priority is always 3, the
    // next one after the three rules served above with 0 to 2, also when an existing rule is
    // changed.
    return FakeResponse::json(
        rules_changed({rule(q.form_value("short_name"), q.form_value("kind"), 3, q.form_value("description"))}));
  };
  s.set_handler("POST", "/api/add_subreddit_rule", rule_echo);
  s.set_handler("POST", "/api/update_subreddit_rule", rule_echo);
  s.set_default("POST", "/api/remove_subreddit_rule", ok);
  s.set_default("GET", "/api/v1/collections/subreddit_collections",
                FakeResponse::json(json::array({collection("k1", "Book of the month"), collection("k2", "Classics")})));
  s.set_default("POST", "/api/v1/collections/delete_collection", FakeResponse::json(json::object()));
  s.set_default("GET", r + "/api/user_flair_v2",
                FakeResponse::json(json::array({flair_template("uf1", "Bookworm"), flair_template("uf2", "Librarian"),
                                                flair_template("uf3", "Author")})));
  // Only "lf3" is for moderators; the other templates take the default of false.
  s.set_default("GET", r + "/api/link_flair_v2",
                FakeResponse::json(json::array({flair_template("lf1", "Discussion"), flair_template("lf2", "Review"),
                                                flair_template("lf3", "Mod post", true)})));
  s.set_default("POST", r + "/api/deleteflairtemplate", ok);
  s.set_default("PATCH", r + "/api/flair_template_order", FakeResponse::text("", 200));
  s.set_default("GET", "/api/v1/" + sub + "/removal_reasons",
                FakeResponse::json(removal_reasons({{"rr1", "Spam", "Please do not advertise here."},
                                                    {"rr2", "Off topic", "This subreddit is about books."}})));
  s.set_default("POST", "/api/v1/" + sub + "/removal_reasons", FakeResponse::json({{"id", "rr9"}}));
  // "rr9" is not in the list above but is the id given to a newly added reason, so it needs its
  // own answers for a test that adds a reason and then edits or deletes it.
  for (const char* id : {"rr1", "rr2", "rr9"}) {
    s.set_default("PUT", "/api/v1/" + sub + "/removal_reasons/" + id, FakeResponse::text("", 200));
    s.set_default("DELETE", "/api/v1/" + sub + "/removal_reasons/" + id, FakeResponse::text("", 200));
  }
  // The values include text, booleans, a number and a null, so a reader has to cope with each of
  // these types.
  s.set_default("GET", r + "/about/edit",
                FakeResponse::json(settings_answer({{"title", "All about " + sub},
                                                    {"over_18", false},
                                                    {"allow_images", true},
                                                    {"submit_text", ""},
                                                    {"suggested_comment_sort", nullptr},
                                                    {"wiki_edit_age", 0},
                                                    {"subreddit_id", "t5_" + sub},
                                                    {"spam_selfposts", "high"}})));
}

}  // namespace testing_support
