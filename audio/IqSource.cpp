/*
 * Keeps the error handler under a mutex that stays held during the call, so replacing it waits for
 * a running one.
 */
#include "audio/IqSource.hpp"

#include <utility>

namespace quendal::audio {

void IqSource::SetErrorHandler(ErrorHandler handler) {
    std::lock_guard lock(handlerMutex);
    errorHandler = std::move(handler);
}

void IqSource::ReportError(const std::string& message) {
    std::lock_guard lock(handlerMutex);
    if (errorHandler) {
        errorHandler(message);
    }
}

}  // namespace quendal::audio
