/*
 * Keeps a bounded id record and moves queued rows into a list, with a map from row index to post
 * id kept in step. The drain loop runs until take_front returns nothing, places each row, then
 * files its post under the index that row received.
 */
#include "program/home/stream_model.h"

#include <algorithm>
#include <map>

namespace home {

bool note_new_id(std::vector<std::string>& ids, const std::string& id) {
  if (std::find(ids.begin(), ids.end(), id) != ids.end()) return false;
  ids.push_back(id);
  // At 151 ids one is erased. The size check keeps the start of the kept range from falling before
  // begin() on a short list.
  if (ids.size() > kSeenIdsKept) ids.erase(ids.begin(), ids.end() - kSeenIdsKept);
  return true;
}

std::optional<StreamRow> take_front(appglobals::ListField<StreamRow>& queue) {
  return queue.update([](std::vector<StreamRow>& rows) -> std::optional<StreamRow> {
    if (rows.empty()) return std::nullopt;
    StreamRow row = std::move(rows.front());
    rows.erase(rows.begin());
    return row;
  });
}

int drain_stream_queue(appglobals::ListField<StreamRow>& queue, StreamRows& rows, int streamorder,
                       appglobals::MapField<int, std::string>& savedsubs, const OpensPost& opens) {
  int moved = 0;
  while (auto row = take_front(queue)) {
    std::optional<std::string> post = opens ? opens(*row) : std::nullopt;
    int index;
    if (streamorder == 1) {
      index = static_cast<int>(rows.count());
      rows.insert(index, row->text);
    } else {
      index = 0;
      rows.insert(0, row->text);
      // Keys are rebuilt because a map's keys cannot be changed in place: {0: a, 2: b} becomes {1:
      // a, 3: b}, which frees key 0 for the new row.
      savedsubs.update([](std::map<int, std::string>& m) {
        std::map<int, std::string> moved_down;
        for (auto& [key, id] : m) moved_down.emplace(key + 1, std::move(id));
        m = std::move(moved_down);
      });
    }
    if (post) savedsubs.put(index, *post);
    ++moved;
  }
  return moved;
}

}  // namespace home
