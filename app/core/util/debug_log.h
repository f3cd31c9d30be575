#pragma once
#include <functional>
#include <string_view>

namespace kivra {

// Diagnostic lines ("[TourPreview] …"). The app routes them to qDebug; by
// default they go to standard error.
void debugLog(std::string_view line);
void setDebugLogSink(std::function<void(std::string_view)> sink);

} // namespace kivra
