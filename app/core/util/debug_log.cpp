/*
 * Routes diagnostic lines to a replaceable sink under one mutex, falling back to standard error
 * when no sink is set.
 */
#include "core/util/debug_log.h"

#include <iostream>
#include <mutex>

namespace kivra {
namespace {
std::mutex sinkMutex;
std::function<void(std::string_view)>& sink()
{
    static std::function<void(std::string_view)> s;
    return s;
}
} // namespace

void setDebugLogSink(std::function<void(std::string_view)> newSink)
{
    std::lock_guard lock(sinkMutex);
    sink() = std::move(newSink);
}

void debugLog(std::string_view line)
{
    std::lock_guard lock(sinkMutex);
    // The sink runs with the mutex held, so it must not log again.
    if (sink())
        sink()(line);
    else
        std::cerr << line << '\n';
}

} // namespace kivra
