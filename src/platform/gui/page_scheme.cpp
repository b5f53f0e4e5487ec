// Serves orvane://localhost/… to the web view from the program's own table of page files.
#include <libsoup/soup.h>

#include "platform/gui/glib_ptr.h"
#include "platform/gui/shell_state.h"

namespace orvane::platform::gui {

namespace {

constexpr const char* scheme_name = "orvane";

void fail_request(WebKitURISchemeRequest* request, const char* message) {
    const GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
    auto& shell = *static_cast<ShellState*>(data);
    std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    // Only the fixed host serves: it is part of the page's storage key.
    std::string_view prefix = page_origin;
    if (!uri.starts_with(prefix) || (uri.size() > prefix.size() && uri[prefix.size()] != '/')) {
        fail_request(request, "unknown page address");
        return;
    }
    // (Made in one step: assigning "/" afterwards sets off GCC 12's false -Wrestrict.)
    const std::string path = uri.size() > prefix.size() ? std::string(uri.substr(prefix.size())) : std::string(1, '/');

    std::optional<PageFile> file;
    try {
        file = shell.app.serve_page(path);
    } catch (...) {
        file.reset();
    }
    if (!file) {
        fail_request(request, "the page has no such file");
        return;
    }

    auto* body = new std::string(std::move(file->body));
    const GBytesPtr bytes(g_bytes_new_with_free_func(body->data(), body->size(),
                                                     [](gpointer p) { delete static_cast<std::string*>(p); }, body));
    const GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    const GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    webkit_uri_scheme_response_set_content_type(response.get(), file->content_type.c_str());
    // fetch() reads the type from the headers, not from the content type above.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", file->content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_page_scheme(ShellState& shell) {
    webkit_web_context_register_uri_scheme(shell.context.get(), scheme_name, on_page_request, &shell, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(shell.context.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme_name);
}

bool view_shows_own_page(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    if (uri == nullptr) return false;
    std::string_view text = uri;
    std::string_view origin = page_origin;
    return text.starts_with(origin) && text.size() > origin.size() && text[origin.size()] == '/';
}

}  // namespace orvane::platform::gui
