/*
 * Turns a FileError into the Chinese text shown to the user: a phrase for the step that failed,
 * then, in full-width parentheses, either a fixed reason or the error code with the system's
 * description.
 */
#include "shot/files.h"

namespace shot {

namespace {

std::string reason_text(const FileError& e) {
  switch (e.reason) {
    case FileError::Reason::DiskFull:
      return "磁盘空间不足";
    case FileError::Reason::AccessDenied:
      return "没有访问权限";
    case FileError::Reason::WriteProtected:
      return "磁盘受写保护";
    case FileError::Reason::InUse:
      return "文件正被其他程序使用";
    case FileError::Reason::NoFolder:
      return "文件夹不存在";
    case FileError::Reason::TooLarge:
      return "文件太大";
    case FileError::Reason::BadName:
      return "文件名或路径无效";
    case FileError::Reason::Other:
      break;
  }
  // Other, and any value not listed, falls through to the numeric code.
  std::string out = "错误代码 " + std::to_string(e.code);
  if (!e.system_text.empty()) out += "：" + e.system_text;
  return out;
}

}  // namespace

std::string file_error_text(const FileError& e) {
  const char* what = "无法创建文件";
  if (e.step == FileError::Step::Write)
    what = "无法写入文件";
  else if (e.step == FileError::Step::Replace)
    what = "无法替换所选的文件";
  return std::string(what) + "（" + reason_text(e) + "）";
}

}  // namespace shot
