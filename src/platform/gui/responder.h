// How the shell answers a call from the page, and the bytes a page call may carry in place of
// JSON arguments.
#pragma once

#include <string>

namespace orvane::platform::gui {

// Answers a page call. Either method may be called from any thread; the bridge hands the answer
// to the GTK thread itself. Only the first answer counts.
class Responder {
public:
    virtual ~Responder() = default;
    virtual void resolve(std::string json_text) = 0;  // the call's value, as JSON text
    virtual void reject(std::string message) = 0;     // the plain rejection text
};

// Bytes sent in place of JSON arguments; no command accepts them.
struct RawPayload {
    std::string bytes;
};

}  // namespace orvane::platform::gui
