// The owning pointers of GLib's kinds: each kind is freed its own way, and a pointer of a kind
// the deleter does not name is refused while compiling.
#include "platform/gui/glib_ptr.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace orvane::platform::gui {
namespace {

// Kinds the deleter serves, and kinds it must refuse: a GtkWidget is floating and owned by its
// parent, a GObject pointer has lost its kind, and a GHashTable or GList is not freed by unref.
static_assert(std::is_invocable_v<GlibRelease, GFile*>);
static_assert(std::is_invocable_v<GlibRelease, WebKitWebContext*>);
static_assert(std::is_invocable_v<GlibRelease, gchar**>);
static_assert(!std::is_invocable_v<GlibRelease, GtkWidget*>);
static_assert(!std::is_invocable_v<GlibRelease, GObject*>);
static_assert(!std::is_invocable_v<GlibRelease, GHashTable*>);
static_assert(!std::is_invocable_v<GlibRelease, GList*>);
static_assert(!std::is_invocable_v<GlibRelease, void*>);

TEST(GlibPointers, AGObjectIsReleasedOnceWhenItsPointerGoes) {
    GFile* raw = g_file_new_for_path("/");
    gpointer watch = raw;
    g_object_add_weak_pointer(G_OBJECT(raw), &watch);
    g_object_ref(raw);  // a second holder, so that one release leaves the object standing
    {
        const GObjectPtr<GFile> owned(raw);
    }
    ASSERT_NE(watch, nullptr);
    EXPECT_EQ(G_OBJECT(raw)->ref_count, 1u);
    g_object_unref(raw);
    EXPECT_EQ(watch, nullptr);
}

}  // namespace
}  // namespace orvane::platform::gui
