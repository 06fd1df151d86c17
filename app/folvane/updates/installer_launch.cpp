/*
 * Launches a program through posix_spawn in a new session and turns a failing step into an
 * update_launch error. The argument list and spawn attributes are prepared first, and the child's
 * process id is dropped once the spawn succeeds.
 */
#include "folvane/updates/installer_launch.hpp"

#include <spawn.h>
#include <sys/types.h>

#include <system_error>

#include <fmt/format.h>

#include "folvane/files/path_text.hpp"

extern char** environ;

namespace folvane::updates {

std::expected<void, UpdateError> launch_installer(const std::filesystem::path& path,
                                                  const std::vector<std::string>& args) {
  auto failed = [&](int error) {
    return std::unexpected(
        UpdateError(UpdateCode::Launch, fmt::format("cannot start {}: {}", path_text(path),
                                                    std::error_code(error, std::generic_category()).message())));
  };
  std::vector<char*> argv;
  std::string program = path.string();
  argv.push_back(program.data());
  // argv needs writable char pointers, so the arguments are copied here. The copy must be complete
  // before any data() pointer is taken, since growing it later could leave argv dangling.
  std::vector<std::string> owned(args);
  for (auto& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);

  struct Attributes {
    posix_spawnattr_t value;
    int init = posix_spawnattr_init(&value);
    ~Attributes() {
      // Destroys the attributes only if init succeeded, on every return path.
      if (init == 0) posix_spawnattr_destroy(&value);
    }
  } attributes;
  if (attributes.init) return failed(attributes.init);
  // A session of its own: the installer is not ended with the application's group.
  if (int error = posix_spawnattr_setflags(&attributes.value, POSIX_SPAWN_SETSID)) return failed(error);
  pid_t pid = 0;
  if (int error = posix_spawn(&pid, program.c_str(), nullptr, &attributes.value, argv.data(), environ))
    return failed(error);
  return {};
}

}  // namespace folvane::updates
