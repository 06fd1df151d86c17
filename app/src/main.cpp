// The folvane executable.
#include <folv/core/json.hpp>

#include "folvane/app_context.hpp"
#include "folvane/logging.hpp"
#include "folvane/startup.hpp"

namespace {

// Answers the first page's one command until the command layer takes over.
class FirstPageCommands final : public folvane::CommandHandler {
 public:
  bool handle(folvane::App&, folvane::CommandCall& call) override {
    if (call.name != "app_info") return false;
    folvane::logger("folvane_lib::commands")->info("app_info");
    call.reply.resolve(folv::core::Json{{"name", "Folvane"}, {"version", folvane::release_name()}});
    return true;
  }
};

}  // namespace

int main() {
  folvane::run({.commands = std::make_shared<FirstPageCommands>()});
}
