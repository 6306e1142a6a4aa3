/*
 * Shows the Windows common item dialogs for the settings program. pick_files runs an open dialog
 * for several files or for one folder, and pick_save_file runs a save dialog with a single filter.
 * Both turn the UTF-8 text of the request into wide strings, and return an empty answer when any
 * step fails or the user cancels. The chosen shell items become file-system paths through
 * shell_items_to_paths and shell_item_path, which releases each item once it has read it.
 */
#include "pickers_win.h"

#include <objbase.h>

#include <string>

#include "desktop/win/com_ptr.h"
#include "kovra/base/text.h"

namespace kovra::settings {
namespace {

// Each UTF-16 unit is copied one to one, since wchar_t on Windows holds 16 bits.
std::wstring wide(std::string_view utf8) {
  const std::u16string s = utf8_to_utf16(utf8);
  return std::wstring(s.begin(), s.end());
}

// The filter texts stay alive while the dialog holds pointers into them.
struct FilterSpecs {
  std::vector<std::wstring> texts;
  std::vector<COMDLG_FILTERSPEC> specs;
  // Each filter adds two texts, its name at 2*i and its pattern at 2*i+1, so two filters give four
  // texts and two specs.
  explicit FilterSpecs(const std::vector<FileFilter>& filters) {
    texts.reserve(filters.size() * 2);
    for (const FileFilter& f : filters) {
      texts.push_back(wide(f.name));
      texts.push_back(wide(f.pattern));
    }
    // The pointers are taken only after every text is in place, so the specs never point into
    // strings that have moved.
    for (std::size_t i = 0; i < filters.size(); ++i) specs.push_back({texts[2 * i].c_str(), texts[2 * i + 1].c_str()});
  }
};

}  // namespace

std::optional<platform::Path> shell_item_path(IShellItem* item) {
  if (!item) return std::nullopt;
  std::optional<platform::Path> path;
  PWSTR name = nullptr;
  if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &name)) && name) {
    path = platform::Path(std::wstring(name));
    ::CoTaskMemFree(name);
  }
  // The item is released whether or not a path was read, so the caller must not use it afterwards.
  item->Release();
  return path;
}

std::vector<platform::Path> shell_items_to_paths(IShellItemArray* items, DWORD count) {
  std::vector<platform::Path> paths;
  if (!items) return paths;
  for (DWORD i = 0; i < count; ++i) {
    IShellItem* item = nullptr;
    if (FAILED(items->GetItemAt(i, &item)) || !item) continue;
    if (std::optional<platform::Path> p = shell_item_path(item)) paths.push_back(std::move(*p));
  }
  return paths;
}

std::vector<platform::Path> pick_files(const PickFilesRequest& request) {
  (void)::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  win::ComPtr<IFileOpenDialog> dialog;
  if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                reinterpret_cast<void**>(dialog.put()))) ||
      !dialog)
    return {};
  FILEOPENDIALOGOPTIONS options = 0;
  // If the options cannot be read, the dialog starts from no options rather than giving up.
  if (FAILED(dialog->GetOptions(&options))) options = 0;
  // Forcing file-system items means every result can have a file-system path.
  options |=
      request.pick_folder ? (FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM) : (FOS_ALLOWMULTISELECT | FOS_FORCEFILESYSTEM);
  (void)dialog->SetOptions(options);
  const std::wstring title = wide(request.title);
  (void)dialog->SetTitle(title.c_str());
  const FilterSpecs filters(request.filters);
  // File types are set only when picking files; a folder pick has none.
  if (!request.pick_folder && !filters.specs.empty())
    (void)dialog->SetFileTypes(static_cast<UINT>(filters.specs.size()), filters.specs.data());
  if (FAILED(dialog->Show(nullptr))) return {};
  win::ComPtr<IShellItemArray> results;
  if (FAILED(dialog->GetResults(results.put())) || !results) return {};
  DWORD count = 0;
  // A count that cannot be read is taken as zero, which gives an empty list.
  if (FAILED(results->GetCount(&count))) count = 0;
  return shell_items_to_paths(results.get(), count);
}

std::optional<platform::Path> pick_save_file(const SaveFileRequest& request) {
  (void)::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  win::ComPtr<IFileSaveDialog> dialog;
  if (FAILED(::CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
                                reinterpret_cast<void**>(dialog.put()))) ||
      !dialog)
    return std::nullopt;
  const std::wstring title = wide(request.title), name = wide(request.default_name);
  (void)dialog->SetTitle(title.c_str());
  (void)dialog->SetFileName(name.c_str());
  const FilterSpecs filters({{request.filter_name, request.filter_pattern}});
  (void)dialog->SetFileTypes(1, filters.specs.data());
  // The dialog adds this extension, taken from the filter pattern, when the user types a name
  // without one.
  const std::wstring extension = wide(default_extension(request.filter_pattern));
  (void)dialog->SetDefaultExtension(extension.c_str());
  if (FAILED(dialog->Show(nullptr))) return std::nullopt;
  IShellItem* item = nullptr;
  if (FAILED(dialog->GetResult(&item)) || !item) return std::nullopt;
  // shell_item_path takes over the item and releases it.
  return shell_item_path(item);
}

Pickers windows_pickers() { return {pick_files, pick_save_file}; }

}  // namespace kovra::settings
