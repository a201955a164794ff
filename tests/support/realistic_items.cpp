/*
 * Builds one Reddit-style post as JSON from a number, with no randomness or clock, so the same
 * number gives the same post in each run. A few fields vary with the number and the rest are
 * constant, which lets a caller make a long listing of distinct posts by counting up from 0. The
 * result is a single child, a kind beside its data, and the caller supplies the listing around it.
 */
#include "tests/support/realistic_items.h"

#include <string>

namespace testing_support {

using nlohmann::json;

namespace {
// Used twice in each post, as plain text and inside the HTML body. It holds no markdown or HTML
// special characters, so both forms agree without escaping; new text with an ampersand or angle
// bracket would break that. It is built at program start, so a static initializer in another file
// must not call realistic_post.
const std::string kLorem =
    "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore et dolore "
    "magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation ullamco laboris nisi ut aliquip ex ea commodo.";
}  // namespace

// A post with the fields Reddit sends in a listing (about 3 KB).
json realistic_post(int i) {
  // Starting from 100000 keeps ids at one width for i from 0 to 899999: 7 gives b100007. The name,
  // permalink and url below are built from this same id and must stay in step with it.
  std::string id = "b" + std::to_string(100000 + i);
  // Scores and times rise with i, while authors repeat after 50 posts and comment counts after 17:
  // i = 52 gives score 172, writer2 and 41 comments. Each third post, from 0, has a flair. Both
  // flair branches are wrapped in json because a bare nullptr beside a string literal would become
  // a null char pointer. Empty lists and objects are spelled out so that they don't turn into
  // null.
  return {{"kind", "t3"},
          {"data",
           {{"approved_at_utc", nullptr}, {"subreddit", "bench"}, {"selftext", kLorem}, {"author_fullname", "t2_abc12"},
            {"saved", false}, {"mod_reason_title", nullptr}, {"gilded", 0}, {"clicked", false},
            {"title", "Post number " + std::to_string(i) + " about something worth reading"},
            {"link_flair_richtext", json::array()}, {"subreddit_name_prefixed", "r/bench"}, {"hidden", false},
            {"pwls", 6}, {"link_flair_css_class", nullptr}, {"downs", 0}, {"thumbnail_height", nullptr},
            {"top_awarded_type", nullptr}, {"hide_score", false}, {"name", "t3_" + id}, {"quarantine", false},
            {"link_flair_text_color", "dark"}, {"upvote_ratio", 0.97}, {"author_flair_background_color", nullptr},
            {"subreddit_type", "public"}, {"ups", 120 + i}, {"total_awards_received", 0}, {"media_embed", json::object()},
            {"thumbnail_width", nullptr}, {"author_flair_template_id", nullptr}, {"is_original_content", false},
            {"user_reports", json::array()}, {"secure_media", nullptr}, {"is_reddit_media_domain", false},
            {"is_meta", false}, {"category", nullptr}, {"secure_media_embed", json::object()},
            {"link_flair_text", i % 3 ? json(nullptr) : json("Discussion")}, {"can_mod_post", false},
            {"score", 120 + i}, {"approved_by", nullptr}, {"is_created_from_ads_ui", false}, {"author_premium", false},
            {"thumbnail", "self"}, {"edited", false}, {"author_flair_css_class", nullptr},
            {"author_flair_richtext", json::array()}, {"gildings", json::object()}, {"content_categories", nullptr},
            {"is_self", true}, {"mod_note", nullptr}, {"created", 1700000000.0 + i}, {"link_flair_type", "text"},
            {"wls", 6}, {"removed_by_category", nullptr}, {"banned_by", nullptr}, {"author_flair_type", "text"},
            {"domain", "self.bench"}, {"allow_live_comments", false},
            {"selftext_html", "<!-- SC_OFF --><div class=\"md\"><p>" + kLorem + "</p>\n</div><!-- SC_ON -->"},
            {"likes", nullptr}, {"suggested_sort", nullptr}, {"banned_at_utc", nullptr}, {"view_count", nullptr},
            {"archived", false}, {"no_follow", false}, {"is_crosspostable", true}, {"pinned", false},
            {"over_18", false}, {"all_awardings", json::array()}, {"awarders", json::array()}, {"media_only", false},
            {"can_gild", true}, {"spoiler", false}, {"locked", false}, {"author_flair_text", nullptr},
            {"treatment_tags", json::array()}, {"visited", false}, {"removed_by", nullptr}, {"num_reports", nullptr},
            {"distinguished", nullptr}, {"subreddit_id", "t5_2qh1i"}, {"author_is_blocked", false},
            {"mod_reason_by", nullptr}, {"removal_reason", nullptr}, {"link_flair_background_color", ""}, {"id", id},
            {"is_robot_indexable", true}, {"report_reasons", nullptr}, {"author", "writer" + std::to_string(i % 50)},
            {"discussion_type", nullptr}, {"num_comments", 40 + i % 17}, {"send_replies", true},
            {"whitelist_status", "all_ads"}, {"contest_mode", false}, {"mod_reports", json::array()},
            {"author_patreon_flair", false}, {"author_flair_text_color", nullptr},
            {"permalink", "/r/bench/comments/" + id + "/post_number/"}, {"parent_whitelist_status", "all_ads"},
            {"stickied", false}, {"url", "https://www.reddit.com/r/bench/comments/" + id + "/post_number/"},
            {"subreddit_subscribers", 123456}, {"created_utc", 1700000000.0 + i}, {"num_crossposts", 0},
            {"media", nullptr}, {"is_video", false}}}};
}

}  // namespace testing_support
