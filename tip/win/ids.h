// The identifiers the framework and the registry know the text service by.
#pragma once

#include "desktop/win/tarnix_ids.h"

namespace kovra::tip {

using win::kDisplayName;
using win::kProfileGuid;
using win::kProfileLanguage;
using win::kTextServiceClsid;
using win::kTextServiceClsidText;

}  // namespace kovra::tip
