#include "ipc/speech.h"

namespace kovra::ipc {
// No speech voices outside Windows.
std::unique_ptr<SpeechBackend> make_system_speech() { return nullptr; }
}  // namespace kovra::ipc
