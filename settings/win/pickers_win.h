// The file dialogs of the settings program on the Windows common item
// dialogs: an open dialog for several files or one folder, a save dialog for
// one path. Modal, without an owner window; every failure is an empty
// answer, as is a cancel.
#pragma once

#include <windows.h>
#include <shobjidl.h>

#include <optional>
#include <vector>

#include "settings/pickers.h"

namespace kovra::settings {

std::vector<platform::Path> pick_files(const PickFilesRequest& request);
std::optional<platform::Path> pick_save_file(const SaveFileRequest& request);
// Both, for the window's core.
Pickers windows_pickers();

// The file-system paths of the array's first `count` items in order; items
// that cannot be fetched or have no such path are left out.
std::vector<platform::Path> shell_items_to_paths(IShellItemArray* items, DWORD count);
// The item's file-system path; releases the item.
std::optional<platform::Path> shell_item_path(IShellItem* item);

}  // namespace kovra::settings
