/*
 * Checks how an export reports to its listener: the exact text of its events, the cancel flag, the
 * final event sent for a worker that fails or is cancelled, and the reading of its options. A
 * recording emitter stands in for the real listener and keeps what was sent. The watcher tests
 * register an id, hand a worker to watch_export and then register the id again, which succeeds
 * only once the watcher has released it. The last tests cover the JSON forms of the options and
 * cancelling an unknown export.
 */
#include <gtest/gtest.h>

#include <latch>
#include <stdexcept>

#include "commands/command_harness.hpp"
#include "folvane/export/export_command.hpp"
#include "folvane/export/export_registry.hpp"

namespace folvane {
namespace {

namespace core = folv::core;
using core::Json;
using testing::RecordingEmitter;

const core::Ulid kExport = *core::Ulid::parse("01ARZ3NDEKTSV4RRFFQ69G5FAV");

TEST(ExportEvents, PayloadsCarryTheirKeysInOrder) {
  RecordingEmitter events;
  // The emitter lives on the stack, so the shared pointer gets a deleter that does nothing. It is
  // declared before the sink and therefore outlives it.
  ExportProgress sink(kExport, std::shared_ptr<EventEmitter>(&events, [](EventEmitter*) {}),
                      std::make_shared<std::atomic<bool>>(false));
  for (std::uint32_t step = 1; step <= 3; ++step) sink.progress(progress_percent(step, 3), step, 3);
  sink.sheet_ready(2, core::Side::Back);
  emit_export_event(events, export_event::Done{kExport, "/out/a.pdf", std::nullopt, std::nullopt});
  emit_export_event(events, export_event::Error{kExport, "boom", "write_error"});
  emit_export_event(events, export_event::Cancelled{kExport});

  const std::string id = kExport.to_string();
  // The fractions are single-precision results: 1/3 rounded and then multiplied by 100 gives
  // 33.333336, while 100/3 rounded once would give 33.333332. Changing the order of the arithmetic
  // can thus break this text. Absent values are sent as null, not left out, and the cancelled
  // event names its key export_id where the others use export.
  const std::pair<const char*, std::string> expected[] = {
      {"folv:progress", R"({"export":")" + id + R"(","percent":33.333336,"current_sheet":1,"total_sheets":3})"},
      {"folv:progress", R"({"export":")" + id + R"(","percent":66.66667,"current_sheet":2,"total_sheets":3})"},
      {"folv:progress", R"({"export":")" + id + R"(","percent":100.0,"current_sheet":3,"total_sheets":3})"},
      {"folv:sheet_ready", R"({"export":")" + id + R"(","sheet":2,"side":"Back"})"},
      {"folv:done", R"({"export":")" + id + R"(","output_path":"/out/a.pdf","cover_path":null,"spine_mm":null})"},
      {"folv:error", R"({"export":")" + id + R"(","message":"boom","code":"write_error"})"},
      {"folv:cancelled", R"({"export_id":")" + id + R"("})"},
  };
  const auto sent = events.events();
  ASSERT_EQ(sent.size(), std::size(expected));
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].name, expected[i].first);
    // Compares the text as sent, so the order of keys and the form of numbers count, which a
    // comparison of parsed JSON could miss.
    EXPECT_EQ(sent[i].payload_text, expected[i].second);
  }
}

TEST(ExportEvents, SinkReportsTheCancelFlag) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  ExportProgress sink(kExport, std::make_shared<RecordingEmitter>(), flag);
  EXPECT_FALSE(sink.is_cancelled());
  *flag = true;
  // The sink must read the shared flag at each call; a value copied when it was built would still
  // be false here.
  EXPECT_TRUE(sink.is_cancelled());
}

class Watcher : public ::testing::Test {
 protected:
  // The final event the watcher sends for a worker, and whether the id left the registry.
  testing::RecordedEvent watch(JoinHandle<void> worker) {
    // The id has to be registered before the watcher starts, or its release afterwards would prove
    // nothing.
    EXPECT_TRUE(registry->register_export(kExport));
    watch_export(registry, events, kExport, std::move(worker));
    // The event may come from another thread, so the registry and the list of events are read only
    // after this wait.
    EXPECT_TRUE(events->wait_for_final());
    EXPECT_TRUE(registry->register_export(kExport)) << "still registered";
    const auto sent = events->events();
    EXPECT_EQ(sent.size(), 1u);
    // A failed EXPECT does not stop the function, and back() on an empty list is undefined, so a
    // blank event is returned instead.
    return sent.empty() ? testing::RecordedEvent{} : sent.back();
  }

