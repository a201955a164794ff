/*
 * Carries fetched drafts from a worker to the list: load_drafts walks what was fetched and hands
 * over one draft at a time, and accept_draft adds it on the UI side.
 */
#include "program/home/drafts_model.h"

#include <exception>

#include "platform/common/log.h"

namespace home {

bool accept_draft(bool current, const reddit::DraftPtr& draft, const std::string& title, DraftRows& rows,
                  appglobals::ListField<reddit::DraftPtr>& drafts) {
  if (!current) return false;
  // With rows A, B and "Back." the count is 3 and back is 2: the new row and its entry both get
  // index 2.
  long back = rows.count() - 1;
  if (back < 0) return false;  // no list to add to
  rows.insert(back, title);
  drafts.append(draft);
  return true;
}

void load_drafts(const std::function<bool()>& current, const std::function<std::vector<reddit::DraftPtr>()>& fetch,
                 const std::function<std::string(const reddit::DraftPtr&)>& title_of,
                 const std::function<void(reddit::DraftPtr, std::string)>& deliver,
                 const std::function<void()>& done, const std::function<void()>& failed) {
  try {
    std::vector<reddit::DraftPtr> list = fetch();
    for (const auto& draft : list) {
      if (!current()) return;
      deliver(draft, title_of(draft));
    }
    if (!current()) return;
    done();
    return;
  } catch (const std::exception& e) {
    logging::warn(std::string("drafts loader ended: ") + e.what());
  } catch (...) {
    logging::warn("drafts loader ended");
  }
  // Also reached when deliver or done throws, so drafts may already have been handed over.
  if (failed && current()) failed();
}

}  // namespace home
