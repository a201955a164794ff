#include "program/core/a11y.h"

#include <gtk/gtk.h>
#include <wx/window.h>

#include "program/core/screen.h"

namespace {

GtkWidget* focus_widget(GtkWidget* outer) {
  if (outer && GTK_IS_SCROLLED_WINDOW(outer)) {
    if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(outer))) {
      // A text or tree view sits in the scrolled window directly; some
      // widgets get a viewport in between.
      if (GTK_IS_VIEWPORT(child)) {
        if (GtkWidget* inner = gtk_bin_get_child(GTK_BIN(child))) return inner;
      }
      return child;
    }
  }
  return outer;
}

void name_widget(GtkWidget* widget, const std::string& name) {
  if (!widget) return;
  if (AtkObject* acc = gtk_widget_get_accessible(widget)) atk_object_set_name(acc, name.c_str());
}

}  // namespace

void set_accessible_name(wxWindow* window, const std::string& name) {
  if (!window) return;
  window->SetName(wxs(name));
  auto* outer = static_cast<GtkWidget*>(window->GetHandle());
  name_widget(outer, name);
  GtkWidget* inner = focus_widget(outer);
  if (inner != outer) name_widget(inner, name);
}

void set_dialog_role(wxWindow* window) {
  if (!window) return;
  if (auto* widget = static_cast<GtkWidget*>(window->GetHandle()))
    if (AtkObject* acc = gtk_widget_get_accessible(widget)) atk_object_set_role(acc, ATK_ROLE_DIALOG);
}

std::string accessible_name(wxWindow* window) {
  if (!window) return {};
  GtkWidget* inner = focus_widget(static_cast<GtkWidget*>(window->GetHandle()));
  if (!inner) return {};
  AtkObject* acc = gtk_widget_get_accessible(inner);
  const char* name = acc ? atk_object_get_name(acc) : nullptr;
  return name ? name : "";
}
