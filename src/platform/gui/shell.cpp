#include "platform/gui/shell.h"

#include <csignal>
#include <cstdlib>

#include "platform/gui/glib_ptr.h"
#include "platform/gui/shell_state.h"
#include "platform/files/user_dirs.h"

namespace orvane::platform::gui {

namespace {

GObjectPtr<GdkPixbuf> pixbuf_from_png(const std::vector<std::uint8_t>& png) {
    if (png.empty()) return nullptr;
    const GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (loader == nullptr) return nullptr;
    GdkPixbuf* pixbuf = nullptr;
    if (gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader.get(), nullptr)) {
        pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
        if (pixbuf != nullptr) g_object_ref(pixbuf);
    } else {
        gdk_pixbuf_loader_close(loader.get(), nullptr);
    }
    return GObjectPtr<GdkPixbuf>(pixbuf);
}

GObjectPtr<WebKitWebContext> create_web_context(ShellState& shell) {
    // Persistent, so local storage (the page's settings and window state) survives restarts;
    // without any home folder there is nowhere to keep it.
    const auto data_home = user_data_home();
    const auto cache_home = user_cache_home();
    if (!data_home || !cache_home) return GObjectPtr<WebKitWebContext>(webkit_web_context_new_ephemeral());
    const std::string data_dir = (*data_home / shell.app.identifier).string();
    const std::string cache_dir = (*cache_home / shell.app.identifier).string();
    const GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
    return GObjectPtr<WebKitWebContext>(webkit_web_context_new_with_website_data_manager(data.get()));
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto& shell = *static_cast<ShellState*>(data);
    const WebKitApplicationInfoPtr info(webkit_application_info_new());
    webkit_application_info_set_name(info.get(), shell.app.package.internal_name.c_str());
    webkit_application_info_set_version(info.get(), shell.app.version_major, shell.app.version_minor,
                                        shell.app.version_patch);
    webkit_automation_session_set_application_info(session, info.get());
    // The session drives the one window's view rather than a new one.
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                         return static_cast<ShellState*>(d)->view;
                     }),
                     data);
}

void create_window(ShellState& shell) {
    const WindowSpec& spec = shell.app.window;
    shell.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(shell.window, spec.title.c_str());
    gtk_window_set_default_size(shell.window, spec.width, spec.height);
    GdkGeometry hints{};
    hints.min_width = spec.min_width;
    hints.min_height = spec.min_height;
    gtk_window_set_geometry_hints(shell.window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    if (const auto icon = pixbuf_from_png(shell.app.window_icon_png)) gtk_window_set_icon(shell.window, icon.get());
    g_signal_connect(shell.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);
}

void create_view(ShellState& shell) {
    shell.context = create_web_context(shell);
    register_page_scheme(shell);
    if (shell.automation) {
        webkit_web_context_set_automation_allowed(shell.context.get(), TRUE);
        g_signal_connect(shell.context.get(), "automation-started", G_CALLBACK(on_automation_started), &shell);
    }

    const GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    install_page_bridge(shell, content.get());
    install_window_guard(content.get());

    const GObjectPtr<WebKitSettings> settings(webkit_settings_new());
    webkit_settings_set_enable_developer_extras(settings.get(), shell.app.window.devtools);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings.get(), TRUE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
    // Full screen is a window state the page is not granted.
    webkit_settings_set_enable_fullscreen(settings.get(), FALSE);

    shell.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.context.get(),
                                              "user-content-manager", content.get(), "settings", settings.get(),
                                              "is-controlled-by-automation", shell.automation ? TRUE : FALSE,
                                              nullptr));

    g_signal_connect(shell.view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer d) {
                         auto& s = *static_cast<ShellState*>(d);
                         if (event == WEBKIT_LOAD_STARTED) mark_page_loading(s);
                         if (event == WEBKIT_LOAD_FINISHED) mark_page_ready(s);
                     }),
                     &shell);
    // A WebDriver session's end closes the view; the window goes with it. Otherwise the request
    // can only come from the page's script, which may not close the window.
    g_signal_connect(shell.view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer d) {
                         auto& s = *static_cast<ShellState*>(d);
                         if (s.automation && s.window != nullptr) gtk_widget_destroy(GTK_WIDGET(s.window));
                     }),
                     &shell);
    install_navigation_policy(shell);
    install_drop_target(shell);
    install_page_reload(shell);

    gtk_container_add(GTK_CONTAINER(shell.window), GTK_WIDGET(shell.view));
}

}  // namespace

std::expected<void, std::string> run_shell(ShellBuilder builder, AppSpec app) {
    // A child or socket closing early must be an error value, not the end of the program.
    std::signal(SIGPIPE, SIG_IGN);

    g_set_prgname(app.package.internal_name.c_str());
    g_set_application_name(app.product_name.c_str());
    // GTK reads no command-line options of ours: argv is not passed on.
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = std::getenv("DISPLAY");
        return std::unexpected(std::string("cannot open display") +
                               (display != nullptr && display[0] != '\0' ? std::string(" ") + display : ""));
    }

    ShellState shell;
    shell.app = std::move(app);
    shell.automation = builder.automation;
    shell.command_handler = std::move(builder.command_handler);
    add_core_operations(shell);
    for (auto& plugin : builder.plugins) {
        for (auto& script : plugin.page_scripts) shell.page_scripts.push_back(std::move(script));
        for (auto& [name, op] : plugin.operations) shell.operations.emplace(std::move(name), std::move(op));
    }

    create_window(shell);
    create_view(shell);
    install_resize_events(shell);
    webkit_web_view_load_uri(shell.view, (std::string(page_origin) + "/").c_str());
    gtk_widget_show_all(GTK_WIDGET(shell.window));
    gtk_widget_grab_focus(GTK_WIDGET(shell.view));

    gtk_main();
    shell.view = nullptr;
    shell.window = nullptr;
    shell.context.reset();
    return {};
}

}  // namespace orvane::platform::gui
