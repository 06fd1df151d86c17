#include "folvane/export/stale_partials.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <system_error>
#include <vector>

#include "folv/core/id.hpp"

namespace folvane {

namespace fs = std::filesystem;

namespace {

std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    const std::size_t dot = text.find('.', at);
    parts.push_back(text.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at));
    if (dot == std::string_view::npos) return parts;
    at = dot + 1;
  }
}

std::optional<pid_t> read_pid(std::string_view text) {
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (error != std::errc() || end != text.data() + text.size() || pid <= 0) return std::nullopt;
  return pid;
}

bool is_number(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

bool is_export_id(std::string_view text) { return folv::core::Ulid::parse(text).has_value(); }

// "{export id}.{pid}.part" or ".keep", split at the dots.
std::optional<StalePartial> read_export_parts(const std::vector<std::string_view>& parts, std::size_t at) {
  if (parts.size() != at + 3 || !is_export_id(parts[at])) return std::nullopt;
  const auto pid = read_pid(parts[at + 1]);
  if (!pid) return std::nullopt;
  if (parts[at + 2] == "part") return StalePartial{StalePartial::Kind::Partial, *pid};
  if (parts[at + 2] == "keep") return StalePartial{StalePartial::Kind::Kept, *pid};
  return std::nullopt;
}

// The process is gone when signalling it finds none; another user's process is alive.
bool process_gone(pid_t pid) { return pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

std::optional<StalePartial> read_partial_name(std::string_view name, std::string_view target_name) {
  // The atomic writer's file for a partial begins with one more dot.
  const bool nested = name.starts_with("..");
  const std::string prefix = std::string(nested ? ".." : ".") + std::string(target_name) + ".";
  if (!name.starts_with(prefix)) return std::nullopt;
  const std::vector<std::string_view> parts = split_dots(name.substr(prefix.size()));
  const std::size_t n = parts.size();
  const bool temporary = n >= 3 && parts[n - 1] == "tmp" && is_number(parts[n - 2]);
  if (!nested) {
    if (!temporary) return read_export_parts(parts, 0);
    if (n != 3) return std::nullopt;
    const auto pid = read_pid(parts[0]);
    if (!pid) return std::nullopt;
    return StalePartial{StalePartial::Kind::Temporary, *pid};
  }
  if (!temporary || n != 6) return std::nullopt;
  const std::vector<std::string_view> partial(parts.begin(), parts.begin() + 3);
  const auto owner = read_export_parts(partial, 0);
  const auto pid = read_pid(parts[3]);
  if (!owner || owner->kind != StalePartial::Kind::Partial || !pid) return std::nullopt;
  return StalePartial{StalePartial::Kind::Temporary, *pid};
}

void remove_stale_partials(const fs::path& target) {
  const std::string target_name = target.filename().string();
  std::error_code error;
  fs::directory_iterator it(target.parent_path(), error);
  std::vector<std::pair<fs::path, StalePartial>> stale;
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    const auto found = read_partial_name(it->path().filename().string(), target_name);
    std::error_code ignored;
    if (found && it->is_regular_file(ignored) && process_gone(found->process)) stale.emplace_back(it->path(), *found);
  }
  for (const auto& [path, partial] : stale) {
    if (partial.kind == StalePartial::Kind::Kept) {
      ::rename(path.c_str(), target.c_str());
    } else {
      ::unlink(path.c_str());
    }
  }
}

}  // namespace folvane
