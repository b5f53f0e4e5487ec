#include "platform/gui/desktop_open.h"

#include <cstdlib>
#include <memory>
#include <sys/stat.h>

#include <gio/gio.h>

#include "platform/gui/glib_ptr.h"

namespace orvane::platform::gui {
namespace {

// file:// address of a local path; GIO escapes every byte that needs it ("&", spaces, non-UTF-8).
std::string file_uri(const std::string& path) {
    const GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
    const GCharPtr uri(g_file_get_uri(file.get()));
    return uri ? std::string(uri.get()) : std::string();
}

std::string message_of(const GErrorPtr& error) {
    return error && error->message ? error->message : "unknown error";
}

std::expected<void, std::string> launch_uri(const std::string& uri) {
    GError* raw_error = nullptr;
    const bool launched = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw_error);
    const GErrorPtr error(raw_error);
    if (launched) return {};
    return std::unexpected(message_of(error));
}

// Only a session that already has a bus is asked; otherwise GLib would start a bus of its own
// (dbus-launch) just to find no file manager on it.
bool session_bus_known() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    struct stat info {};
    const std::string socket = std::string(runtime) + "/bus";
    return ::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

bool ask_file_manager(const std::string& uri) {
    if (!session_bus_known()) return false;
    GError* bus_error = nullptr;
    const GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &bus_error));
    const GErrorPtr bus_failure(bus_error);
    if (!bus) return false;
    const gchar* uris[] = {uri.c_str(), nullptr};
    // The service may be started on demand (D-Bus activation); a few seconds cover that.
    GError* call_error = nullptr;
    const GVariantPtr reply(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &call_error));
    const GErrorPtr call_failure(call_error);
    return reply != nullptr;
}

std::string containing_folder(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::expected<void, std::string> open_with_default_application(const std::string& path) {
    return launch_uri(file_uri(path));
}

std::expected<void, std::string> show_in_file_manager(const std::string& path) {
    if (ask_file_manager(file_uri(path))) return {};
    return launch_uri(file_uri(containing_folder(path)));
}

}  // namespace orvane::platform::gui
