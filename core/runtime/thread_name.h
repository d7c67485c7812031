#pragma once

// Thread names, set where both the crash handler (pthread_getname_np) and
// debuggers (on Windows the thread description) read them.

#include <string_view>
#include <thread>

namespace sv::core::runtime {

// Names the calling thread. Linux keeps the first 15 bytes.
void name_current_thread(std::string_view name);

// Names a started thread from outside it.
void name_thread(std::thread& thread, std::string_view name);

}  // namespace sv::core::runtime
