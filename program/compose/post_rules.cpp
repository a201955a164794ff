/*
 * Turns a subreddit's posting requirements into text to show, and checks a title and body against
 * the same requirements before a post is sent. On opening, the blocking fetch fills a facts
 * record, whose requirements become the guidelines text and whose stored errors become a message
 * for the user. On sending, the check yields the first broken requirement or nothing, and a
 * separate filter picks the media to upload. Apart from that fetch, the functions here work only
 * on their arguments and share no state.
 */
#include "program/compose/post_rules.h"

#include <vector>

namespace compose {

namespace {

// An empty list adds nothing, not even its label, so requirements that ask for nothing still give
// an empty text. Every string is followed by a comma and a space, the last one too: "a" and "b"
// come out as "a, b, " and a line break.
void add_list(std::string& out, const char* label, const std::vector<std::string>& strings) {
  if (strings.empty()) return;
  out += label;
  for (const std::string& s : strings) out += s + ", ";
  out += "\n";
}

// Tests whether a limit is present, not its value, so a limit of 0 still gets its line.
void add_length(std::string& out, const char* label, const std::optional<long long>& n) {
  if (n) out += label + std::to_string(*n) + ".\n";
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

std::size_t character_count(const std::string& utf8) {
  std::size_t n = 0;
  // UTF-8 continuation bytes have the top bits 10, so counting the other bytes counts one per
  // character: "é" is C3 A9, and only C3 is counted.
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string guidelines_text(const reddit::PostRequirements& r) {
  std::string out;
  if (r.guidelines_text) out = *r.guidelines_text + "\n";
  add_length(out, "Title Min length: ", r.title_text_min_length);
  add_length(out, "Title Max length: ", r.title_text_max_length);
  add_length(out, "body Min length: ", r.body_text_min_length);
  add_length(out, "body Max length: ", r.body_text_max_length);
  add_list(out, "Strings that have been blacklisted in the body: ", r.body_blacklisted_strings);
  add_list(out, "Strings that are required in the body: ", r.body_required_strings);
  add_list(out, "Strings that have been blacklisted in the title: ", r.title_blacklisted_strings);
  add_list(out, "Strings that are required in the title: ", r.title_required_strings);
  return out;
}

std::optional<Refusal> check_post(const reddit::PostRequirements& r, const std::string& title,
                                  const std::string& body) {
  using F = Refusal::Focus;
  // Signed like the limits, so the comparisons below mix no signed and unsigned values. Limits are
  // inclusive: with a minimum of 5 and a maximum of 300, lengths 5 and 300 pass while 4 and 301
  // are refused.
  long long title_len = static_cast<long long>(character_count(title));
  long long body_len = static_cast<long long>(character_count(body));
  if (r.title_text_min_length && title_len < *r.title_text_min_length)
    return Refusal{F::subject,
                   "Subject is required to be at least " + std::to_string(*r.title_text_min_length) + " characters."};
  if (r.title_text_max_length && title_len > *r.title_text_max_length)
    return Refusal{F::subject,
                   "Subject is required to be no more than " + std::to_string(*r.title_text_max_length) + " characters."};
  if (r.body_text_min_length && body_len < *r.body_text_min_length)
    return Refusal{F::body,
                   "Body is required to be at least " + std::to_string(*r.body_text_min_length) + " characters long."};
  if (r.body_text_max_length && body_len > *r.body_text_max_length)
    return Refusal{F::body, "Body is required to be no more than " + std::to_string(*r.body_text_max_length) +
                                " characters long."};
  for (const std::string& x : r.body_blacklisted_strings)
    if (contains(body, " " + x)) return Refusal{F::unchanged, x + " may be a blacklisted string in the body. You can't use it."};
  // The string checks leave the focus where it is, unlike the length checks, which send it to the
  // box at fault.
  for (const std::string& x : r.body_required_strings)
    if (!contains(body, x)) return Refusal{F::unchanged, x + " is a required string in the body. You can't post without using it."};
  for (const std::string& x : r.title_blacklisted_strings)
    if (contains(title, x)) return Refusal{F::unchanged, x + " is a blacklisted string in the subject. You can't use it."};
  for (const std::string& x : r.title_required_strings)
    if (!contains(title, x)) return Refusal{F::unchanged, x + " is a required string in the title. You can't post without using it."};
  return std::nullopt;
}

std::map<std::string, reddit::InlineMedia> media_to_send(const std::map<std::string, reddit::InlineMedia>& media,
                                                         const std::string& body, bool as_link) {
  std::map<std::string, reddit::InlineMedia> used;
  if (as_link) return used;
  // The braces are part of the search, so an anchor "img1" is not taken as present because the
  // body holds "{img10}".
  for (const auto& [anchor, medium] : media)
    if (body.find("{" + anchor + "}") != std::string::npos) used.emplace(anchor, medium);
  return used;
}

PostingFacts read_posting_facts(const reddit::SubredditPtr& subreddit) {
  PostingFacts facts;
  reddit::Posting posting(subreddit);
  // The two reads have separate try blocks, so failing to get the requirements does not stop the
  // flairs from being read. A read that throws never reaches its assignment, which leaves that
  // part empty. The exception pointer lets a worker hand the error on to another thread.
  try {
    facts.requirements = posting.requirements();
  } catch (...) {
    facts.requirements_error = std::current_exception();
  }
  try {
    facts.flairs = posting.link_flair_templates();
  } catch (...) {
    facts.flairs_error = std::current_exception();
  }
  return facts;
}

// Expects the bare subreddit name, because the "r/" is added here. The case where both parts
// failed must be tested first, or the message would mention only one of them.
std::string unread_parts_text(const PostingFacts& facts, const std::string& subreddit) {
  const char* parts = nullptr;
  if (facts.requirements_error && facts.flairs_error) parts = "the posting requirements or the flairs";
  else if (facts.requirements_error) parts = "the posting requirements";
  else if (facts.flairs_error) parts = "the flairs";
  if (!parts) return "";
  return std::string("I couldn't read ") + parts + " of r/" + subreddit + ".";
}

}  // namespace compose
