#include "platform/reddit/actions.h"

#include "platform/reddit/comment.h"
#include "platform/reddit/paths.h"
#include "platform/reddit/reddit.h"

namespace reddit {

namespace {

// The object a mixin is part of: every kind derives from Thing and its mixins.
template <class Mixin>
Thing& item_of(Mixin& mixin) {
  auto* thing = dynamic_cast<Thing*>(&mixin);
  if (!thing) throw ClientException(std::string("an action was asked of an object that is no Reddit item"));
  return *thing;
}

}  // namespace

CommentPtr Replyable::reply(const std::string& text) {
  Thing& t = item_of(*this);
  Value answer = t.reddit()->post(paths::comment, {{"api_type", "json"}, {"thing_id", t.fullname()}, {"text", text}});
  Value made = answer["json"]["data"]["things"].at(0);
  if (!made.is_object() || made["kind"].view() != "t1" || !made["data"].is_object()) return nullptr;
  return Comment::from_json(t.reddit(), made["data"]);
}

void Reportable::report(const std::string& reason) {
  Thing& t = item_of(*this);
  std::string name = t.fullname();
  // Reddit's reference names the item "thing_id"; the clients it has long
  // served send "id". Both are sent so either reading finds it.
  t.reddit()->post(paths::report, {{"api_type", "json"}, {"id", name}, {"reason", reason}, {"thing_id", name}});
}

void Deletable::delete_() {
  Thing& t = item_of(*this);
  t.reddit()->post(paths::del, {{"id", t.fullname()}});
}

void Savable::save() {
  Thing& t = item_of(*this);
  t.reddit()->post(paths::save, {{"id", t.fullname()}});
  t.set_field("saved", Value(Json(true)));
}

void Savable::unsave() {
  Thing& t = item_of(*this);
  t.reddit()->post(paths::unsave, {{"id", t.fullname()}});
  t.set_field("saved", Value(Json(false)));
}

}  // namespace reddit