  std::shared_ptr<ExportRegistry> registry = std::make_shared<ExportRegistry>();
  std::shared_ptr<RecordingEmitter> events = std::make_shared<RecordingEmitter>();
};

TEST_F(Watcher, ReportsAPanicWithItsText) {
  auto worker =
      Runtime::global().spawn_blocking("test", [] { throw std::runtime_error(fmt::format("sheet {} failed", 7)); });
  const auto event = watch(std::move(worker));
  EXPECT_EQ(event.name, "folv:error");
  EXPECT_EQ(event.payload,
            (Json{{"export", kExport.to_string()}, {"message", "sheet 7 failed"}, {"code", "export_panic"}}));
}

TEST_F(Watcher, ReportsAPanicWithoutText) {
  // An int is no std::exception and has no what() to report, so a fixed message takes its place.
  auto worker = Runtime::global().spawn_blocking("test", [] { throw 42; });
  const auto event = watch(std::move(worker));
  EXPECT_EQ(event.payload["message"], "export worker panicked with a non-string payload");
  EXPECT_EQ(event.payload["code"], "export_panic");
}

TEST_F(Watcher, ReportsAWorkerTheRuntimeCancelled) {
  // With a single blocking thread, the busy job holds it on the latch and the second job stays
  // queued, so abort reaches it before it can run.
  Runtime runtime(Runtime::Options{.async_threads = 1, .max_blocking_threads = 1});
  std::latch release(1);
  auto busy = runtime.spawn_blocking("test", [&] { release.wait(); });
  auto worker = runtime.spawn_blocking("test", [] {});
  worker.abort();
  // Read now, because the handle is moved into watch on the next line.
  const TaskId task = worker.id();
  const auto event = watch(std::move(worker));
  // Released only after the watcher has reported; earlier, the thread would be free while the
  // outcome was still open.
  release.count_down();
  EXPECT_EQ(event.payload["message"], fmt::format("task {} was cancelled", task));
  EXPECT_EQ(event.payload["code"], "export_aborted");
}

// Doesn't use watch(), which waits for a final event that must not come here. The worker is given
// time to end first, and the checks follow at once, so for a finished worker watch_export must
// have released the id by the time it returns.
TEST_F(Watcher, SendsNothingWhenTheWorkerEndedNormally) {
  registry->register_export(kExport);
  auto worker = Runtime::global().spawn_blocking("test", [] {});
  worker.wait_for(std::chrono::seconds(10));
  watch_export(registry, events, kExport, std::move(worker));
  EXPECT_TRUE(events->events().empty());
  EXPECT_TRUE(registry->register_export(kExport));
}

TEST(ExportOptsArgument, ReadsBothFormsAndRefusesNullFlags) {
  struct Case {
    const char* json;
    bool ok;
  };
  // In the object form both path and flavour are required, an unknown key such as x is ignored,
  // and a flag may be missing but not null. The array form takes two to four values by position.
  const Case cases[] = {
      {R"({"output_path":"/a.pdf","flavour":"PdfX4"})", true},
      {R"({"output_path":"/a.pdf","flavour":"PdfX4","prepend_signature_overview":true,"x":1})", true},
      {R"(["/a.pdf","PdfX4"])", true},
      {R"(["/a.pdf","PdfX4",true,false])", true},
      {R"(["/a.pdf"])", false},
      {R"(["/a.pdf","PdfX4",true,false,true])", false},
      {R"({"output_path":"/a.pdf","flavour":"PdfX4","duplicate_first_sheet_full_marks":null})", false},
      {R"({"output_path":"/a.pdf"})", false},
      {R"({"output_path":"/a.pdf","flavour":"Pdf20"})", false},
  };
  for (const auto& c : cases) {
    const auto opts = core::read_json<ExportOpts>(*core::parse_json(c.json));
    EXPECT_EQ(opts.has_value(), c.ok) << c.json;
  }
  const auto array = *core::read_json<ExportOpts>(*core::parse_json(R"(["/a.pdf","PdfX1a",true])"));
  EXPECT_EQ(array.flavour, core::PdfFlavour::PdfX1a);
  // The third array value sets this flag; the fourth is absent, so the other flag falls back to
  // false.
  EXPECT_TRUE(array.prepend_signature_overview);
  EXPECT_FALSE(array.duplicate_first_sheet_full_marks);
}

TEST(JobCancel, AnUnknownExportIsNoError) {
  testing::CommandHarness harness;
  // The command succeeds with JSON null, so a cancel that arrives for an id nobody holds needs no
  // special handling by the caller.
  EXPECT_EQ(harness.ok("job_cancel", {{"exportId", kExport.to_string()}}), nullptr);
}

}  // namespace
}  // namespace folvane
