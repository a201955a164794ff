/*
 * Measures a shown window through both the wxWidgets geometry and the GTK widgets beneath it, and
 * words what it finds as text, where an empty string or list means nothing is wrong. fit_problems
 * checks the frame against the display, then visits the shown controls and hands those outside the
 * window to not_scrolled_to, which accepts what scrolling can bring in. out_of_view is stricter
 * and judges the current scroll position. tab_walk measures nothing: it presses real keys and
 * records where the focus lands.
 */
#include "tests/support/gui/fit.h"

#include <gtk/gtk.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/scrolwin.h>
#include <wx/toplevel.h>

#include <functional>

#include "program/toolkit/a11y.h"
#include "tests/support/gui/gui.h"

namespace gui_test {

namespace {

std::string size_text(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

// The control as a message names it: its kind and the start of its name.
std::string described(wxWindow* window) {
  std::string name = accessible_name(window);
  if (name.empty()) name = window->GetLabel().utf8_string();
  if (name.size() > 40) name = name.substr(0, 40) + "...";
  return wxString(window->GetClassInfo()->GetClassName()).utf8_string() + " \"" + name + "\"";
}

// Visits a parent before its children. A hidden child is skipped with everything under it, and so
// is a child window that is top-level, since it has a frame of its own.
void each_shown_control(wxWindow* window, const std::function<void(wxWindow*)>& visit) {
  for (wxWindow* child : window->GetChildren()) {
    if (child->IsTopLevel() || !child->IsShown()) continue;
    visit(child);
    each_shown_control(child, visit);
  }
}

std::string rect_text(const wxRect& r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + " " + size_text(r.width, r.height);
}

// Where `control` lies inside the content `area` scrolls over.
wxRect in_content(wxWindow* area, wxWindow* control) {
  auto* scrolls = dynamic_cast<wxScrollHelper*>(area);
  // This position moves as the area scrolls, so the scroll offset is added back below: a control
  // 50 pixels down the view of an area scrolled by 200 lies at 250 in the content. The area must
  // come from scrolled_area, as the cast is not checked.
  const wxPoint in_view = area->ScreenToClient(control->GetScreenPosition());
  return wxRect(scrolls->CalcUnscrolledPosition(in_view), control->GetSize());
}

// Why `control`, which lies outside the window's inside, is not reached in
// its scrolled area; "" when it is.
std::string not_scrolled_to(wxWindow* control) {
  wxWindow* area = scrolled_area(control);
  if (!area) return "it is in no scrolled area";
  auto* scrolls = dynamic_cast<wxScrollHelper*>(area);
  const wxSize content = area->GetVirtualSize();
  const wxRect at = in_content(area, control);
  // The whole control must be inside: one at y 580 and 30 high ends past a content height of 600
  // and is reported.
  if (!wxRect(wxPoint(0, 0), content).Contains(at))
    return "it lies at " + rect_text(at) + ", outside its scrolled area's " + size_text(content.x, content.y);
  const wxSize view = area->GetClientSize();
  for (int orientation : {wxVERTICAL, wxHORIZONTAL}) {
    // Each direction is judged alone: content of 800x600 in a view of 800x400 needs only the
    // vertical bar.
    const bool beyond = orientation == wxVERTICAL ? content.y > view.y : content.x > view.x;
    if (beyond && !scrolls->IsScrollbarShown(orientation))
      return std::string("its scrolled area shows no ") + (orientation == wxVERTICAL ? "vertical" : "horizontal") +
             " scroll bar for content of " + size_text(content.x, content.y) + " in " + size_text(view.x, view.y);
  }
  return "";
}

}  // namespace

wxWindow* scrolled_area(wxWindow* control) {
  // Starts at the parent, so a control that scrolls its own content is not its own area.
  for (wxWindow* w = control ? control->GetParent() : nullptr; w && !w->IsTopLevel(); w = w->GetParent())
    if (dynamic_cast<wxScrollHelper*>(w)) return w;
  return nullptr;
}

std::string out_of_view(wxTopLevelWindow& window, wxWindow* control) {
  if (!control) return "no control";
  // Screen coordinates throughout, so that rectangles of windows with different parents can be
  // compared.
  const wxRect at = control->GetScreenRect();
  const wxRect inside(window.ClientToScreen(wxPoint(0, 0)), window.GetClientSize());
  if (!inside.Contains(at)) return "it lies at " + rect_text(at) + ", outside the window's " + rect_text(inside);
  if (wxWindow* area = scrolled_area(control)) {
    const wxRect view(area->ClientToScreen(wxPoint(0, 0)), area->GetClientSize());
    if (!view.Contains(at)) return "it lies at " + rect_text(at) + ", outside its scrolled area's view " + rect_text(view);
  }
  return "";
}

wxRect framed(wxTopLevelWindow& window) {
  auto* top = static_cast<GtkWidget*>(window.GetHandle());
  GdkWindow* gdk = top ? gtk_widget_get_window(top) : nullptr;
  // A window not yet realized has no GdkWindow; the empty rectangle stands for that.
  if (!gdk) return wxRect();
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk, &frame);
  return wxRect(frame.x, frame.y, frame.width, frame.height);
}

std::vector<std::string> fit_problems(wxTopLevelWindow& shown) {
  std::vector<std::string> problems;
  auto* top = static_cast<GtkWidget*>(shown.GetHandle());
  GdkWindow* gdk = top ? gtk_widget_get_window(top) : nullptr;
  if (!gdk || !gtk_widget_get_mapped(top)) return {"the window is not shown"};
  // A window on no display is measured against the first one.
  int index = wxDisplay::GetFromWindow(&shown);
  const wxRect display = wxDisplay(static_cast<unsigned>(index == wxNOT_FOUND ? 0 : index)).GetClientArea();
  const wxRect frame = framed(shown);
  // Size comes before position, because a frame larger than the work area can never lie wholly on
  // it and would be reported twice.
  if (frame.width > display.width || frame.height > display.height)
    problems.push_back("the window is " + size_text(frame.width, frame.height) + " on a work area of " +
                       size_text(display.width, display.height));
  else if (!display.Contains(frame))
    problems.push_back("the window lies partly off the work area, at " + std::to_string(frame.x) + "," +
                       std::to_string(frame.y));
  GtkAllocation inside{};
  gtk_widget_get_allocation(top, &inside);
  each_shown_control(&shown, [&](wxWindow* control) {
    auto* widget = static_cast<GtkWidget*>(control->GetHandle());
    // Skips this control alone; its children are still visited.
    if (!widget || !gtk_widget_get_mapped(widget)) return;
    GtkAllocation at{};
    gtk_widget_get_allocation(widget, &at);
    int least_width = 0, least_height = 0;
    gtk_widget_get_preferred_width(widget, &least_width, nullptr);
    // The least height depends on the width, as wrapped text grows taller when narrowed, so it is
    // asked for at the width the control really has.
    gtk_widget_get_preferred_height_for_width(widget, at.width, &least_height, nullptr);
    if (at.width < least_width || at.height < least_height)
      problems.push_back(described(control) + " is " + size_text(at.width, at.height) + ", less than the " +
                         size_text(least_width, least_height) + " GTK draws it at");
    int x = 0, y = 0;
    if (gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y) &&
        (x < 0 || y < 0 || x + at.width > inside.width || y + at.height > inside.height)) {
      // Out of the window's view, a control must be in the content of a
      // scrolled area, which the user can scroll to it.
      const std::string why = not_scrolled_to(control);
      if (!why.empty())
        problems.push_back(described(control) + " lies outside the window, at " + std::to_string(x) + "," +
                           std::to_string(y) + " (" + size_text(at.width, at.height) + " in " +
                           size_text(inside.width, inside.height) + "), and " + why);
    }
  });
  return problems;
}

std::vector<std::string> tab_walk(wxDialog&, int most) {
  std::vector<std::string> walked;
  wxWindow* first = wxWindow::FindFocus();
  if (!first) return walked;
  walked.push_back(accessible_name(first));
  wxWindow* at = first;
  for (int i = 0; i < most; ++i) {
    if (!keys_reached([] { press(WXK_TAB); })) break;
    wxWindow* now = wxWindow::FindFocus();
    // Only the first and the latest control are compared, so a focus that circles among later ones
    // ends at `most`, with up to `most` + 1 names.
    if (!now || now == at || now == first) break;
    at = now;
    walked.push_back(accessible_name(at));
  }
  return walked;
}

}  // namespace gui_test
