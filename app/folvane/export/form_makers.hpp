// The export's page check makes the forms of PDF pages passed through on threads of
// their own, each with a reader of its own, and takes them back in the order it gave the
// pages, so that forms are kept, failures named and stage errors met in page order.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "folv/core/error.hpp"
#include "folv/core/job_fwd.hpp"
#include "folv/pdf/reader.hpp"
#include "folv/pdf/source.hpp"
#include "folv/sheet/pages/shared_resources.hpp"
#include "folv/sheet/pdfx/pdfx_scan.hpp"
#include "folv/sheet/writer/writer.hpp"
#include "folvane/export/embed_options.hpp"

namespace folvane {

// A reader of the source files with what it learnt of them. The check's form makers have
// one each; the check's own serves its other pages and the writer's.
struct PageReader {
  PageReader(const EmbedOptions& options, folv::pdf::ReadCancel cancelled);
  PageReader(const PageReader&) = delete;
  PageReader& operator=(const PageReader&) = delete;

  folv::pdf::SourceCache documents;
  folv::sheet::FormSources sources;
  // By stored file and whether the RGB test applies.
  std::map<std::pair<std::string, bool>, folv::sheet::PdfxPageScanner> pdfx_scanners;
};

using MadeForm = std::expected<folv::sheet::XObjectBlob, folv::core::CoreError>;

// The pages go to the threads in turn, so that which of them opens a file does not depend
// on their timing. Stopping (or the end of the object) cuts the makers' reads short and
// joins them.
class FormMakers {
 public:
  using Make = std::function<MadeForm(PageReader&, const folv::core::Input&, std::uint32_t)>;

  // `stopped` is asked by the makers' reads, beside the end of the object.
  FormMakers(std::size_t threads, const EmbedOptions& options, std::function<bool()> stopped, Make make);
  ~FormMakers();
  FormMakers(const FormMakers&) = delete;
  FormMakers& operator=(const FormMakers&) = delete;

  void give(const folv::core::Input& input, std::uint32_t page);
  // The form of the oldest page given and not yet taken, once it is made; a maker's
  // exception is thrown again here.
  MadeForm take();

 private:
  struct Slot {
    const folv::core::Input* input = nullptr;
    std::uint32_t page = 0;
    std::optional<MadeForm> made;
    std::exception_ptr failure;
  };

  // Makes page `first`, then every `step`th page after it.
  void run(PageReader& reader, std::size_t first, std::size_t step);

  const Make make_;
  std::mutex mutex_;
  // One a thread: a page given wakes only the thread that makes it.
  std::deque<std::condition_variable> ready_;
  // The front slot is made: only the taker waits for it.
  std::condition_variable done_;
  // The pages given and not taken, the oldest first; `first_` numbers the front one.
  std::deque<Slot> slots_;
  std::size_t first_ = 0;
  std::atomic<bool> stopping_ = false;
  std::vector<std::jthread> threads_;
};

}  // namespace folvane
