// Owning pointers for the GLib, GObject, GIO, JavaScriptCore and WebKit objects the shell makes:
// each frees its object once, in the way its kind is freed, on every path out of a scope.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace orvane::platform::gui {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GStrvFree {
    void operator()(gchar** strings) const { g_strfreev(strings); }
};
using GStrvPtr = std::unique_ptr<gchar*, GStrvFree>;

struct GBytesUnref {
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

struct GVariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

struct GSourceUnref {
    void operator()(GSource* source) const { g_source_unref(source); }
};
using GSourcePtr = std::unique_ptr<GSource, GSourceUnref>;

struct GDirClose {
    void operator()(GDir* dir) const { g_dir_close(dir); }
};
using GDirPtr = std::unique_ptr<GDir, GDirClose>;

// A list of file names as GTK's file chooser gives it: the names and the list are freed.
struct GSListOfTextFree {
    void operator()(GSList* list) const { g_slist_free_full(list, g_free); }
};
using GSListOfTextPtr = std::unique_ptr<GSList, GSListOfTextFree>;

struct WebKitUserScriptUnref {
    void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
};
using WebKitUserScriptPtr = std::unique_ptr<WebKitUserScript, WebKitUserScriptUnref>;

struct WebKitScriptMessageReplyUnref {
    void operator()(WebKitScriptMessageReply* reply) const { webkit_script_message_reply_unref(reply); }
};
using WebKitScriptMessageReplyPtr = std::unique_ptr<WebKitScriptMessageReply, WebKitScriptMessageReplyUnref>;

struct WebKitApplicationInfoUnref {
    void operator()(WebKitApplicationInfo* info) const { webkit_application_info_unref(info); }
};
using WebKitApplicationInfoPtr = std::unique_ptr<WebKitApplicationInfo, WebKitApplicationInfoUnref>;

}  // namespace orvane::platform::gui
