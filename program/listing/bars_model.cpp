/*
 * Flattens what Reddit returned about a subreddit into plain values for two screens. Rules become
 * one markdown string; bar widgets become rows in reading order, whose kind later decides what
 * activating a row does.
 */
#include "program/listing/bars_model.h"

namespace listing {

std::string rules_text(const std::vector<reddit::RulePtr>& rules) {
  std::string out;
  for (const reddit::RulePtr& r : rules) {
    out += "  " + r->short_name() + "\n";
    out += r->description() + "\n";
  }
  return out;
}

std::vector<BarItem> bar_items(const reddit::WidgetLayout& bars) {
  std::vector<BarItem> out;
  for (const auto* bar : {&bars.topbar, &bars.sidebar}) {
    for (const reddit::Widget& w : *bar) {
      std::string kind = w.kind();
      if (kind == "textarea") {
        // The last field, the address, stays empty: only button rows carry one.
        out.push_back({"text", w.short_name(), w.text(), ""});
      } else if (kind == "button") {
        for (const reddit::WidgetButton& b : w.buttons())
          if (b.kind == "text") out.push_back({"button", b.text, "", b.url});
      }
    }
  }
  return out;
}

}  // namespace listing
