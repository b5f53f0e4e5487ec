// The page-call channel: the host script that gives the page window.__orvaneHost, the script
// message handler that receives each call, and the responder that answers it on the GTK thread.
//
// Page side (defined at document start, top frame of orvane://localhost only):
//   __orvaneHost.invoke(cmd, args)    -> Promise of the answer's value; rejects with the plain text
//                                        (a call over 256 Ki characters of JSON is refused unsent)
//   __orvaneHost.listen(event, fn)    -> Promise of an unlisten function; fn gets {event, payload}
//   __orvaneHost.deliver(event, data) -> hands an event to the listeners (the shell calls it)
// Names starting "shell:" are the shell's own operations; every other name is a program command.
#include <atomic>

#include "platform/gui/glib_ptr.h"
#include "page_scripts.h"
#include "platform/gui/main_thread.h"
#include "platform/gui/shell_state.h"
#include "platform/process/task_runner.h"

namespace orvane::platform::gui {

namespace {

constexpr const char* handler_name = "orvane";

// A call text up to this size is read at once on the GTK thread (well under a millisecond);
// a longer one on a worker thread.
constexpr std::size_t read_at_once_limit = 64 * 1024;

// Answers one page call exactly once, always on the GTK thread, with an envelope (JSON text) the
// host script turns into a resolved value or a plain-text rejection. It holds nothing of
// JavaScript: only the reply, which it gives back on the GTK thread with the answer.
class ReplyResponder final : public Responder {
public:
    explicit ReplyResponder(WebKitScriptMessageReply* reply) : reply_(webkit_script_message_reply_ref(reply)) {}

    ~ReplyResponder() override {
        if (!answered_.load()) reject("the call ended without an answer");
    }

    void resolve(std::string json_text) override { send("{\"ok\":true,\"value\":" + json_text + "}"); }

    void reject(std::string message) override {
        send("{\"ok\":false,\"error\":" + compact_json(Json(std::move(message))) + "}");
    }

private:
    void send(std::string envelope) {
        if (answered_.exchange(true)) return;
        // WebKit takes the text as UTF-8: one that is not would reach the page as no answer.
        if (!g_utf8_validate(envelope.data(), static_cast<gssize>(envelope.size()), nullptr)) {
            const GCharPtr valid(g_utf8_make_valid(envelope.data(), static_cast<gssize>(envelope.size())));
            envelope = valid.get();
        }
        // The one answer takes the reference; it is given back on the GTK thread.
        run_on_main_thread([reply = reply_.release(), envelope = std::move(envelope)] {
            const WebKitScriptMessageReplyPtr owned_reply(reply);
            // The answer goes as the reply's plain text, never as a JavaScript value: WebKit
            // (2.50) copies a reply's value by walking it in a JavaScript context of its own,
            // whichever JavaScript machine the value belongs to, and replaces that context after
            // ten idle seconds. A value of any other machine (one of the program's own, or the
            // message's after a long render) is then read and kept by the wrong machine, whose
            // heap ends corrupted. The text reaches the page as the message of the call's
            // rejection, from which the host script reads the envelope back.
            webkit_script_message_reply_return_error_message(reply, envelope.c_str());
        });
    }

