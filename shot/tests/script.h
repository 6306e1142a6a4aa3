// Plays a short event script against an overlay state and names the actions
// it returns, so that input cases read as tables:
//   "d X Y" press, "dd X Y" double click, "m X Y" move, "u" release,
//   "k N" key N, "^k N" key N with Ctrl, "rk N" key N as an auto-repeat.
// Actions other than None come back space-separated, e.g. "Done Save".
#pragma once

#include <sstream>
#include <string>
#include <string_view>

#include "shot/view/state.h"

namespace shot::testing {

inline std::string action_name(const ShotAction& a) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, ShotAction::None>)
          return "";
        else if constexpr (std::is_same_v<T, ShotAction::Cancel>)
          return "Cancel";
        else if constexpr (std::is_same_v<T, ShotAction::Done>)
          return "Done";
        else if constexpr (std::is_same_v<T, ShotAction::Save>)
          return "Save";
        else if constexpr (std::is_same_v<T, ShotAction::Ocr>)
          return "Ocr";
        else if constexpr (std::is_same_v<T, ShotAction::OpenTextBox>)
          return "TextBox(" + std::to_string(v.at.l) + "," + std::to_string(v.at.t) + "," + std::to_string(v.at.r) +
                 "," + std::to_string(v.at.b) + ")";
        else if constexpr (std::is_same_v<T, ShotAction::CopyColor>)
          return "CopyColor(" + v.text + ")";
        else if constexpr (std::is_same_v<T, ShotAction::EditCard>)
          return v.start ? "EditCard" : "FinishEdit";
        else if constexpr (std::is_same_v<T, ShotAction::CopyCard>)
          return "CopyCard";
        else
          return "CloseCard";
      },
      a.v);
}

inline std::string play(ShotState& s, std::string_view script) {
  std::istringstream in{std::string(script)};
  std::string out, op;
  auto note = [&](const ShotAction& a) {
    const std::string n = action_name(a);
    if (n.empty()) return;
    if (!out.empty()) out += ' ';
    out += n;
  };
  while (in >> op) {
    if (op == ";") continue;
    std::int32_t x = 0, y = 0;
    if (op == "d" || op == "dd") {
      in >> x >> y;
      note(s.on_mouse_down(x, y, op == "dd"));
    } else if (op == "m") {
      in >> x >> y;
      s.on_mouse_move(x, y);
    } else if (op == "u") {
      s.on_mouse_up();
    } else if (op == "k" || op == "^k" || op == "rk") {
      std::uint32_t key = 0;
      in >> key;
      note(s.on_key(key, op == "^k", op == "rk"));
    }
  }
  return out;
}

}  // namespace shot::testing
