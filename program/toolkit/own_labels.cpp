#include "program/toolkit/own_labels.h"

#include <gtk/gtk-a11y.h>

#include <string_view>
#include <vector>

namespace {

// The name the program gave a widget, kept on it: what it is read by.
GQuark own_name_quark() {
  static GQuark q = g_quark_from_static_string("quorva-own-name");
  return q;
}

const char* own_name(GtkWidget* widget) {
  return widget ? static_cast<const char*>(g_object_get_qdata(G_OBJECT(widget), own_name_quark())) : nullptr;
}

GtkWidget* widget_of(AtkObject* acc) {
  return GTK_IS_ACCESSIBLE(acc) ? gtk_accessible_get_widget(GTK_ACCESSIBLE(acc)) : nullptr;
}

// The words without the marks that end them: "subject:" and "Subject."
// say the same (compared without case).
std::string_view bare(std::string_view words) {
  while (!words.empty() && (words.back() == '.' || words.back() == ':' || g_ascii_isspace(words.back())))
    words.remove_suffix(1);
  while (!words.empty() && g_ascii_isspace(words.front())) words.remove_prefix(1);
  return words;
}

// Whether `label` may stand for `control`: not when it is a label that
// does not say the name the program gave the control.
bool labels(GtkWidget* label, GtkWidget* control) {
  if (!label || !control || !GTK_IS_LABEL(label)) return true;
  const char* name = own_name(control);
  if (!name) return true;
  const char* text = gtk_label_get_text(GTK_LABEL(label));
  const std::string_view said = bare(text ? text : ""), own = bare(name);
  return said.size() == own.size() && g_ascii_strncasecmp(said.data(), own.data(), own.size()) == 0;
}

// Drops from `relation` of `set` every target `keep` refuses.
template <class Keep>
void keep_targets(AtkRelationSet* set, AtkRelationType type, Keep keep) {
  AtkRelation* relation = atk_relation_set_get_relation_by_type(set, type);
  if (!relation) return;
  std::vector<AtkObject*> foreign;
  if (GPtrArray* targets = atk_relation_get_target(relation)) {
    for (guint i = 0; i < targets->len; ++i) {
      auto* target = static_cast<AtkObject*>(g_ptr_array_index(targets, i));
      if (!keep(target)) foreign.push_back(target);
    }
  }
  for (AtkObject* target : foreign) atk_relation_remove_target(relation, target);
  GPtrArray* left = atk_relation_get_target(relation);
  if (!left || left->len == 0) atk_relation_set_remove(set, relation);
}

void own_labels_only(AtkObject* acc, AtkRelationSet* set) {
  GtkWidget* widget = widget_of(acc);
  if (!set || !widget) return;
  keep_targets(set, ATK_RELATION_LABELLED_BY, [&](AtkObject* t) { return labels(widget_of(t), widget); });
  keep_targets(set, ATK_RELATION_LABEL_FOR, [&](AtkObject* t) { return labels(widget, widget_of(t)); });
}

// GTK asks a widget's mnemonic labels afresh each time: the answer is
// mended each time. One slot per class (a widget's, a label's), so a
// class's chain-up still reaches the answer it replaced.
template <int Slot>
struct OwnLabels {
  static inline AtkRelationSet* (*gtk_relations)(AtkObject*) = nullptr;
  static AtkRelationSet* relations(AtkObject* acc) {
    AtkRelationSet* set = gtk_relations ? gtk_relations(acc) : atk_relation_set_new();
    own_labels_only(acc, set);
    return set;
  }
  // `type` and each subclass made already that kept its answer (one made
  // later copies the mended one).
  static void mend_below(GType type) {
    if (auto* klass = static_cast<AtkObjectClass*>(g_type_class_peek(type)); klass && klass->ref_relation_set == gtk_relations)
      klass->ref_relation_set = relations;
    guint n = 0;
    GType* children = g_type_children(type, &n);
    for (guint i = 0; i < n; ++i) mend_below(children[i]);
    g_free(children);
  }
  static void mend(GType type) {
    gtk_relations = static_cast<AtkObjectClass*>(g_type_class_ref(type))->ref_relation_set;
    mend_below(type);
  }
};

}  // namespace

void keep_own_name(GtkWidget* widget, const std::string& name) {
  if (widget) g_object_set_qdata_full(G_OBJECT(widget), own_name_quark(), g_strdup(name.c_str()), g_free);
}

void install_own_labels() {
  // A label's own answer chains up to the widget's: each class keeps its own to call.
  OwnLabels<1>::mend(GTK_TYPE_LABEL_ACCESSIBLE);
  OwnLabels<0>::mend(GTK_TYPE_WIDGET_ACCESSIBLE);
}
