// Owning pointers for the GLib, GObject, GIO, JavaScriptCore and WebKit objects the shell makes:
// each frees its object once, in the way its kind is freed, on every path out of a scope. One
// deleter serves them all, with one overload per kind; the kind of the pointer chooses how.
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
    // The GObjects the shell holds (GIO's, GDK's, GTK's, JavaScriptCore's and WebKit's), each
    // named: a pointer of a kind not listed here does not compile, rather than being unreffed as a
    // GObject it may not be.
    void operator()(GDBusConnection* object) const { g_object_unref(object); }
    void operator()(GFile* object) const { g_object_unref(object); }
    void operator()(GInputStream* object) const { g_object_unref(object); }
    void operator()(GdkPixbuf* object) const { g_object_unref(object); }
    void operator()(GdkPixbufLoader* object) const { g_object_unref(object); }
    void operator()(GtkNativeDialog* object) const { g_object_unref(object); }
    void operator()(JSCValue* object) const { g_object_unref(object); }
    void operator()(WebKitSettings* object) const { g_object_unref(object); }
    void operator()(WebKitURISchemeResponse* object) const { g_object_unref(object); }
    void operator()(WebKitUserContentManager* object) const { g_object_unref(object); }
    void operator()(WebKitWebContext* object) const { g_object_unref(object); }
    void operator()(WebKitWebsiteDataManager* object) const { g_object_unref(object); }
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
