/*
 * Keeps the fixed emoji list in one constant table and answers lookups from it in two ways: by
 * enumeration value, which is a direct index, and by identifier, which is a linear search. Both
 * rest on the same rows, so a change to a row shows in the picker's list and in both lookups. The
 * table is built at compile time and never changes, so threads can read it without a lock and no
 * set-up call is needed.
 */
#include "platform/chat/emoji.h"

namespace chat {

namespace {

// Row order must match the enumeration's order, since emoji_info uses the member's value as the
// index: DOGE is 2, so its row must be the third. A row too many fails to compile, but one too few
// leaves a zeroed last row, with empty texts and the value of CAKE.
constexpr std::array<EmojiInfo, kEmojiCount> kTable{{
    {Emoji::CAKE, "CAKE", "cake", ":cake:"},
    {Emoji::CAT_BLEP, "CAT_BLEP", "cat blep", ":cat_blep:"},
    {Emoji::DOGE, "DOGE", "doge", ":doge:"},
    {Emoji::DOWNVOTE, "DOWNVOTE", "downvote", ":downvote:"},
    {Emoji::GIVE_UPVOTE_PRIDE, "GIVE_UPVOTE_PRIDE", "give upvote pride", ":give_upvote_pride:"},
    {Emoji::HAMSTER, "HAMSTER", "hamster", ":hamster:"},
    {Emoji::HEART_EYES_PRIDE, "HEART_EYES_PRIDE", "heart eyes pride", ":heart_eyes_pride:"},
    {Emoji::ILLUMINATI, "ILLUMINATI", "illuminati", ":illuminati:"},
    {Emoji::KAPPA, "KAPPA", "kappa", ":kappa:"},
    {Emoji::KARMA, "KARMA", "karma", ":karma:"},
    {Emoji::ORLY, "ORLY", "orly", ":orly:"},
    {Emoji::PARTYPARROT, "PARTYPARROT", "party parrot", ":partyparrot:"},
    {Emoji::PUPPER, "PUPPER", "pupper", ":pupper:"},
    {Emoji::REDDITGOLD, "REDDITGOLD", "reddit gold", ":redditgold:"},
    {Emoji::SLOTH, "SLOTH", "sloth", ":sloth:"},
    {Emoji::SNOO, "SNOO", "Snoo", ":snoo:"},
    {Emoji::SNOO_ANGRY, "SNOO_ANGRY", "angry", ":snoo_angry:"},
    {Emoji::SNOO_CRY, "SNOO_CRY", "cry", ":snoo_cry:"},
    {Emoji::SNOO_DEALWITHIT, "SNOO_DEALWITHIT", "deal with it", ":snoo_dealwithit:"},
    {Emoji::SNOO_DISAPPROVAL, "SNOO_DISAPPROVAL", "disapproval", ":snoo_disapproval:"},
    {Emoji::SNOO_FACEPALM, "SNOO_FACEPALM", "facepalm", ":snoo_facepalm:"},
    {Emoji::SNOO_FEELSBADMAN, "SNOO_FEELSBADMAN", "feels bad man", ":snoo_feelsbadman:"},
    {Emoji::SNOO_FEELSGOODMAN, "SNOO_FEELSGOODMAN", "feels good man", ":snoo_feelsgoodman:"},
    {Emoji::SNOO_HEARTEYES, "SNOO_HEARTEYES", "heart eyes", ":snoo_hearteyes:"},
    {Emoji::SNOO_HUG, "SNOO_HUG", "hug", ":snoo_hug:"},
    {Emoji::SNOO_JOY, "SNOO_JOY", "joy", ":snoo_joy:"},
    {Emoji::SNOO_PUTBACK, "SNOO_PUTBACK", "put back", ":snoo_putback:"},
    {Emoji::SNOO_SAD, "SNOO_SAD", "sad", ":snoo_sad:"},
    {Emoji::SNOO_SCREAM, "SNOO_SCREAM", "scream", ":snoo_scream:"},
    {Emoji::SNOO_SHRUG, "SNOO_SHRUG", "shrug", ":snoo_shrug:"},
    {Emoji::SNOO_SIMPLE_SMILE, "SNOO_SIMPLE_SMILE", "simple smile", ":snoo_simple_smile:"},
    {Emoji::SNOO_SMILE, "SNOO_SMILE", "smile", ":snoo_smile:"},
    {Emoji::SNOO_SURPRISED, "SNOO_SURPRISED", "surprised", ":snoo_surprised:"},
    {Emoji::SNOO_TABLEFLIP, "SNOO_TABLEFLIP", "table flip", ":snoo_tableflip:"},
    {Emoji::SNOO_THOUGHTFUL, "SNOO_THOUGHTFUL", "thoughtful", ":snoo_thoughtful:"},
    {Emoji::SNOO_TONGUE, "SNOO_TONGUE", "tongue", ":snoo_tongue:"},
    {Emoji::SNOO_TROLLFACE, "SNOO_TROLLFACE", "troll face", ":snoo_trollface:"},
    {Emoji::SNOO_WINK, "SNOO_WINK", "wink", ":snoo_wink:"},
    {Emoji::UPVOTE, "UPVOTE", "upvote", ":upvote:"},
    {Emoji::UPVOTE_PRIDE, "UPVOTE_PRIDE", "upvote pride", ":upvote_pride:"},
}};

}  // namespace

const std::array<EmojiInfo, kEmojiCount>& emoji_table() { return kTable; }

// `e` must be a declared member, 0 to 39: the index is not checked.
const EmojiInfo& emoji_info(Emoji e) { return kTable[static_cast<std::size_t>(e)]; }

// Case counts and the colons are no part of the identifier: "CAKE" is found, "cake" and ":cake:"
// are not.
std::optional<Emoji> emoji_named(std::string_view name) {
  for (const EmojiInfo& e : kTable)
    if (e.name == name) return e.emoji;
  return std::nullopt;
}

}  // namespace chat
