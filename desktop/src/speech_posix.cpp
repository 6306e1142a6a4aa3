#include "desktop/speech.h"

namespace kovra::desktop {
// No speech voices outside Windows.
std::unique_ptr<SpeechBackend> make_system_speech() { return nullptr; }
}  // namespace kovra::desktop
