#pragma once
// The richest comments Reddit sends, and a post's comments answer made of
// copies of one, for the checks that the largest answer of Reddit's own
// kind loads and for the figures of what it costs. Header only: the tests
// and the refusal bench share it.
//
//   std::string answer = testing_support::rich_thread(testing_support::rich_comment(), 100, 99);  // 10,000
//   std::size_t n = testing_support::values_in(testing_support::rich_comment());  // as the client counts

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace testing_support {

// The values of `j` as the Reddit client's answer budget counts them
// (platform/reddit/document.h): each once, an empty array or object twice.
inline std::size_t values_in(const nlohmann::json& j) {
  if (!j.is_structured()) return 1;
  if (j.empty()) return 2;
  std::size_t n = 1;
  for (const auto& v : j) n += values_in(v);
  return n;
}

// A comment with every field Reddit sends with one today, three kinds of
// award with their icons, a flair and a rich-text body: more values than
// any comment of the recorded answers (tests/reddit/answer_bounds_test.cpp
// checks that).
inline nlohmann::json rich_comment() {
  using nlohmann::json;
  auto award = [](const std::string& id, const std::string& name, int price, int count) {
    json icons = json::array();
    for (int size : {16, 32, 48, 64, 128})
      icons.push_back({{"url", "https://example.com/awards/" + name + "_" + std::to_string(size) + ".png"},
                       {"width", size},
                       {"height", size}});
    return json{{"giver_coin_reward", nullptr}, {"subreddit_id", nullptr}, {"is_new", false},
                {"days_of_drip_extension", 0}, {"coin_price", price}, {"id", id},
                {"penny_donate", nullptr}, {"award_sub_type", "GLOBAL"}, {"coin_reward", 0},
                {"icon_url", "https://example.com/awards/" + name + "_512.png"}, {"days_of_premium", 0},
                {"tiers_by_required_awardings", nullptr}, {"resized_icons", icons}, {"icon_width", 512},
                {"static_icon_width", 512}, {"start_date", nullptr}, {"is_enabled", true},
                {"awardings_required_to_grant_benefits", nullptr},
                {"description", "Shows the " + name + " award on the comment, for all to see."},
                {"end_date", nullptr}, {"subreddit_coin_reward", 0}, {"count", count},
                {"static_icon_height", 512}, {"name", name},
                {"icon_format", nullptr}, {"icon_height", 512}, {"penny_price", nullptr}, {"award_type", "global"},
                {"static_icon_url", "https://example.com/awards/" + name + "_static.png"}};
  };
  std::string body =
      "A long answer, as the most upvoted comments of a big thread are: it says what happened, then why, then "
      "what the writer would do next time, with a [link](https://example.com/more) and a quote.";
  json rich_text = {{"document",
                     json::array({{{"e", "par"}, {"c", json::array({{{"e", "text"}, {"t", body}}})}},
                                  {{"e", "blockquote"},
                                   {"c", json::array({{{"e", "par"}, {"c", json::array({{{"e", "text"}, {"t", "A quote."}}})}}})}},
                                  {{"e", "par"},
                                   {"c", json::array({{{"e", "link"}, {"u", "https://example.com/more"}, {"t", "link"}}})}}})}};
  return {{"kind", "t1"},
          {"data",
           {{"author_flair_background_color", "#dadada"}, {"subreddit_id", "t5_2qh1i"}, {"approved_at_utc", nullptr},
            {"author_is_blocked", false}, {"comment_type", nullptr}, {"awarders", json::array()},
            {"mod_reason_by", nullptr}, {"banned_by", nullptr}, {"author_flair_type", "richtext"},
            {"total_awards_received", 5}, {"subreddit", "bench"}, {"removed", false},
            {"author_flair_template_id", "a1b2c3d4-0000-0000-0000-000000000000"}, {"likes", nullptr},
            {"rtjson", rich_text}, {"replies", ""}, {"user_reports", json::array()}, {"saved", false},
            {"id", "model"}, {"banned_at_utc", nullptr}, {"mod_reason_title", nullptr}, {"gilded", 3},
            {"archived", false}, {"collapsed_reason_code", nullptr}, {"no_follow", false}, {"spam", false},
            {"can_mod_post", false}, {"send_replies", true}, {"parent_id", "t3_abc"}, {"score", 16536},
            {"author_fullname", "t2_abc12"}, {"removal_reason", nullptr}, {"approved_by", nullptr},
            {"mod_note", nullptr},
            {"all_awardings", json::array({award("gid_3", "Platinum", 1800, 1), award("gid_2", "Gold", 500, 2),
                                           award("gid_1", "Silver", 100, 2)})},
            {"collapsed", false}, {"body", body},
            {"edited", 1546402668.0}, {"top_awarded_type", nullptr}, {"author_flair_css_class", "helper"},
            {"name", "t1_model"}, {"is_submitter", false}, {"downs", 0},
            {"author_flair_richtext",
             json::array({{{"e", "emoji"}, {"a", ":star:"}, {"u", "https://example.com/emoji/star.png"}},
                          {{"e", "text"}, {"t", "Helper"}}})},
            {"author_patreon_flair", false},
            {"body_html", "<div class=\"md\"><p>" + body + "</p>\n</div>"},
            {"gildings", {{"gid_1", 2}, {"gid_2", 2}, {"gid_3", 1}}}, {"collapsed_reason", nullptr},
            {"distinguished", nullptr}, {"associated_award", nullptr}, {"stickied", false}, {"author_premium", true},
            {"can_gild", true}, {"link_id", "t3_abc"}, {"unrepliable_reason", nullptr}, {"approved", false},
            {"author_flair_text_color", "dark"}, {"score_hidden", false},
            {"permalink", "/r/bench/comments/abc/a_big_thread/model/"}, {"subreddit_type", "public"},
            {"locked", false}, {"report_reasons", nullptr}, {"created", 1546384343.0},
            {"author_flair_text", ":star: Helper"}, {"treatment_tags", json::array()}, {"author", "Commenter"},
            {"created_utc", 1546384343.0}, {"subreddit_name_prefixed", "r/bench"}, {"controversiality", 0},
            {"depth", 0}, {"ignore_reports", false}, {"collapsed_because_crowd_control", nullptr},
            {"mod_reports", json::array()}, {"num_reports", nullptr}, {"ups", 16536}}}};
}

// /comments/<post>'s answer: the post, then `top` top-level comments with
// `replies` replies each, every one a copy of `model` under an id of its
// own (its name, parent, post and permalink to match). Made as text: a
// thread of 10,000 rich comments is tens of megabytes, far more as a tree.
inline std::string rich_thread(nlohmann::json model, int top, int replies, const std::string& post = "abc") {
  nlohmann::json& d = model["data"];
  d["id"] = "@@id@@";
  d["name"] = "t1_@@id@@";
  d["parent_id"] = "@@parent@@";
  d["link_id"] = "t3_" + post;
  d["permalink"] = "/r/bench/comments/" + post + "/a_big_thread/@@id@@/";
  d["replies"] = "@@replies@@";
  // The model's text cut at its marks, to be filled in for each copy.
  std::string text = model.dump();
  std::vector<std::pair<std::string, std::string>> parts;  // text before a mark, the mark
  for (std::size_t at = 0;;) {
    std::size_t mark = text.find("@@", at);
    if (mark == std::string::npos) {
      parts.emplace_back(text.substr(at), "");
      break;
    }
    std::size_t end = text.find("@@", mark + 2) + 2;
    std::string name = text.substr(mark, end - mark);
    std::size_t before = mark;
    if (name == "@@replies@@") --before, ++end;  // the quotes around the mark go with it
    parts.emplace_back(text.substr(at, before - at), name);
    at = end;
  }
  auto listing = [](const std::string& children) {
    return R"({"kind":"Listing","data":{"after":null,"dist":null,"modhash":"","geo_filter":"","children":[)" +
           children + R"(],"before":null}})";
  };
  auto comment = [&](const std::string& id, const std::string& parent, const std::string& below) {
    std::string out;
    for (const auto& [before, mark] : parts) {
      out += before;
      if (mark == "@@id@@") out += id;
      if (mark == "@@parent@@") out += parent;
      if (mark == "@@replies@@") out += below.empty() ? "\"\"" : listing(below);
    }
    return out;
  };
  std::string comments;
  for (int i = 0; i < top; ++i) {
    std::string id = "c" + std::to_string(i);
    std::string below;
    for (int j = 0; j < replies; ++j)
      below += (j ? "," : "") + comment(id + "r" + std::to_string(j), "t1_" + id, "");
    comments += (i ? "," : "") + comment(id, "t3_" + post, below);
  }
  std::string post_listing =
      listing(R"({"kind":"t3","data":{"id":")" + post + R"(","name":"t3_)" + post +
              R"(","title":"A big thread","author":"poster","subreddit":"bench","num_comments":)" +
              std::to_string(top * (replies + 1)) + R"(,"score":1,"created_utc":1546380000.0}})");
  return "[" + post_listing + "," + listing(comments) + "]";
}

}  // namespace testing_support
