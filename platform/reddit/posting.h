#pragma once
// Posting to a subreddit: its posting requirements, the link flairs a user
// may pick for a new post, and the submission of a text or link post with a
// flair and inline media. Inline media are sent only with the post: each
// file is leased, uploaded to the storage Reddit names for it, and put in
// the text where its anchor ("{anchor}") stands.
//
//   reddit::Posting posting(session->subreddit("cats"));
//   reddit::PostRequirements rules = posting.requirements();
//   std::vector<reddit::LinkFlairTemplate> flairs = posting.link_flair_templates();
//   reddit::SubmitOptions post{.title = "Hello", .selftext = "Look: {cat}"};
//   post.inline_media.emplace("cat", reddit::InlineMedia::from_path("/home/me/cat.png"));
//   reddit::SubmissionPtr made = posting.submit(post);
//
// Every call blocks until Reddit answers: never on the UI thread.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/reddit/errors.h"
#include "platform/reddit/fwd.h"
#include "platform/reddit/value.h"

namespace reddit {

// What a subreddit asks of a new post. Null lengths and empty lists set no
// limit.
struct PostRequirements {
  std::optional<std::string> guidelines_text;
  std::optional<long long> title_text_min_length;
  std::optional<long long> title_text_max_length;
  std::optional<long long> body_text_min_length;
  std::optional<long long> body_text_max_length;
  std::vector<std::string> body_blacklisted_strings;
  std::vector<std::string> body_required_strings;
  std::vector<std::string> title_blacklisted_strings;
  std::vector<std::string> title_required_strings;

  static PostRequirements from(const Value& answer);
};

struct LinkFlairTemplate {
  std::string flair_template_id;
  std::string flair_text;
  bool flair_text_editable = false;
};

enum class MediaKind { image, gif, video, generic };

// A local file to show inside a text post.
struct InlineMedia {
  MediaKind kind = MediaKind::image;
  std::string path;
  std::string caption;

  // The kind the file name's extension selects, in any case: mp4 a video;
  // mp3, ogg and wav a generic medium; gif a GIF; anything else an image.
  static InlineMedia from_path(const std::string& path);
  // "image/png"... from the extension.
  std::string mime_type() const;
};
MediaKind media_kind_of(const std::string& path);

struct SubmitOptions {
  std::string title;
  std::optional<std::string> selftext;  // a text post
  std::optional<std::string> url;       // a link post, when there is no selftext
  std::optional<std::string> flair_id;
  std::optional<std::string> flair_text;
  bool send_replies = true;
  // Anchor -> medium. Text posts only; a medium whose "{anchor}" the text
  // does not hold is not uploaded.
  std::map<std::string, InlineMedia> inline_media;
};

// A medium's file could not be read; nothing was sent.
class UnreadableFile : public ClientException {
 public:
  using ClientException::ClientException;
  const char* kind() const override { return "UnreadableFile"; }
};

// The largest medium a post carries.
inline constexpr std::uintmax_t kMaxMediaSize = std::uintmax_t{1} << 30;
// Throws UnreadableFile unless the medium's file is a regular file of at
// most kMaxMediaSize bytes that can be opened. A FIFO or a device in its
// place is refused at once, never waited on. Off the UI thread: the disk
// may be slow.
void check_readable(const InlineMedia& media);

class Posting {
 public:
  explicit Posting(SubredditPtr subreddit);

  PostRequirements requirements() const;
  // The link flair templates the user may choose for a new post, in
  // Reddit's order.
  std::vector<LinkFlairTemplate> link_flair_templates() const;
  // Submits the post; the new post's handle, or null when Reddit's answer
  // did not name it. Every medium's file is checked before anything is
  // sent (UnreadableFile).
  SubmissionPtr submit(const SubmitOptions& post) const;
  // Leases storage for one medium and uploads its file; the asset id.
  std::string upload_media(const InlineMedia& media) const;

 private:
  SubredditPtr subreddit_;
};

// The text with every "{anchor}" replaced by the markdown of its uploaded
// medium (asset ids by anchor).
std::string place_media(const std::string& text, const std::map<std::string, InlineMedia>& media,
                        const std::map<std::string, std::string>& asset_ids);

}  // namespace reddit