    WebKitScriptMessageReplyPtr reply_;
    std::atomic<bool> answered_{false};
};

bool granted(const ShellState& shell, std::string_view operation) {
    const auto& ops = shell.app.grants.operations;
    for (const auto& name : ops)
        if (name == operation) return true;
    return false;
}

bool read_hex4(std::string_view text, std::size_t at, unsigned& value) {
    if (at + 4 > text.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        char c = text[i];
        unsigned digit = (c >= '0' && c <= '9')   ? static_cast<unsigned>(c - '0')
                         : (c >= 'a' && c <= 'f') ? static_cast<unsigned>(c - 'a' + 10)
                         : (c >= 'A' && c <= 'F') ? static_cast<unsigned>(c - 'A' + 10)
                                                  : 16u;
        if (digit == 16) return false;
        value = value * 16 + digit;
    }
    return true;
}

bool is_high_surrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void route_call(ShellState& shell, std::string command, std::variant<Json, RawPayload> payload,
                const std::shared_ptr<Responder>& responder) {
    if (auto op = shell.operations.find(command); op != shell.operations.end()) {
        const Json empty = Json::object();
        const Json& args = std::holds_alternative<Json>(payload) ? std::get<Json>(payload) : empty;
        // One window, one page origin: a grant holds when it names the operation.
        if (!granted(shell, command)) {
            responder->reject(not_allowed_text(command));
            return;
        }
        try {
            ShellRequest request{shell, args, responder};
            op->second(request);
        } catch (const std::exception& e) {
            responder->reject(e.what());
        } catch (...) {
            responder->reject("the shell operation failed");
        }
        return;
    }
    bool handled = false;
    try {
        handled = shell.command_handler != nullptr && shell.command_handler(command, std::move(payload), responder);
    } catch (const std::exception& e) {
        responder->reject(e.what());
        return;
    } catch (...) {
        responder->reject("the command failed");
        return;
    }
    if (!handled) responder->reject("Command " + command + " not found");
}

// The message as UTF-8. The engine's conversion stops at an unescaped lone surrogate, so the
// engine first makes the text well-formed (each lone surrogate U+FFFD).
std::string message_text(JSCValue* message) {
    JSCContext* context = jsc_value_get_context(message);
    JSCValue* text = message;
    const GObjectPtr<JSCValue> make_well_formed(
        jsc_context_evaluate(context, "(s) => String.prototype.toWellFormed.call(s)", -1));
    GObjectPtr<JSCValue> well_formed;
    if (jsc_value_is_function(make_well_formed.get()))
        well_formed.reset(jsc_value_function_call(make_well_formed.get(), JSC_TYPE_VALUE, message, G_TYPE_NONE));
    if (well_formed != nullptr && jsc_value_is_string(well_formed.get())) text = well_formed.get();
    jsc_context_clear_exception(context);
    const GCharPtr bytes(jsc_value_to_string(text));
    return bytes != nullptr ? bytes.get() : "";
}

// A page call as read from its JSON text.
struct ReadCall {
    std::string command;
    std::variant<Json, RawPayload> payload;
};

std::expected<ReadCall, std::string> read_call(const std::string& text) {
    auto read = read_json(with_lone_surrogates_replaced(text));
    if (!read) {
        if (read.error().starts_with("arrays and objects nested")) return std::unexpected("malformed page call: " + read.error());
        return std::unexpected(std::string("malformed page call"));
    }
    Json& call = *read;
    auto cmd = call.is_object() ? call.find("cmd") : call.end();
    if (!call.is_object() || cmd == call.end() || !cmd->is_string()) return std::unexpected(std::string("malformed page call"));
    ReadCall out{cmd->get<std::string>(), Json::object()};
    if (auto bytes = call.find("bytes"); bytes != call.end()) {
        RawPayload raw;
        if (bytes->is_array())
            for (const auto& b : *bytes)
                if (b.is_number_unsigned() && b.get<unsigned>() < 256) raw.bytes.push_back(static_cast<char>(b.get<unsigned>()));
        out.payload = std::move(raw);
        return out;
    }
    if (auto args = call.find("args"); args != call.end()) out.payload = std::move(*args);
    return out;
}

void route_read_call(ShellState& shell, std::expected<ReadCall, std::string> call,
                     const std::shared_ptr<Responder>& responder) {
    if (!call) {
        responder->reject(std::move(call.error()));
        return;
    }
    route_call(shell, std::move(call->command), std::move(call->payload), responder);
}

gboolean on_page_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                         gpointer data) {
    auto& shell = *static_cast<ShellState*>(data);
    auto responder = std::make_shared<ReplyResponder>(reply);
    if (!view_shows_own_page(shell.view)) {
        responder->reject("page calls are accepted only from the program's own page");
        return TRUE;
    }
    std::string text = jsc_value_is_string(message) ? message_text(message) : std::string();
    if (text.size() <= read_at_once_limit) {
        route_read_call(shell, read_call(text), responder);
        return TRUE;
    }
    // A long text is read on a worker, so that the window goes on answering meanwhile; the call
    // comes back to this thread to be routed like any other.
    try {
        shared_task_runner().post(
            [text = std::move(text), responder, state = &shell, alive = std::weak_ptr<int>(shell.alive)] {
                auto call = std::make_shared<std::expected<ReadCall, std::string>>(read_call(text));
                run_on_main_thread([call, responder, state, alive] {
                    if (alive.expired()) return;  // the window has gone
                    route_read_call(*state, std::move(*call), responder);
                });
            });
    } catch (const std::exception& e) {
        responder->reject(e.what());
    }
    return TRUE;
}

void add_document_start_script(WebKitUserContentManager* manager, const char* source) {
    const char* allow[] = {"orvane://localhost/*", nullptr};
    const WebKitUserScriptPtr script(webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
    webkit_user_content_manager_add_script(manager, script.get());
}

}  // namespace

void install_page_bridge(ShellState& shell, WebKitUserContentManager* manager) {
    g_signal_connect(manager, "script-message-with-reply-received::orvane", G_CALLBACK(on_page_message), &shell);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, handler_name, nullptr);
    add_document_start_script(manager, page_scripts::host_bridge);
    for (const auto& source : shell.page_scripts) add_document_start_script(manager, source.c_str());
}

std::string with_lone_surrogates_replaced(std::string_view json_text) {
    std::string out;
    out.reserve(json_text.size());
    std::size_t i = 0;
    while (i < json_text.size()) {
        if (json_text[i] != '\\' || i + 1 >= json_text.size()) {
            out += json_text[i++];
            continue;
        }
        unsigned unit = 0;
        if (json_text[i + 1] != 'u' || !read_hex4(json_text, i + 2, unit)) {
            // Any other escape, kept whole: a "u" after an escaped backslash is plain text.
            out.append(json_text.substr(i, 2));
            i += 2;
            continue;
        }
        unsigned next = 0;
        if (is_high_surrogate(unit) && json_text.substr(i + 6, 2) == "\\u" && read_hex4(json_text, i + 8, next) &&
            is_low_surrogate(next)) {
            out.append(json_text.substr(i, 12));
            i += 12;
        } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
            out += "\\ufffd";
            i += 6;
        } else {
            out.append(json_text.substr(i, 6));
            i += 6;
        }
    }
    return out;
}

bool matches_pattern(std::string_view pattern, std::string_view text) {
    // Iterative glob with '*' only; backtracks to the last star.
    std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace orvane::platform::gui
