/* Test client for the X11 input tests: one window with an entry above an
 * area that takes clicks and the wheel. Reports on standard output, one line
 * each, flushed:
 *   ready <entry x> <entry y> <area x> <area y> <width> <height>   (root pixels)
 *   press <button> <x> <y> | double <button> <x> <y> | release <button> <x> <y>
 *   scroll up|down
 *   key press|release <keyval name>
 *   text <entry text>
 */
#include <gtk/gtk.h>
#include <stdio.h>

static GtkWidget *entry;
static GtkWidget *area;
static gboolean reported;

static void say(const char *format, ...) G_GNUC_PRINTF(1, 2);
static void say(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
  putchar('\n');
  fflush(stdout);
}

static gboolean on_button(GtkWidget *widget, GdkEventButton *event, gpointer data) {
  (void)widget;
  (void)data;
  const char *what = event->type == GDK_BUTTON_RELEASE ? "release"
                     : event->type == GDK_2BUTTON_PRESS ? "double"
                     : event->type == GDK_BUTTON_PRESS  ? "press"
                                                        : NULL;
  if (what != NULL) say("%s %u %d %d", what, event->button, (int)event->x_root, (int)event->y_root);
  return TRUE;
}

static gboolean on_scroll(GtkWidget *widget, GdkEventScroll *event, gpointer data) {
  (void)widget;
  (void)data;
  if (event->direction == GDK_SCROLL_UP) say("scroll up");
  if (event->direction == GDK_SCROLL_DOWN) say("scroll down");
  return TRUE;
}

static gboolean on_key(GtkWidget *widget, GdkEventKey *event, gpointer data) {
  (void)widget;
  (void)data;
  const char *name = gdk_keyval_name(event->keyval);
  say("key %s %s", event->type == GDK_KEY_PRESS ? "press" : "release", name != NULL ? name : "none");
  return FALSE;
}

static void on_changed(GtkEditable *editable, gpointer data) {
  (void)data;
  say("text %s", gtk_entry_get_text(GTK_ENTRY(editable)));
}

static gboolean on_drawn(GtkWidget *widget, cairo_t *cr, gpointer data) {
  (void)cr;
  (void)data;
  if (reported) return FALSE;
  reported = TRUE;
  int ex, ey, ax, ay, wx, wy;
  GdkWindow *window = gtk_widget_get_window(gtk_widget_get_toplevel(widget));
  gdk_window_get_origin(window, &wx, &wy);
  gtk_widget_translate_coordinates(entry, gtk_widget_get_toplevel(widget), 0, 0, &ex, &ey);
  gtk_widget_translate_coordinates(area, gtk_widget_get_toplevel(widget), 0, 0, &ax, &ay);
  say("ready %d %d %d %d %d %d", wx + ex, wy + ey, wx + ax, wy + ay, gtk_widget_get_allocated_width(area),
      gtk_widget_get_allocated_height(area));
  return FALSE;
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "input probe");
  gtk_window_move(GTK_WINDOW(window), 100, 100);
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  entry = gtk_entry_new();
  area = gtk_event_box_new();
  gtk_widget_set_size_request(area, 400, 250);
  gtk_widget_add_events(area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_SCROLL_MASK);
  gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), area, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  g_signal_connect(area, "button-press-event", G_CALLBACK(on_button), NULL);
  g_signal_connect(area, "button-release-event", G_CALLBACK(on_button), NULL);
  g_signal_connect(area, "scroll-event", G_CALLBACK(on_scroll), NULL);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), NULL);
  g_signal_connect(window, "key-release-event", G_CALLBACK(on_key), NULL);
  g_signal_connect(entry, "changed", G_CALLBACK(on_changed), NULL);
  g_signal_connect_after(window, "draw", G_CALLBACK(on_drawn), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(entry);
  gtk_main();
  return 0;
}
