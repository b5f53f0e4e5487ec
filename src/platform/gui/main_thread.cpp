#include "platform/gui/main_thread.h"

#include <glib.h>

#include "platform/gui/glib_ptr.h"

namespace orvane::platform::gui {

namespace {

gboolean run_boxed(gpointer data) {
    try {
        (*static_cast<std::function<void()>*>(data))();
    } catch (...) {
        // Nothing may unwind into GLib.
    }
    return G_SOURCE_REMOVE;
}

void delete_boxed(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void run_on_main_thread(std::function<void()> work) {
    auto* boxed = new std::function<void()>(std::move(work));
    GMainContext* main_context = g_main_context_default();
    if (g_main_context_is_owner(main_context)) {
        run_boxed(boxed);
        delete_boxed(boxed);
        return;
    }
    // Never run here, even when the loop is not running (g_main_context_invoke would): a worker
    // must not touch GTK. Work queued after the loop has ended is dropped with the process.
    const GSourcePtr source(g_idle_source_new());
    g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
    g_source_set_callback(source.get(), run_boxed, boxed, delete_boxed);
    g_source_attach(source.get(), main_context);
}

}  // namespace orvane::platform::gui
