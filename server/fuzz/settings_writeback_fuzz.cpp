// settings.json holding any bytes when a key shortcut changes a setting: the
// server's write-back leaves a file that reads back as the engine's settings,
// keeps every member of a file it could read that the record does not have,
// and keeps a file it could not read as settings.json.bad.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "kovra/base/json.h"
#include "kovra/base/platform.h"
#include "kovra/base/text.h"
#include "server/maintenance.h"
#include "testing/fuzz_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path scratch = kovra::testing::fuzz_folder("settings-writeback");
  using namespace kovra;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::error_code ec;
  std::filesystem::remove_all(scratch, ec);
  std::filesystem::create_directories(scratch, ec);
  const platform::Path path = scratch / "settings.json";
  if (platform::write_file(path, bytes)) return 0;

  // The file as the server found it at start, then a key shortcut.
  Settings found = Settings::load(path);
  server::ServerState state(Processor::create(Engine(), found), 0.0);
  state.settings_file.emplace(server::SettingsFollower::create(path, state.processor, [](const std::string&) {}));
  (void)state.processor.choose(UserSwitch::Gloss, !found.show_gloss, 1.7e9);
  server::MaintenanceHooks hooks{[](const std::string&) {}, [] {}, [] { return 1.7e9; }, [] { return 100.0; }};
  (void)server::maintenance_tick(state, false, hooks);

  auto written = platform::read_file(path);
  if (!written || Settings::parse_lenient(*written) != state.processor.settings) std::abort();
  auto kept = platform::read_file(scratch / "settings.json.bad");
  if (kept) {
    if (*kept != bytes) std::abort();
  } else {
    if (!bytes.empty() && !utf8_valid(bytes)) std::abort();
    const json::Value before = settings_json_object(bytes);
    const json::Value after = settings_json_object(*written);
    for (const auto& [key, value] : *before.as_object()) {
      bool known = false;
      for (const SettingField& f : setting_fields()) known = known || f.key == key;
      if (!known && !after.find(key)) std::abort();
    }
  }
  return 0;
}
