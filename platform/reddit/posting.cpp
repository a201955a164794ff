/*
 * Turns a post's options into the requests that publish it. submit picks the media whose anchors
 * the text holds, checks their files, gets an asset id for each from upload_media, lets
 * place_media swap the anchors for markdown and has Reddit convert the result to rich text before
 * the post itself is sent. A post without such media skips those steps. Media kinds and MIME types
 * come from the file name's extension, not from the file's content. Posting holds just its
 * subreddit and reaches the session through it.
 */
#include "platform/reddit/posting.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>

#include "platform/common/files.h"

#include "platform/reddit/paths.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/submission.h"
#include "platform/reddit/subreddit.h"

namespace reddit {

namespace {

// The directory part is cut off first, so a dot in a folder's name doesn't count: "/a.b/cat" has
// no extension, while "/a.b/Cat.PNG" gives "png". The cast to unsigned char is needed because
// tolower is undefined for negative char values.
std::string posting_extension(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return "";
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

std::string posting_file_name(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<std::string> posting_strings(const Value& list) {
  std::vector<std::string> out;
  for (const Value& v : list)
    if (v.is_string()) out.push_back(v.str());
  return out;
}

const char* posting_markdown_type(MediaKind kind) {
  switch (kind) {
    case MediaKind::gif: return "gif";
    case MediaKind::video: return "video";
    case MediaKind::generic: return "media";
    case MediaKind::image: break;
  }
  return "img";
}

}  // namespace

// Opening is the whole test, so the descriptor is closed at once. The upload is later given the
// path, not this descriptor.
void check_readable(const InlineMedia& media) {
  std::string why;
  int fd = files::open_regular(media.path, O_RDONLY, kMaxMediaSize, &why);
  if (fd < 0) throw UnreadableFile("the file " + media.path + " cannot be read: " + why);
  ::close(fd);
}

PostRequirements PostRequirements::from(const Value& a) {
  PostRequirements r;
  r.guidelines_text = a["guidelines_text"].optional_str();
  r.title_text_min_length = a["title_text_min_length"].optional_integer();
  r.title_text_max_length = a["title_text_max_length"].optional_integer();
  r.body_text_min_length = a["body_text_min_length"].optional_integer();
  r.body_text_max_length = a["body_text_max_length"].optional_integer();
  r.body_blacklisted_strings = posting_strings(a["body_blacklisted_strings"]);
  r.body_required_strings = posting_strings(a["body_required_strings"]);
  r.title_blacklisted_strings = posting_strings(a["title_blacklisted_strings"]);
  r.title_required_strings = posting_strings(a["title_required_strings"]);
  return r;
}

MediaKind media_kind_of(const std::string& path) {
  std::string ext = posting_extension(path);
  if (ext == "mp4") return MediaKind::video;
  if (ext == "mp3" || ext == "ogg" || ext == "wav") return MediaKind::generic;
  if (ext == "gif") return MediaKind::gif;
  return MediaKind::image;
}

InlineMedia InlineMedia::from_path(const std::string& path) { return InlineMedia{media_kind_of(path), path, ""}; }

std::string InlineMedia::mime_type() const {
  static const std::map<std::string, std::string> types = {
      {"png", "image/png"},  {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"gif", "image/gif"},
      {"bmp", "image/bmp"},  {"tif", "image/tiff"}, {"tiff", "image/tiff"}, {"webp", "image/webp"},
      {"mp4", "video/mp4"},  {"mov", "video/quicktime"}, {"mp3", "audio/mpeg"}, {"ogg", "audio/ogg"},
      {"wav", "audio/wav"},
  };
  // The table is asked first and the kind only settles what it doesn't list. An unknown extension
  // such as "xyz" gives "image/jpeg" unless the kind was set to video by other means than
  // from_path, which picks video for mp4 alone.
  auto it = types.find(posting_extension(path));
  if (it != types.end()) return it->second;
  return kind == MediaKind::video ? "video/mp4" : "image/jpeg";
}

std::string place_media(const std::string& text, const std::map<std::string, InlineMedia>& media,
                        const std::map<std::string, std::string>& asset_ids) {
  std::string out = text;
  // One pass over the text for each medium. With the asset id "abc" and the caption "Tom", "{cat}"
  // for an image becomes ![img](abc "Tom") with a blank line on either side. An anchor that has no
  // asset id stays in the text as typed.
  for (const auto& [anchor, medium] : media) {
    auto id = asset_ids.find(anchor);
    if (id == asset_ids.end()) continue;
    std::string needle = "{" + anchor + "}";
    std::string markdown =
        std::string("\n\n![") + posting_markdown_type(medium.kind) + "](" + id->second + " \"" + medium.caption + "\")\n\n";
    std::string replaced;
    std::size_t from = 0;
    // The search runs over the old text and resumes behind the anchor just found, so markdown
    // inserted in this pass isn't searched again and the loop ends even if it contains the anchor.
    for (std::size_t at; (at = out.find(needle, from)) != std::string::npos; from = at + needle.size()) {
      replaced.append(out, from, at - from);
      replaced += markdown;
    }
    // Adds what follows the last anchor, or the whole text when the anchor wasn't found.
    replaced.append(out, from, std::string::npos);
    out = std::move(replaced);
  }
  return out;
}

Posting::Posting(SubredditPtr subreddit) : subreddit_(std::move(subreddit)) {
  // The other methods dereference subreddit_ without a test, so a null one has to be refused here.
  if (!subreddit_) throw ClientException("posting needs a subreddit");
}

PostRequirements Posting::requirements() const {
  Value answer = subreddit_->reddit()->get(paths::subreddit_v1(subreddit_->display_name(), {"post_requirements"}));
  if (!answer.is_object()) throw BadJSON("the posting requirements were not a JSON object");
  return PostRequirements::from(answer);
}

std::vector<LinkFlairTemplate> Posting::link_flair_templates() const {
  Value answer = subreddit_->reddit()->post(paths::subreddit(subreddit_->display_name(), {"api", "flairselector"}),
                                            {{"api_type", "json"}, {"is_newlink", "true"}});
  if (!answer.is_object()) throw BadJSON("the flair choices were not a JSON object");
  std::vector<LinkFlairTemplate> out;
  for (const Value& c : answer["choices"]) {
    if (!c.is_object()) continue;
    out.push_back({c["flair_template_id"].str(), c["flair_text"].str(), c["flair_text_editable"].boolean()});
  }
  return out;
}

// Works in three steps: check the file, lease a place for it, send it there. The id is returned
// only once the upload has gone through, because upload throws on a refusal.
std::string Posting::upload_media(const InlineMedia& media) const {
  check_readable(media);
  const RedditPtr& reddit = subreddit_->reddit();
  Value lease = reddit->post(paths::media_asset, {{"api_type", "json"},
                                                       {"filepath", posting_file_name(media.path)},
                                                       {"mimetype", media.mime_type()}});
  std::string action = lease["args"]["action"].str();
  std::string asset_id = lease["asset"]["asset_id"].str();
  if (action.empty() || asset_id.empty()) throw BadJSON("the media lease named no upload address or asset");
  Params fields;
  // The lease's fields go back to the storage as they came and in the same order; Reddit::upload
  // puts them ahead of the file.
  for (const Value& f : lease["args"]["fields"]) fields.emplace_back(f["name"].str(), f["value"].str());
  reddit->upload(action, fields, UploadFile{media.path, posting_file_name(media.path), media.mime_type()});
  return asset_id;
}

SubmissionPtr Posting::submit(const SubmitOptions& post) const {
  // Media whose anchor the text still holds; every file is checked before
  // the first request.
  std::map<std::string, InlineMedia> used;
  // A link post leaves the map empty, so its inline media are neither checked nor uploaded.
  if (post.selftext) {
    for (const auto& [anchor, medium] : post.inline_media)
      if (post.selftext->find("{" + anchor + "}") != std::string::npos) used.emplace(anchor, medium);
  }
  // upload_media checks each file again, but only when its turn comes. Without this loop, an
  // unreadable second file would be noticed after the first had already been uploaded.
  for (const auto& [anchor, medium] : used) check_readable(medium);

  const RedditPtr& reddit = subreddit_->reddit();
  Params form = {{"api_type", "json"}, {"sr", subreddit_->display_name()}, {"title", post.title}};
  // The text decides the kind of post: when both selftext and url are set, the url is ignored, and
  // an empty but present selftext still makes a text post.
  if (post.selftext) {
    form.emplace_back("kind", "self");
    if (used.empty()) {
      form.emplace_back("text", *post.selftext);
    } else {
      std::map<std::string, std::string> ids;
      // Uploads run one after another. If one throws, the post isn't submitted, though the media
      // before it are already stored.
      for (const auto& [anchor, medium] : used) ids[anchor] = upload_media(medium);
      Value converted = reddit->post(paths::convert_rich_text,
                                     {{"api_type", "json"},
                                      {"output_mode", "rtjson"},
                                      {"markdown_text", place_media(*post.selftext, used, ids)}});
      if (!converted["output"].is_object()) throw BadJSON("the text with media could not be converted");
      form.emplace_back("richtext_json", converted["output"].dump());
    }
  } else {
    form.emplace_back("kind", "link");
    form.emplace_back("url", post.url.value_or(""));
  }
  form.emplace_back("sendreplies", post.send_replies ? "true" : "false");
  form.emplace_back("resubmit", "true");
  form.emplace_back("nsfw", "false");
  form.emplace_back("spoiler", "false");
  form.emplace_back("validate_on_submit", "false");
  if (post.flair_id) form.emplace_back("flair_id", *post.flair_id);
  if (post.flair_text) form.emplace_back("flair_text", *post.flair_text);

  Value answer = reddit->post(paths::submit, form);
  std::string id = answer["json"]["data"]["id"].str();
  // Errors that Reddit lists in its answer have been thrown by post() already, so an empty id
  // means an answer without errors that didn't name the post.
  if (id.empty()) return nullptr;
  return reddit->submission(id);
}

}  // namespace reddit
