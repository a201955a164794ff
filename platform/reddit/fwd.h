#pragma once
// Names of the Reddit layer's types, for headers that only pass them around.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace reddit {
class Reddit;  // the session: one authorised client, safe to share between threads
class Value;   // a read-only view of one JSON value of an answer
class Thing;   // any object that holds its JSON and fetches itself lazily
class Submission;
class Comment;
class MoreComments;
class Redditor;
class Subreddit;
class Message;
class Multireddit;
class LiveThread;
class LiveUpdate;
class Draft;
class ModAction;      // one entry of a subreddit's moderator log
class Collection;     // a subreddit's collection of posts
class ModmailConversation;  // one modmail conversation of a subreddit
class ModmailMessage;       // one message of a modmail conversation
class RemovalReason;  // a subreddit's canned reason for removing an item
class Rule;           // one rule of a subreddit
class RelatedUser;    // a redditor as a subreddit's user lists give it (bans, moderators...)
class FlairTemplateRecord;  // a flair template as the moderators' lists give it
class WikiPage;       // one page of a subreddit's wiki, or that page at one revision
class WikiRevision;   // one entry of a wiki's revisions listing
class SubredditWiki;  // a subreddit's wiki
class Front;          // the front page as a listing source
class ListingSource;  // anything with the five sorts
class Listing;        // a lazy walk over a listing's pages
class Stream;         // yields new items; with pause -1 a drain ends after one fetch
struct Config;

using Json = nlohmann::json;
// Query parameters or form fields, in the order they are sent.
using Params = std::vector<std::pair<std::string, std::string>>;

using RedditPtr = std::shared_ptr<Reddit>;
using ThingPtr = std::shared_ptr<Thing>;
using SubmissionPtr = std::shared_ptr<Submission>;
using CommentPtr = std::shared_ptr<Comment>;
using MoreCommentsPtr = std::shared_ptr<MoreComments>;
using RedditorPtr = std::shared_ptr<Redditor>;
using SubredditPtr = std::shared_ptr<Subreddit>;
using MessagePtr = std::shared_ptr<Message>;
using MultiredditPtr = std::shared_ptr<Multireddit>;
using LiveThreadPtr = std::shared_ptr<LiveThread>;
using LiveUpdatePtr = std::shared_ptr<LiveUpdate>;
using DraftPtr = std::shared_ptr<Draft>;
using ModActionPtr = std::shared_ptr<ModAction>;
using CollectionPtr = std::shared_ptr<Collection>;
using ModmailConversationPtr = std::shared_ptr<ModmailConversation>;
using ModmailMessagePtr = std::shared_ptr<ModmailMessage>;
using RemovalReasonPtr = std::shared_ptr<RemovalReason>;
using RulePtr = std::shared_ptr<Rule>;
using RelatedUserPtr = std::shared_ptr<RelatedUser>;
using FlairTemplateRecordPtr = std::shared_ptr<FlairTemplateRecord>;
using WikiPagePtr = std::shared_ptr<WikiPage>;
using WikiRevisionPtr = std::shared_ptr<WikiRevision>;
using FrontPtr = std::shared_ptr<Front>;
using ListingSourcePtr = std::shared_ptr<ListingSource>;
using ListingPtr = std::shared_ptr<Listing>;
using StreamPtr = std::shared_ptr<Stream>;
}  // namespace reddit
