// The drawing of the word-lookup window "中英查词": the query box, the
// results table and the bottom row, over the LookupModel.
#pragma once

#include <array>

#include "settings/lookup.h"
#include "settings/view/ui.h"

namespace kovra::settings {

class LookupView {
 public:
  // One frame over the whole display; runs the model's step first. True
  // while a search waits (the window then repaints every 50 ms).
  bool frame(Ui& ui, LookupModel& model);

 private:
  void query_box(Ui& ui, LookupModel& model);
  void results(Ui& ui, LookupModel& model, float height);
  void bottom_row(Ui& ui, LookupModel& model);

  std::array<char, 1024> buffer_{};
  bool buffer_set_ = false;
};

}  // namespace kovra::settings
