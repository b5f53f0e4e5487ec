// Owning pointers for the GLib, GObject, GIO, JavaScriptCore and WebKit objects the shell makes:
// each frees its object once, in the way its kind is freed, on every path out of a scope. One
// deleter serves them all; the kind of the pointer chooses how.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace orvane::platform::gui {

struct GlibRelease {
    void operator()(gchar* memory) const { g_free(memory); }
    void operator()(gchar** strings) const { g_strfreev(strings); }
    void operator()(GError* error) const { g_error_free(error); }
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
    void operator()(GSource* source) const { g_source_unref(source); }
    void operator()(GDir* dir) const { g_dir_close(dir); }
    // The shell's lists are lists of texts (file names as GTK's file chooser gives them): the
    // texts and the list are freed.
    void operator()(GSList* list) const { g_slist_free_full(list, g_free); }
    void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
    void operator()(WebKitScriptMessageReply* reply) const { webkit_script_message_reply_unref(reply); }
    void operator()(WebKitApplicationInfo* info) const { webkit_application_info_unref(info); }
    // Every other kind is a GObject (GIO's, JavaScriptCore's and WebKit's objects included).
    template <class T>
    void operator()(T* object) const {
        g_object_unref(object);
    }
};

template <class T>
using GlibPtr = std::unique_ptr<T, GlibRelease>;

template <class T>
using GObjectPtr = GlibPtr<T>;
using GCharPtr = GlibPtr<gchar>;
using GErrorPtr = GlibPtr<GError>;
using GStrvPtr = GlibPtr<gchar*>;
using GBytesPtr = GlibPtr<GBytes>;
using GVariantPtr = GlibPtr<GVariant>;
using GSourcePtr = GlibPtr<GSource>;
using GDirPtr = GlibPtr<GDir>;
using GSListOfTextPtr = GlibPtr<GSList>;
using WebKitUserScriptPtr = GlibPtr<WebKitUserScript>;
using WebKitScriptMessageReplyPtr = GlibPtr<WebKitScriptMessageReply>;
using WebKitApplicationInfoPtr = GlibPtr<WebKitApplicationInfo>;

}  // namespace orvane::platform::gui
