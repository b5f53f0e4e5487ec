// A responder for tests: keeps every answer a page call gets and lets a test wait for the first.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/page_call.h"

namespace orvane::testing {

struct RecordedAnswer {
    bool resolved = false;  // resolve() rather than reject()
    std::string text;       // the JSON text, or the rejection text
    bool operator==(const RecordedAnswer&) const = default;
};

class RecordingResponder : public Responder {
public:
    void resolve(std::string json_text) override { record({true, std::move(json_text)}); }
    void reject(std::string message) override { record({false, std::move(message)}); }

    std::vector<RecordedAnswer> answers() const {
        std::lock_guard lock(mutex_);
        return answers_;
    }

    // The first answer, waiting up to `timeout` for it.
    std::optional<RecordedAnswer> wait_for_answer(std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
        std::unique_lock lock(mutex_);
        if (!answered_.wait_for(lock, timeout, [this] { return !answers_.empty(); })) return std::nullopt;
        return answers_.front();
    }

private:
    void record(RecordedAnswer answer) {
        {
            std::lock_guard lock(mutex_);
            answers_.push_back(std::move(answer));
        }
        answered_.notify_all();
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable answered_;
    std::vector<RecordedAnswer> answers_;
};

// A page call with JSON arguments and a fresh recording responder.
inline PageCall make_call(std::string command, const Json& args, std::shared_ptr<RecordingResponder>& responder) {
    responder = std::make_shared<RecordingResponder>();
    return PageCall{std::move(command), args, responder};
}

}  // namespace orvane::testing
