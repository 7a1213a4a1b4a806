// The calling thread's last engine error.
#include "platform/audio/errors.h"

namespace tb::audio {
namespace {
thread_local Error t_lastError = Error::Ok;
}  // namespace

Error LastError() { return t_lastError; }
void SetLastError(Error e) { t_lastError = e; }

}  // namespace tb::audio
