// Files dragged onto the window from other programs: WebKit gives the page no paths for them, so
// the shell takes external drags that offer "text/uri-list" itself and tells the page through
// the events "orvane://drag-enter", "orvane://drag-leave" and "orvane://drag-drop" ({paths,
// position}). Drags that start inside the page are left to WebKit.
#include "platform/gui/shell_state.h"

#include "platform/gui/glib_ptr.h"

namespace orvane::platform::gui {

namespace {

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

bool is_external_file_drag(GdkDragContext* context) {
    if (gtk_drag_get_source_widget(context) != nullptr) return false;
    for (GList* it = gdk_drag_context_list_targets(context); it != nullptr; it = it->next)
        if (GDK_POINTER_TO_ATOM(it->data) == uri_list_atom()) return true;
    return false;
}

Json position(GtkWidget* widget, gint x, gint y) {
    int scale = gtk_widget_get_scale_factor(widget);
    return Json{{"x", x * scale}, {"y", y * scale}};
}

void cancel_leave(ShellState::DropState& drop) {
    if (drop.leave_timer != 0) {
        g_source_remove(drop.leave_timer);
        drop.leave_timer = 0;
    }
}

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
    if (!is_external_file_drag(context)) return FALSE;
    auto& shell = *static_cast<ShellState*>(data);
    cancel_leave(shell.drop);
    if (!shell.drop.inside) {
        shell.drop.inside = true;
        shell.drop.dropping = false;
        emit_page_event(shell, "orvane://drag-enter",
                        Json{{"paths", Json::array()}, {"position", position(widget, x, y)}});
    }
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
}

void on_drag_leave(GtkWidget*, GdkDragContext* context, guint, gpointer data) {
    auto& shell = *static_cast<ShellState*>(data);
    if (!shell.drop.inside || !is_external_file_drag(context)) return;
    cancel_leave(shell.drop);
    shell.drop.leave_timer = g_timeout_add(
        60,
        [](gpointer d) -> gboolean {
            auto& s = *static_cast<ShellState*>(d);
            s.drop.leave_timer = 0;
            if (s.drop.inside && !s.drop.dropping) {
                s.drop.inside = false;
                emit_page_event(s, "orvane://drag-leave", Json::object());
            }
            return G_SOURCE_REMOVE;
        },
        &shell);
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
    if (!is_external_file_drag(context)) return FALSE;
    auto& shell = *static_cast<ShellState*>(data);
    cancel_leave(shell.drop);
    shell.drop.dropping = true;
    gtk_drag_get_data(widget, context, uri_list_atom(), time);
    return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* data,
                           guint, guint time, gpointer user_data) {
    auto& shell = *static_cast<ShellState*>(user_data);
    if (!shell.drop.dropping || gtk_drag_get_source_widget(context) != nullptr) return;
    // The data is ours: keep WebKit's own handler from seeing it.
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    shell.drop.dropping = false;
    shell.drop.inside = false;
    Json paths = Json::array();
    if (const GStrvPtr uris{gtk_selection_data_get_uris(data)}) {
        for (gchar** uri = uris.get(); *uri != nullptr; ++uri) {
            if (const GCharPtr path{g_filename_from_uri(*uri, nullptr, nullptr)}) paths.push_back(std::string(path.get()));
        }
    }
    gtk_drag_finish(context, !paths.empty(), FALSE, time);
    emit_page_event(shell, "orvane://drag-drop",
                    Json{{"paths", std::move(paths)}, {"position", position(widget, x, y)}});
}

}  // namespace

void install_drop_target(ShellState& shell) {
    GtkWidget* view = GTK_WIDGET(shell.view);
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), &shell);
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), &shell);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), &shell);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), &shell);
}

}  // namespace orvane::platform::gui
