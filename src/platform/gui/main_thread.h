// Hands work to the GTK main thread: the one way code on other threads reaches GTK or WebKit.
#pragma once

#include <functional>

namespace orvane::platform::gui {

// Runs `work` on the GTK main thread: at once when called there while the loop runs, otherwise
// from the loop as soon as it is free (never on the calling thread). An exception thrown by
// `work` is swallowed.
void run_on_main_thread(std::function<void()> work);

}  // namespace orvane::platform::gui
