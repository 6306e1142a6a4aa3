// The client's check of a pipe's server on real pipes: Windows only (the
// socket stand-in has no labels or owners of its own).
#ifdef _WIN32
#include <windows.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <string>

#include "ipc/pipe.h"

namespace kovra::ipc {
namespace {

// A pipe of our name made by someone else is dropped before anything is
// written to it, saying why: one made below medium integrity carries a low
// label (such a process can set no higher one), one of another account its
// owner. Ours is taken.
TEST(PipeTrust, ConnectRefusesALowOrForeignPipe) {
  const std::string me = user_sid();
  ASSERT_FALSE(me.empty());
  struct Case {
    std::string sddl;
    std::string refusal;  // "" when taken
  };
  const Case cases[] = {
      {pipe_sddl(me), ""},
      {"O:" + me + "D:P(A;;GA;;;SY)(A;;GA;;;" + me + ")(A;;GRGW;;;AC)S:(ML;;NW;;;LW)",
       "pipe server below medium integrity (label 0x1000)"},
      {"O:SYD:P(A;;GA;;;SY)(A;;GA;;;" + me + ")S:(ML;;;;;ME)", "pipe server of another account (S-1-5-18)"},
  };
  for (const Case& c : cases) {
    const std::string name = "\\\\.\\pipe\\tarnix-test-trust-" + std::to_string(platform::process_id());
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(platform::widen(c.sddl).c_str(), SDDL_REVISION_1,
                                                                     &sd, nullptr))
        << c.sddl;
    SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), sd, FALSE};
    HANDLE h = CreateNamedPipeW(platform::widen(name).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, &sa);
    LocalFree(sd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << c.sddl;
    auto conn = pipe_connect(name, 5);
    if (c.refusal.empty()) {
      EXPECT_TRUE(conn) << c.sddl << ": " << conn.error().message;
    } else {
      ASSERT_FALSE(conn) << c.sddl;
      EXPECT_EQ(pipe_error_kind(conn.error()), PipeErrorKind::Untrusted) << c.sddl;
      EXPECT_EQ(conn.error().message, c.refusal) << c.sddl;
    }
    if (conn) conn->close();
    CloseHandle(h);
  }
}

}  // namespace
}  // namespace kovra::ipc
#endif
