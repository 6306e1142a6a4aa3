// Outside Windows there is no recogniser.
#include "shot/ocr.h"

namespace shot {

namespace {

// Reports no size limit and sets an error text, so ocr_worker returns the unavailable message
// before any engine is sought.
class NoRecognizer final : public Recognizer {
 public:
  std::optional<std::uint32_t> max_image_dimension(std::string& error) override {
    error = "no recogniser on this system";
    return std::nullopt;
  }
  std::unique_ptr<OcrEngine> engine_for_language(std::string_view) override { return nullptr; }
  std::unique_ptr<OcrEngine> engine_for_user_profile() override { return nullptr; }
};

}  // namespace

// Each call makes a fresh NoRecognizer and goes through the shared thread and failure handling.
OcrResult recognize_text(std::int32_t width, std::int32_t height, std::vector<std::uint32_t> pixels, bool upscale) {
  return recognize_text_with([] { return std::make_unique<NoRecognizer>(); }, width, height, std::move(pixels),
                             upscale);
}

}  // namespace shot
