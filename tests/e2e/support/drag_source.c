/* A window that offers the files named on its command line as a text/uri-list drag, so that a
 * test can drop real files on the program with xdotool. Usage: drag_source X Y FILE...
 * Prints "ready" once its window is shown at X,Y (200x200). */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>

static char **uris;

/* Each step of a drag is printed, so that a test can wait for the drop to be taken before it
 * ends this program (the target asks for the data only after the button is released). */
static void say(const char *what) {
    printf("%s\n", what);
    fflush(stdout);
}

static void on_drag_data_get(GtkWidget *w, GdkDragContext *c, GtkSelectionData *data, guint info, guint time,
                             gpointer user) {
    (void)w; (void)c; (void)info; (void)time; (void)user;
    gtk_selection_data_set_uris(data, uris);
    say("sent");
}

static void on_drag_begin(GtkWidget *w, GdkDragContext *c, gpointer user) {
    (void)w; (void)c; (void)user;
    say("begin");
}

static void on_drag_end(GtkWidget *w, GdkDragContext *c, gpointer user) {
    (void)w; (void)c; (void)user;
    say("end");
}

static gboolean on_drag_failed(GtkWidget *w, GdkDragContext *c, GtkDragResult result, gpointer user) {
    (void)w; (void)c; (void)user;
    printf("failed %d\n", (int)result);
    fflush(stdout);
    return FALSE;
}

static gboolean on_mapped(gpointer user) {
    (void)user;
    say("ready");
    return G_SOURCE_REMOVE;
}

int main(int argc, char **argv) {
    gtk_init(&argc, &argv);
    if (argc < 4) return 2;
    uris = g_new0(char *, argc - 2);
    for (int i = 3; i < argc; ++i) uris[i - 3] = g_filename_to_uri(argv[i], NULL, NULL);

    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "drag source");
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
    gtk_window_move(GTK_WINDOW(window), atoi(argv[1]), atoi(argv[2]));
    GtkWidget *box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(window), box);
    GtkTargetEntry target = {"text/uri-list", 0, 0};
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
    g_signal_connect(box, "drag-data-get", G_CALLBACK(on_drag_data_get), NULL);
    g_signal_connect(box, "drag-begin", G_CALLBACK(on_drag_begin), NULL);
    g_signal_connect(box, "drag-end", G_CALLBACK(on_drag_end), NULL);
    g_signal_connect(box, "drag-failed", G_CALLBACK(on_drag_failed), NULL);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
    g_timeout_add(300, on_mapped, NULL);
    gtk_main();
    return 0;
}
