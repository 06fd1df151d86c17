/*
 * Drives update_install from the offer to the launched installer, with a test host in place of the
 * application: the cache folder is temporary, progress goes to a recording emitter and the exit
 * request just stores its code. One server handler both offers the update and delivers its file.
 * The cases stop the sequence at different points, and the request count, the marker and the exit
 * code show how far it got. The last test goes through the command table with the build's own
 * settings.
 */
#include "folvane/updates/update_commands.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "commands/command_harness.hpp"
#include "folvane/export/export_registry.hpp"
#include "temp_dir.hpp"
#include "update_fixtures.hpp"

namespace folvane::updates {
namespace {

namespace fs = std::filesystem;
using testing::json_response;
using testing::offer_json;
using testing::settings_for;
using testing::sha256_of;
using testing::TestRequest;
using testing::TestResponse;
using testing::TlsTestServer;

// Serves an offer of `installer` and the installer itself.
TlsTestServer::Handler offering(const std::string& installer, bool required = false) {
  return [installer, required](const TestRequest& request) {
    if (request.target.starts_with("/files/")) return TestResponse{.chunks = {installer}};
    return json_response(offer_json(
        "0.6.0", required, "https://127.0.0.1:" + request.headers.at("host").substr(10) + "/files/Folvane-0.6.0.exe",
        "Folvane-0.6.0.exe", installer.size(), sha256_of(installer)));
  };
}

struct Install : ::testing::Test {
  folvane::testing::TempDir temp;
  folvane::testing::CommandHarness harness;
  std::shared_ptr<folvane::testing::RecordingEmitter> events = std::make_shared<folvane::testing::RecordingEmitter>();
  // -1 means that no exit was asked for; a successful install stores 0.
  std::atomic<int> exit_code{-1};

  // The callbacks capture this, so a host must not outlive its fixture.
  InstallHost host() {
    return {.cache_dir = [this]() -> std::expected<fs::path, std::string> { return temp.path() / "cache"; },
            .events = events,
            .exit = [this](int code) { exit_code = code; }};
  }
  std::string install(const UpdateSettings& settings) {
    auto reply = update_install(harness.state(), settings, host());
    return reply ? *reply : "rejected: " + reply.error();
  }
};

TEST_F(Install, StartsTheVerifiedInstallerWithoutWaitingAndAsksForExit) {
  const fs::path out = temp.path() / "installer-args";
  // The installer records its arguments two seconds after it starts.
  const std::string script = "#!/bin/sh\nsleep 2\necho \"$@\" > '" + out.string() + "'\n";
  TlsTestServer server(offering(script, true));
  EXPECT_EQ(install(settings_for(server)), "null");
  EXPECT_EQ(exit_code, 0);
  EXPECT_FALSE(fs::exists(out)) << "the command waited for the installer";
  EXPECT_EQ(harness.state().required_update(), "0.6.0");
  EXPECT_EQ(events->events().at(0).payload_text,
            fmt::format(R"({{"downloaded":{},"total":{}}})", script.size(), script.size()));
  for (int i = 0; i < 100 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::ifstream in(out);
  std::string args;
  std::getline(in, args);
  EXPECT_EQ(args, "/S /UPDATE /R");
  EXPECT_TRUE(fs::exists(temp.path() / "cache" / "updates" / "Folvane-0.6.0.exe"));
}

TEST_F(Install, Refusals) {
  // The text has the offered size and digest, so verification passes, but it has neither a #! line
  // nor a program header, so the system refuses to execute it.
  TlsTestServer server(offering("not a program"), 4);
  auto settings = settings_for(server);
  // The installer cannot start: the verified file stays, the application keeps running.
  const fs::path installer = temp.path() / "cache" / "updates" / "Folvane-0.6.0.exe";
  EXPECT_EQ(install(settings), "rejected: update_launch: cannot start " + installer.string() + ": Exec format error");
  EXPECT_EQ(exit_code, -1);
  EXPECT_TRUE(fs::exists(installer));

  // An install would end a running export with the application.
  ASSERT_TRUE(harness.state().exports()->register_export(folv::core::Ulid::generate()));
  // Taken before the second install, so an unchanged count shows that the export check comes
  // before the first request.
  const std::size_t asked = server.requests().size();
  EXPECT_EQ(install(settings), "rejected: update_launch: cannot install an update while an export is running");
  EXPECT_EQ(server.requests().size(), asked);
}

TEST_F(Install, NothingNewerOrNoCacheFolder) {
  // The offered version equals the running 0.5.6, so even a required offer counts as nothing newer
  // and clears the marker.
  TlsTestServer server([](const TestRequest&) { return json_response(offer_json("0.5.6", true)); }, 4);
  harness.state().set_required_update("0.6.0");
  EXPECT_EQ(install(settings_for(server)), "rejected: update_not_found: no newer version is available");
  EXPECT_EQ(harness.state().required_update(), std::nullopt);

  TlsTestServer offers(offering("x"), 4);
  auto no_cache = host();
  no_cache.cache_dir = []() -> std::expected<fs::path, std::string> { return std::unexpected("no home folder"); };
  auto reply = update_install(harness.state(), settings_for(offers), no_cache);
  EXPECT_EQ(reply.error(), "update_io: cannot resolve the cache directory: no home folder");
  // The one request is for the offer; the cache folder is resolved before the file is asked for.
  EXPECT_EQ(offers.requests().size(), 1u);
}

}  // namespace
}  // namespace folvane::updates

namespace folvane::updates {
namespace {

// The table's update commands run the bodies above with the settings of this build.
TEST(UpdateCommandTable, RunsWithTheBuildSettings) {
  // With a service configured, the commands below could contact it.
  if (!built_in_update_settings().server_base.empty()) GTEST_SKIP() << "this build names a release service";
  folvane::testing::CommandHarness harness;
  harness.state().set_required_update("1.0.0");
  // No service configured: the check fails before anything is sent and keeps the marker.
  EXPECT_EQ(harness.call("update_check").error(),
            "update_network: invalid update server URL : relative URL without a base");
  EXPECT_EQ(harness.state().required_update(), "1.0.0");
  // The export refusal comes back although no service is configured, so that check also precedes
  // the address check.
  ASSERT_TRUE(harness.state().exports()->register_export(folv::core::Ulid::generate()));
  EXPECT_EQ(harness.call("update_install").error(),
            "update_launch: cannot install an update while an export is running");
}

}  // namespace
}  // namespace folvane::updates
