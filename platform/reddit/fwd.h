#pragma once
// Names of the Reddit layer's types, for headers that only pass them around.
#include <memory>

namespace reddit {
class Reddit;  // the session: one authorised client, safe to share between threads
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
class Stream;  // yields new items; with pause -1 a drain ends after one fetch

using ThingPtr = std::shared_ptr<Thing>;
using SubmissionPtr = std::shared_ptr<Submission>;
using CommentPtr = std::shared_ptr<Comment>;
using RedditorPtr = std::shared_ptr<Redditor>;
using SubredditPtr = std::shared_ptr<Subreddit>;
using MessagePtr = std::shared_ptr<Message>;
using MultiredditPtr = std::shared_ptr<Multireddit>;
using LiveThreadPtr = std::shared_ptr<LiveThread>;
using LiveUpdatePtr = std::shared_ptr<LiveUpdate>;
using DraftPtr = std::shared_ptr<Draft>;
using StreamPtr = std::shared_ptr<Stream>;
}  // namespace reddit
