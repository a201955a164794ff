#pragma once
// Every path of Reddit's API the layer asks, in one place: a constant for a
// fixed path, a function for one built from names. The functions encode each
// name as one segment, so no name can steer a request elsewhere; `rest` is
// more segments after the object's own, each encoded alike.
//
//   reddit_->post(paths::vote, form);                              // "/api/vote"
//   reddit_->get(paths::subreddit(name, {"about", "rules"}));      // "/r/<name>/about/rules"
//   reddit_->get(paths::user(name, {"submitted"}), query);         // "/user/<name>/submitted"

#include <initializer_list>
#include <string>
#include <string_view>

namespace reddit::paths {

using Segments = std::initializer_list<std::string_view>;

// ---- the signed-in user ----
inline constexpr char me[] = "/api/v1/me";
inline constexpr char my_prefs[] = "/api/v1/me/prefs";
inline constexpr char my_friends[] = "/api/v1/me/friends";
inline constexpr char my_multireddits[] = "/api/multi/mine";
inline constexpr char my_subscriptions[] = "/subreddits/mine/subscriber";
inline constexpr char my_moderated[] = "/subreddits/mine/moderator";
inline constexpr char trusted_users[] = "/prefs/trusted";
inline constexpr char drafts[] = "/api/v1/drafts";
inline constexpr char draft[] = "/api/v1/draft";
// "/api/v1/me/friends/<who>"
std::string my_friend(std::string_view who);

// ---- signing in (on the www base, not the API host) ----
inline constexpr char authorize[] = "/api/v1/authorize";
inline constexpr char access_token[] = "/api/v1/access_token";

// ---- the inbox ----
inline constexpr char inbox_unread[] = "/message/unread";
inline constexpr char inbox_all[] = "/message/inbox";
inline constexpr char inbox_comment_replies[] = "/message/comments";
inline constexpr char inbox_mentions[] = "/message/mentions";
inline constexpr char inbox_messages[] = "/message/messages";
inline constexpr char inbox_sent[] = "/message/sent";
inline constexpr char inbox_submission_replies[] = "/message/selfreply";
inline constexpr char read_all_messages[] = "/api/read_all_messages";
inline constexpr char read_message[] = "/api/read_message";
inline constexpr char unread_message[] = "/api/unread_message";
inline constexpr char delete_message[] = "/api/del_msg";
inline constexpr char compose[] = "/api/compose";
// "/message/messages/<id>": the conversation that holds the message.
std::string conversation(std::string_view id);

// ---- posts and comments ----
inline constexpr char info[] = "/api/info";
inline constexpr char submit[] = "/api/submit";
inline constexpr char comment[] = "/api/comment";
inline constexpr char more_children[] = "/api/morechildren";
inline constexpr char edit_text[] = "/api/editusertext";
inline constexpr char send_replies[] = "/api/sendreplies";
inline constexpr char vote[] = "/api/vote";
inline constexpr char save[] = "/api/save";
inline constexpr char unsave[] = "/api/unsave";
inline constexpr char report[] = "/api/report";
inline constexpr char del[] = "/api/del";
inline constexpr char gild[] = "/api/v2/gold/gild";
inline constexpr char media_asset[] = "/api/media/asset.json";
inline constexpr char convert_rich_text[] = "/api/convert_rte_body_format";
// "/comments/<post id>/<rest...>"
std::string comments(std::string_view post_id, Segments rest = {});

// ---- listings that belong to nobody ----
// "/<sort>": the front page in that sort.
std::string front(std::string_view sort);
inline constexpr char default_subreddits[] = "/subreddits/default";
inline constexpr char popular_subreddits[] = "/subreddits/popular";
inline constexpr char new_subreddits[] = "/subreddits/new";
inline constexpr char premium_subreddits[] = "/subreddits/premium";
inline constexpr char search_subreddits[] = "/subreddits/search";
inline constexpr char random_subreddit[] = "/r/random";
inline constexpr char popular_users[] = "/users/popular";
inline constexpr char search_users[] = "/users/search";
// "/api/recommend/sr/<names>"
std::string recommended(std::string_view names);

// ---- subreddits ----
inline constexpr char subscribe[] = "/api/subscribe";
inline constexpr char site_admin[] = "/api/site_admin";
// "/r/<name>/<rest...>"
std::string subreddit(std::string_view name, Segments rest = {});
// "/api/v1/<name>/<rest...>": the v1 endpoints that take the subreddit first.
std::string subreddit_v1(std::string_view name, Segments rest);
// "/r/<name>/<area...>/<page>": a wiki page's slashes stay separators,
// every part between them is encoded.
std::string wiki_page(std::string_view name, Segments area, std::string_view page);

// ---- redditors ----
inline constexpr char add_trusted[] = "/api/add_whitelisted";
inline constexpr char remove_trusted[] = "/api/remove_whitelisted";
inline constexpr char block_user[] = "/api/block_user";
inline constexpr char block[] = "/api/block";
inline constexpr char unfriend_everywhere[] = "/r/all/api/unfriend";
// "/user/<name>/<rest...>"
std::string user(std::string_view name, Segments rest = {});
// "/api/v1/user/<name>/<rest...>"
std::string user_v1(std::string_view name, Segments rest);
// "/api/multi/user/<owner>/m/<name>/<rest...>": a multireddit as the API
// describes and changes it ("/user/<owner>/m/<name>" lists its posts).
std::string multireddit(std::string_view owner, std::string_view name, Segments rest = {});

// ---- live threads ----
// "/live/<id>/<rest...>"
std::string live(std::string_view id, Segments rest = {});

// ---- collections ----
inline constexpr char collection[] = "/api/v1/collections/collection";
inline constexpr char subreddit_collections[] = "/api/v1/collections/subreddit_collections";
inline constexpr char create_collection[] = "/api/v1/collections/create_collection";
inline constexpr char delete_collection[] = "/api/v1/collections/delete_collection";
inline constexpr char add_post_to_collection[] = "/api/v1/collections/add_post_to_collection";
inline constexpr char remove_post_from_collection[] = "/api/v1/collections/remove_post_in_collection";
inline constexpr char collection_title[] = "/api/v1/collections/update_collection_title";
inline constexpr char collection_description[] = "/api/v1/collections/update_collection_description";

// ---- moderation ----
inline constexpr char approve[] = "/api/approve";
inline constexpr char remove[] = "/api/remove";
inline constexpr char removal_reasons_given[] = "/api/v1/modactions/removal_reasons";
inline constexpr char ignore_reports[] = "/api/ignore_reports";
inline constexpr char unignore_reports[] = "/api/unignore_reports";
inline constexpr char lock[] = "/api/lock";
inline constexpr char unlock[] = "/api/unlock";
inline constexpr char distinguish[] = "/api/distinguish";
inline constexpr char spoiler[] = "/api/spoiler";
inline constexpr char unspoiler[] = "/api/unspoiler";
inline constexpr char sticky[] = "/api/set_subreddit_sticky";
inline constexpr char mark_nsfw[] = "/api/marknsfw";
inline constexpr char unmark_nsfw[] = "/api/unmarknsfw";
inline constexpr char original_content[] = "/api/set_original_content";
inline constexpr char suggested_sort[] = "/api/set_suggested_sort";
inline constexpr char mod_notes[] = "/api/mod/notes";
inline constexpr char add_rule[] = "/api/add_subreddit_rule";
inline constexpr char update_rule[] = "/api/update_subreddit_rule";
inline constexpr char remove_rule[] = "/api/remove_subreddit_rule";
inline constexpr char reorder_rules[] = "/api/reorder_subreddit_rules";
inline constexpr char modmail[] = "/api/mod/conversations";
inline constexpr char modmail_read[] = "/api/mod/conversations/read";
// "/api/mod/conversations/<id>/<rest...>"
std::string modmail_conversation(std::string_view id, Segments rest = {});

}  // namespace reddit::paths
