/* The floor for key-to-speech: a bare GtkTreeView in a scrolled window,
 * holding the same rows as the program's list and named as it is, with
 * nothing else in the window. key_to_speech.sh runs it beside the program.
 *
 *   plain_list [--name NAME] [--tree] [ROW...]
 *
 * No rows given: a new account's home list. With --tree the view is a tree
 * whose rows starting with "+" have a child (an expander, as a comment with
 * replies has); the "+" is not shown. */
#include <gtk/gtk.h>
#include <string.h>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  static const char* const home[] = {"My Profile.",       "Inbox.",           "Friends.",
                                     "My Subscriptions.", "Subreddits.",      "Redditors.",
                                     "Web Preferences.",  "Program Settings.", "Paste post link.",
                                     "Exit."};
  const char* name = "Home.";
  gboolean tree = FALSE;
  int first = 1;
  while (first < argc) {
    if (strcmp(argv[first], "--name") == 0 && first + 1 < argc) {
      name = argv[first + 1];
      first += 2;
    } else if (strcmp(argv[first], "--tree") == 0) {
      tree = TRUE;
      first += 1;
    } else {
      break;
    }
  }
  const char* const* rows = first < argc ? (const char* const*)(argv + first) : home;
  unsigned count = first < argc ? (unsigned)(argc - first) : sizeof home / sizeof *home;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Plain list");
  /* A list is a list store, as the program's lists are: the screen
   * reader treats a tree differently. */
  GtkTreeModel* model;
  if (tree) {
    GtkTreeStore* store = gtk_tree_store_new(1, G_TYPE_STRING);
    for (unsigned i = 0; i < count; ++i) {
      gboolean parent = rows[i][0] == '+';
      GtkTreeIter it;
      gtk_tree_store_append(store, &it, NULL);
      gtk_tree_store_set(store, &it, 0, parent ? rows[i] + 1 : rows[i], -1);
      if (parent) {
        GtkTreeIter child;
        gtk_tree_store_append(store, &child, &it);
        gtk_tree_store_set(store, &child, 0, "reply", -1);
      }
    }
    model = GTK_TREE_MODEL(store);
  } else {
    GtkListStore* store = gtk_list_store_new(1, G_TYPE_STRING);
    for (unsigned i = 0; i < count; ++i) {
      GtkTreeIter it;
      gtk_list_store_append(store, &it);
      gtk_list_store_set(store, &it, 0, rows[i], -1);
    }
    model = GTK_TREE_MODEL(store);
  }
  GtkWidget* view = gtk_tree_view_new_with_model(model);
  gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view), FALSE);
  gtk_tree_view_append_column(GTK_TREE_VIEW(view),
                              gtk_tree_view_column_new_with_attributes("", gtk_cell_renderer_text_new(), "text", 0, NULL));
  GtkWidget* scrolled = gtk_scrolled_window_new(NULL, NULL);
  gtk_container_add(GTK_CONTAINER(scrolled), view);
  gtk_container_add(GTK_CONTAINER(window), scrolled);
  gtk_window_set_default_size(GTK_WINDOW(window), 300, 400);
  atk_object_set_name(gtk_widget_get_accessible(view), name);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(view);
  gtk_main();
  return 0;
}
