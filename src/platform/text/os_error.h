// Operating-system errors as values: an errno with the system's text, written the one way every
// message of the program shows them ("No such file or directory (os error 2)").
#pragma once

#include <string>

namespace orvane::platform {

struct OsError {
    int code = 0;             // errno; 0 for an error the platform raises without a code
    std::string description;  // strerror(code), or the error's own text when code is 0

    static OsError from_errno(int code);
    static OsError without_code(std::string description);

    // "{description} (os error {code})", or the description alone when there is no code.
    std::string text() const;
};

}  // namespace orvane::platform
