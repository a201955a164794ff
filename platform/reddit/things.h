#pragma once
// Every kind of Reddit object, for callers that use several. Each kind has
// its own header (thing.h holds what they all answer; mixins.h what some
// share); include just the one you need where that is enough.

#include "platform/reddit/collection.h"
#include "platform/reddit/comment.h"
#include "platform/reddit/draft.h"
#include "platform/reddit/flair_template.h"
#include "platform/reddit/live.h"
#include "platform/reddit/message.h"
#include "platform/reddit/mixins.h"
#include "platform/reddit/modmail.h"
#include "platform/reddit/modaction.h"
#include "platform/reddit/multireddit.h"
#include "platform/reddit/redditor.h"
#include "platform/reddit/related_user.h"
#include "platform/reddit/removal_reason.h"
#include "platform/reddit/rule.h"
#include "platform/reddit/submission.h"
#include "platform/reddit/subreddit.h"
#include "platform/reddit/subreddit_moderation.h"
#include "platform/reddit/thing.h"
#include "platform/reddit/wiki.h"
#include "platform/reddit/wiki_page.h"
