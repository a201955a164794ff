/* The floor for key-to-speech: a bare GtkTreeView in a scrolled window,
 * holding the same rows as the home list and named as it is, with nothing
 * else in the window. key_to_speech.sh runs it beside the program.
 *
 *   plain_list [ROW...]    (no rows given: a new account's home list) */
#include <gtk/gtk.h>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  /* A new account's home list; other rows may be given as arguments. */
  static const char* const home[] = {"My Profile.",       "Inbox.",           "Friends.",
                                     "My Subscriptions.", "Subreddits.",      "Redditors.",
                                     "Web Preferences.",  "Program Settings.", "Paste post link.",
                                     "Exit."};
  const char* const* rows = argc > 1 ? (const char* const*)(argv + 1) : home;
  unsigned count = argc > 1 ? (unsigned)(argc - 1) : sizeof home / sizeof *home;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Plain list");
  GtkListStore* store = gtk_list_store_new(1, G_TYPE_STRING);
  for (unsigned i = 0; i < count; ++i) {
    GtkTreeIter it;
    gtk_list_store_append(store, &it);
    gtk_list_store_set(store, &it, 0, rows[i], -1);
  }
  GtkWidget* view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
  gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view), FALSE);
  gtk_tree_view_append_column(GTK_TREE_VIEW(view),
                              gtk_tree_view_column_new_with_attributes("", gtk_cell_renderer_text_new(), "text", 0, NULL));
  GtkWidget* scrolled = gtk_scrolled_window_new(NULL, NULL);
  gtk_container_add(GTK_CONTAINER(scrolled), view);
  gtk_container_add(GTK_CONTAINER(window), scrolled);
  gtk_window_set_default_size(GTK_WINDOW(window), 300, 400);
  atk_object_set_name(gtk_widget_get_accessible(view), "Home.");
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(view);
  gtk_main();
  return 0;
}
