// What the popup's buttons do: "读" reads the selection aloud off the
// look-up thread, "更多" starts the settings program's dictionary; and the
// start of another program, reachable without the thread for the tests.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "assistant/lookup.h"

namespace kovra::server {

struct LookupState;

// What the speech thread posts back with kSpoken: the voice, or why nothing
// was read.
struct Spoken {
  bool ok = false;
  std::string text;
};

void read_aloud(LookupState& s);
void spoken(LookupState& s, std::unique_ptr<Spoken> answer);
void open_dictionary(LookupState& s);

// Starts the program with its command line and lets it run on its own (the
// handles are closed at once); the system's error text when it did not start.
std::optional<std::string> start_program(const ProgramStart& start);

}  // namespace kovra::server
