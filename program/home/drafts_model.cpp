#include "program/home/drafts_model.h"

#include <cstdio>
#include <exception>

#include "program/core/module_globals.h"

namespace home {

bool accept_draft(long id, const reddit::DraftPtr& draft, const std::string& title, DraftRows& rows,
                  appglobals::ListField<reddit::DraftPtr>& drafts) {
  if (thread_pool.id1.load() != id) return false;
  int back = rows.count() - 1;
  if (back < 0) return false;  // no list to add to
  rows.insert(back, title);
  drafts.append(draft);
  return true;
}

void load_drafts(long id, const std::function<std::vector<reddit::DraftPtr>()>& fetch,
                 const std::function<std::string(const reddit::DraftPtr&)>& title_of,
                 const std::function<void(reddit::DraftPtr, std::string)>& deliver,
                 const std::function<void()>& done, const std::function<void()>& failed) {
  try {
    std::vector<reddit::DraftPtr> list = fetch();
    for (const auto& draft : list) {
      if (thread_pool.id1.load() != id) return;
      deliver(draft, title_of(draft));
    }
    if (thread_pool.id1.load() != id) return;
    done();
    return;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "drafts loader ended: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "drafts loader ended\n");
  }
  if (failed && thread_pool.id1.load() == id) failed();
}

}  // namespace home
