#pragma once
// The 40 emoji the chat offers, in the order the picker lists them: each
// with the label the user hears, the identifier that names it (the
// enumeration member's name), and what is sent for it.
//
//   for (const chat::EmojiInfo& e : chat::emoji_table()) list->AppendItem(e.label);
//   auto cake = chat::emoji_named("CAKE");            // std::optional<Emoji>
//   client->send_emoji(*cake, channel_url);

#include <array>
#include <optional>
#include <string_view>

namespace chat {

enum class Emoji {
  CAKE,
  CAT_BLEP,
  DOGE,
  DOWNVOTE,
  GIVE_UPVOTE_PRIDE,
  HAMSTER,
  HEART_EYES_PRIDE,
  ILLUMINATI,
  KAPPA,
  KARMA,
  ORLY,
  PARTYPARROT,
  PUPPER,
  REDDITGOLD,
  SLOTH,
  SNOO,
  SNOO_ANGRY,
  SNOO_CRY,
  SNOO_DEALWITHIT,
  SNOO_DISAPPROVAL,
  SNOO_FACEPALM,
  SNOO_FEELSBADMAN,
  SNOO_FEELSGOODMAN,
  SNOO_HEARTEYES,
  SNOO_HUG,
  SNOO_JOY,
  SNOO_PUTBACK,
  SNOO_SAD,
  SNOO_SCREAM,
  SNOO_SHRUG,
  SNOO_SIMPLE_SMILE,
  SNOO_SMILE,
  SNOO_SURPRISED,
  SNOO_TABLEFLIP,
  SNOO_THOUGHTFUL,
  SNOO_TONGUE,
  SNOO_TROLLFACE,
  SNOO_WINK,
  UPVOTE,
  UPVOTE_PRIDE,
};

struct EmojiInfo {
  Emoji emoji;
  std::string_view name;   // the identifier: "CAKE"
  std::string_view label;  // what the picker shows: "cake"
  std::string_view text;   // the message body other chat programs show: ":cake:"
};

constexpr std::size_t kEmojiCount = 40;
const std::array<EmojiInfo, kEmojiCount>& emoji_table();

const EmojiInfo& emoji_info(Emoji e);
// The member whose identifier is exactly `name`; nothing for any other text.
std::optional<Emoji> emoji_named(std::string_view name);

// The content key that carries the identifier in a sent message, so our
// receivers read an emoji where other programs show its text.
constexpr std::string_view kEmojiKey = "org.quorva.snoomoji";

}  // namespace chat
