// Two pieces of the engine's work at once, where neither reads what the other writes.
#pragma once

#include <exception>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "video/video_error.h"

namespace orvane::video {

// Runs `second` on a thread of its own while `first` runs here, and gives both outcomes (each a
// VideoResult). Where no thread can be had, the two run one after the other. Nothing thrown
// leaves the thread: it becomes the second's failure.
template <typename FirstWork, typename SecondWork>
auto run_side_by_side(FirstWork&& first, SecondWork&& second)
    -> std::pair<std::invoke_result_t<FirstWork&>, std::invoke_result_t<SecondWork&>> {
    using SecondResult = std::invoke_result_t<SecondWork&>;
    std::optional<SecondResult> second_result;
    std::optional<std::jthread> worker;
    try {
        worker.emplace([&] {
            try {
                second_result.emplace(second());
            } catch (const std::exception& e) {
                second_result.emplace(std::unexpected(VideoError::ffmpeg_failed(e.what())));
            }
        });
    } catch (const std::system_error&) {
        auto first_result = first();
        return {std::move(first_result), second()};
    }
    auto first_result = first();
    worker.reset();  // joins
    return {std::move(first_result), std::move(*second_result)};
}

}  // namespace orvane::video
