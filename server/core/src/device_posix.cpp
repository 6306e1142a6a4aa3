#include "server/telemetry.h"

namespace kovra::server {

// No registry here: the defaults.
std::string system_device_os() { return device_os_text({}, {}, {}, {}, {}); }

}  // namespace kovra::server
