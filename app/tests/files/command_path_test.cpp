/*
 * Feeds check_command_path a table of paths and compares either the error message or, on a pass,
 * the unchanged path text. The named pipe, socket and symlinks must exist before the table runs,
 * since the refusals depend on what the path leads to. A missing file and a directory both pass.
 */
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "folvane/files/command_path.hpp"
#include "temp_dir.hpp"

namespace folvane {
namespace {

using namespace std::string_literals;

TEST(CommandPath, RefusesNulRelativeAndSpecialFilesAndPassesTheRest) {
  testing::TempDir dir;
  const std::string root = dir.path().string();
  ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{.sun_family = AF_UNIX, .sun_path = {}};
  const std::string socket_path = root + "/sock";
  // The strict bound keeps one zero byte from the initialiser after the copied path; a temp folder
  // with a longer name stops the test here.
  ASSERT_LT(socket_path.size(), sizeof(address.sun_path));
  socket_path.copy(address.sun_path, socket_path.size());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  std::filesystem::create_symlink("/dev/zero", dir.path() / "zero.csv");
  std::filesystem::create_symlink(dir.path() / "pipe", dir.path() / "pipe.folv");

  // The s suffix on the first path keeps the text after its NUL, which the expected message prints
  // as a backslash and 0.
  const struct {
    std::string path;
    std::string error;  // empty: the path passes
  } cases[] = {
      {root + "/notes.txt\0.folv"s, "Path must not contain a NUL byte: " + root + "/notes.txt\\0.folv"},
      {"notes.folv", "Path must be absolute: notes.folv"},
      {"", "Path must be absolute: "},
      {root + "/pipe", "Not a regular file: " + root + "/pipe"},
      {root + "/pipe.folv", "Not a regular file: " + root + "/pipe.folv"},
      {socket_path, "Not a regular file: " + socket_path},
      {"/dev/null", "Not a regular file: /dev/null"},
      {root + "/zero.csv", "Not a regular file: " + root + "/zero.csv"},
      {root + "/missing.folv", ""},
      {root, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto checked = check_command_path(c.path);
    EXPECT_EQ(checked ? std::string() : checked.error().message(), c.error);
    if (checked) {
      EXPECT_EQ(checked->native(), c.path);
    }
  }
  ::close(sock);
}

}  // namespace
}  // namespace folvane
